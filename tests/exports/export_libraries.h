// The two shared libraries as a program loading them at run time sees them:
// the five exports and the ordinal-name map from libvexil, the writer's
// public functions (used to make test documents) from libpdfw.
#ifndef TESTS_EXPORTS_EXPORT_LIBRARIES_H
#define TESTS_EXPORTS_EXPORT_LIBRARIES_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vexil.h"

struct pdfw_context;

namespace export_libraries {

// The writer functions that make the test documents.
typedef pdfw_context *(*NewDocumentFn)(const char *, int);
typedef void (*BeginPageFn)(pdfw_context *, float, float, int);
typedef void (*PutsFn)(pdfw_context *, const char *);
typedef void (*CtxFn)(pdfw_context *);

// The exports' pointer types, as the library's own header declares them.
using StampAndInfoFn = PdfStampAndInfoFn;
using StampFn = PdfStampFn;
using ToTextFn = PdfToTextFn;
using ToPsFn = PdfToPsFn;
using ExtractFn = PdfExtractPagesFn;
using ExportNameFn = VexilExportNameFn;

inline void *vexil()
{
    static void *handle = dlopen(VEXIL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

inline void *writer()
{
    static void *handle = dlopen(PDFW_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// A function by name: writer functions ("pdfw_...") from the writer's
// library, everything else from libvexil; null when it is not there.
template <typename F> F bind(const char *name)
{
    void *lib = std::strncmp(name, "pdfw_", 5) == 0 ? writer() : vexil();
    return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

// A PDF of `pages` pages with a box on each, written at `path` by the
// writer's library; the path.
inline std::string writeBoxesPdf(const std::string &path, int pages)
{
    pdfw_context *ctx = bind<NewDocumentFn>("pdfw_new_document")(path.c_str(), 14);
    EXPECT_NE(ctx, nullptr);
    for (int p = 1; p <= pages; ++p) {
        bind<BeginPageFn>("pdfw_begin_page")(ctx, 400, 500, 0);
        bind<PutsFn>("pdfw_puts")(ctx, "2 w 36 36 300 400 re S ");
        bind<CtxFn>("pdfw_end_page")(ctx);
    }
    bind<CtxFn>("pdfw_close")(ctx);
    return path;
}

}  // namespace export_libraries

#endif
