// dynlib.cpp - loading the interpreter and the PDF library from the program's own
// folder and finding their entries by ordinal.
#include "platform/system/dynlib.h"

#include "platform/system/special_folders.h"

#if defined(_WIN32)
#  error "the Windows loader (LoadLibrary / GetProcAddress by ordinal) is not written yet"
#else
#  include <dlfcn.h>
#endif

namespace platform::system {

namespace {

struct OrdinalEntry {
    const char *library;
    int ordinal;
    const char *name;
};

// The entries the program binds; the numbers follow the Windows export tables.
const OrdinalEntry kOrdinals[] = {
    {"rendak", 1, "InterpreterMain"},
    {"vexil", 1, "PdfStampAndInfo"},
    {"vexil", 4, "PdfToPs"},
};

}  // namespace

std::string LibraryFileName(const std::string &base) { return "lib" + base + ".so"; }

std::string EntryNameForOrdinal(const std::string &base, int ordinal)
{
    for (const OrdinalEntry &e : kOrdinals) {
        if (base == e.library && ordinal == e.ordinal)
            return e.name;
    }
    return std::string();
}

void *LoadLibraryFrom(const std::filesystem::path &folder, const std::string &base, std::string *error)
{
    std::filesystem::path dir = folder.empty() ? ProgramFolder() : folder;
    if (dir.empty() || !dir.is_absolute() || base.empty() || base.find('/') != std::string::npos) {
        if (error)
            *error = "no absolute program folder for " + base;
        return nullptr;
    }
    std::filesystem::path file = dir / LibraryFileName(base);
    dlerror();
    // Lazily: the system libraries behind ours bind a function when it is
    // first called, as in a program started normally (binding all of them
    // at once was most of the PDF library's load).  A missing name still
    // fails here, with its name, never at a call: libvexil binds its own
    // names at load (linked with -z now, as Poppler's carry no version), and
    // the names the others take from the system carry versions checked at
    // load.
    void *h = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!h && error) {
        const char *why = dlerror();
        *error = why ? why : ("cannot load " + file.string());
    }
    return h;
}

void *LibraryEntryByOrdinal(void *handle, const std::string &base, int ordinal)
{
    if (!handle)
        return nullptr;
    std::string name = EntryNameForOrdinal(base, ordinal);
    if (name.empty())
        return nullptr;
    dlerror();
    return dlsym(handle, name.c_str());
}

void FreeLibraryHandle(void *handle)
{
    if (handle)
        dlclose(handle);
}

}  // namespace platform::system
