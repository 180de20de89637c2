// Leak reports that belong to system libraries: fontconfig keeps parts of
// its configuration (loaded when Poppler looks up a substitute font) that it
// never frees.  Only stacks through libfontconfig are silenced.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
