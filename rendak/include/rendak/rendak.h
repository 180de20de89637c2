// rendak: XPS interpreter entry point.
//
// InterpreterMain takes a Ghostscript-style argument vector (argv[0] is the
// program name and is ignored) and writes a PDF ("-sDEVICE=pdfwrite") or one
// 24-bit BMP per page ("-sDEVICE=bmp16m").  It returns 0 only when the whole
// output was written; on any failure it returns non-zero and leaves no output
// behind.  It prints nothing on standard output, keeps no state between
// calls and never keeps a pointer into argv.  Calls must not overlap.
#ifndef RENDAK_RENDAK_H
#define RENDAK_RENDAK_H

#if defined(RENDAK_BUILDING)
#  define RENDAK_API __attribute__((visibility("default")))
#else
#  define RENDAK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

RENDAK_API int InterpreterMain(int argc, char **argv, int reserved);

#ifdef __cplusplus
}
#endif

#endif
