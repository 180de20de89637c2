// The geometry of strokes whose ends differ from what a drawing library
// gives every end of a stroke (one cap for all ends, no triangle): the
// outline flattened, cut into the dashes, each run stroked with flat ends
// and each end's cap as an outline of its own.  Shared by the devices.
#ifndef RENDAK_STROKE_OUTLINE_H
#define RENDAK_STROKE_OUTLINE_H

#include <vector>

#include "geometry.h"

namespace rendak {

struct StrokePt {
    double x, y;
};

// A figure of a flattened path: its points, and whether it is closed.
struct FlatFigure {
    std::vector<StrokePt> pts;
    bool closed = false;
};

// A run of the outline stroked as one: a whole figure, or a dash of it.
struct StrokePiece {
    std::vector<StrokePt> pts;
    bool closed = false;
    StrokeStyle::Cap start = StrokeStyle::Flat, end = StrokeStyle::Flat;
    StrokePt start_dir {1, 0}, end_dir {1, 0};  // the way the outline runs there
};

// Whether the stroke's ends need drawing as pieces and caps: its ends
// differ, or one of them is a triangle.
bool stroke_needs_own_caps(const StrokeStyle &style);

// The path with its curves cut into lines that stray at most `tolerance`
// from them.
std::vector<FlatFigure> flatten_path(const DevicePath &path, double tolerance);

// The figures as pieces: whole, or cut into the dashes of `style` (each
// figure starts the pattern afresh).  False when there would be too many.
bool stroke_pieces(const std::vector<FlatFigure> &figures, const StrokeStyle &style, std::vector<StrokePiece> &out);

// Appends to `path` the outline of the cap `cap` at `at` of a line `half`
// on each side, facing `out` (a unit vector); it reaches back `back` into
// the line so that it joins the line without a seam.  A flat cap adds
// nothing.  Each cap is to be filled on its own (nonzero): caps that
// overlap turning opposite ways would cancel out in one path.
void add_cap_outline(DevicePath &path, StrokeStyle::Cap cap, StrokePt at, StrokePt out, double half, double back);

// The caps of a piece: the start's and the end's outlines (either may be
// empty), `back` as above, shortened where the piece's end segment is.
void piece_caps(const StrokePiece &piece, double half, double back, DevicePath &start, DevicePath &end);

}  // namespace rendak

#endif
