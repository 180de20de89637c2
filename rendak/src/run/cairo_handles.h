// Owning handles of cairo's surfaces and contexts.
#ifndef RENDAK_RUN_CAIRO_HANDLES_H
#define RENDAK_RUN_CAIRO_HANDLES_H

#include <cairo.h>

#include <memory>

namespace rendak {

// Deleter for SurfacePtr: the owned surface is released with cairo_surface_destroy when the handle
// is reset or destroyed.
struct SurfaceDeleter {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
// The same for ContextPtr, with cairo_destroy.
struct ContextDeleter {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

}  // namespace rendak

#endif
