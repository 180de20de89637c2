// Image brushes painted into a PDF page without copies of their images.
//
// libgxps paints every ImageBrush through a fresh piece of the cached image
// (cairo_surface_create_for_rectangle, the whole image included) and
// destroys the piece right after painting.  The PDF surface records a page
// before writing it, and a recorded source that goes away before the page
// is written is first copied pixel by pixel: on pages full of image brushes
// that copying is most of the time and memory of the conversion (some
// 450 MB for _25278.xps).  While an ImagePieceScope exists on a thread, the
// pieces asked for on that thread are made as views of the image's own
// pixels (or the image itself when the piece is all of it) and held until
// the scope ends; keep it until the page has been shown (cairo_show_page).
// The image cache of the page keeps the images themselves alive until then.
#ifndef RENDAK_IMAGE_PIECES_H
#define RENDAK_IMAGE_PIECES_H

#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace rendak {

class ImagePieceScope {
public:
    ImagePieceScope();
    ~ImagePieceScope();
    ImagePieceScope(const ImagePieceScope &) = delete;
    ImagePieceScope &operator=(const ImagePieceScope &) = delete;

    // The piece of `image` (an image surface) at x, y of width w and height
    // h in pixels as cairo would make it, or null where a view cannot stand
    // for it.  Held (one more reference) until the scope ends.
    cairo_surface_t *piece(cairo_surface_t *image, double x, double y, double w, double h);

    // The scope of this thread, or null.
    static ImagePieceScope *current();

private:
    std::vector<cairo_surface_t *> held_;
    ImagePieceScope *outer_;
};

}  // namespace rendak

#endif
