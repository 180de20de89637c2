// The walk over one page's markup: each element drawn through the device,
// the resource dictionaries in scope kept on the way.  Its parts live by
// element family: the page and its elements (page.cpp), what Canvas, Path
// and Glyphs share (common.cpp), resources (resources.cpp), canvases
// (canvas.cpp), paths (path.cpp), glyph runs (glyphs.cpp), brushes as
// paints (brushes.cpp) and the image and visual brushes drawn as tiles
// (tiles.cpp).
#ifndef RENDAK_XPS_WALKER_H
#define RENDAK_XPS_WALKER_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "device/draw_device.h"
#include "interpreter.h"

namespace rendak {

class PageWalker {
public:
    PageWalker(XpsInterpreter &interp, DrawDevice &dev) : x_(interp), dev_(dev) { }
    std::string error;

    // Draws the page; with `release` each of its elements is let go of
    // once drawn.
    bool page(XpsPageMarkup &p, bool release);

private:
    struct Resource {
        const XmlNode *dict;
        std::string base;
    };
    // Pops the dictionaries pushed while it lived.
    struct Scope {
        PageWalker &w;
        size_t size;
        explicit Scope(PageWalker &walker) : w(walker), size(walker.dicts_.size()) { }
        ~Scope() { w.dicts_.resize(size); }
    };
    struct Nest {
        PageWalker &w;
        explicit Nest(PageWalker &walker) : w(walker) { ++w.depth_; }
        ~Nest() { --w.depth_; }
    };

    XpsInterpreter &x_;
    DrawDevice &dev_;
    std::vector<Resource> dicts_;
    int depth_ = 0;
    // The page's units to the output, and the page's size in units.
    Matrix page_to_out_;
    double page_size_[2] = {0, 0};

    // The bounding box of what is drawn, in output space.
    struct Bounds {
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        void add(double x, double y)
        {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
        // As a box (x, y, w, h) in the user space that `ctm` maps to
        // output space; empty when nothing was added or `ctm` is flat.
        void in_user_space(const Matrix &ctm, double box[4]) const;
    };
    // The canvases whose content's bounds are being taken, innermost last.
    std::vector<Bounds *> collectors_;

    // Adds the box (x, y, w, h) of user space to the bounds being taken.
    void note_bounds(const double box[4]);

    bool fail(const std::string &message);
    // The number attribute `key` of `n` (see number_attr()); false, the
    // page failing, where it is malformed.
    bool number_of(const XmlNode &n, const char *key, double fallback, double &v);

    // ---- the page and its elements (page.cpp) ----
    bool element(const XmlNode &n, const std::string &base);

    // ---- resources (resources.cpp) ----
    // "{StaticResource key}": the key.
    static bool static_resource(const std::string &value, std::string &key);
    // Puts the dictionaries of property element `prop` of `n` in scope.
    bool push_resources(const XmlNode &n, const std::string &prop, const std::string &base);
    // The resource of that key, nearest dictionary first.
    const XmlNode *lookup(const std::string &key, std::string &base);
    // A property given as an attribute or as a property element: the
    // element that gives it (a brush, a geometry, a transform, a visual)
    // with the part its URIs are relative to, or the attribute's text.
    // Returns false on a resource that no dictionary defines.
    bool property(const XmlNode &n, const char *attr, const std::string &prop_element, std::string &base,
                  const XmlNode *&element, const std::string *&text);

    // ---- what Canvas, Path and Glyphs share (common.cpp) ----
    bool matrix_of(const XmlNode &n, const char *attr, const std::string &prop, const std::string &base, Matrix &m,
                   bool &has);
    bool geometry_of(const XmlNode &n, const char *attr, const std::string &prop, const std::string &base, Geometry &g,
                     bool &has);
    static void bounds_of(const std::vector<Geometry::Op> &ops, double b[4]);
    static DevicePath device_path(const std::vector<Geometry::Op> &ops, bool nonzero);
    static DevicePath rect_path(const double r[4]);
    static Matrix box_matrix(const double b[4]);
    static bool relative(const XmlNode &n, const char *key);

    // Transform, clip, opacity and mask shared by Canvas, Path and Glyphs.
    // `bbox` gives the element's bounds for a mask in relative units.
    struct Common {
        double opacity = 1;
        bool masked = false;
        Paint mask;
    };
    bool begin_common(const XmlNode &n, const std::string &base, Common &c);
    // The element's opacity mask, if it has one.  Only the mask's alpha
    // counts: one that paints nothing hides everything.
    bool mask_of(const XmlNode &n, const std::string &base, const double bbox[4], Common &c);

    // ---- elements (canvas.cpp, path.cpp, glyphs.cpp) ----
    bool canvas(const XmlNode &n, const std::string &base);
    bool path(const XmlNode &n, const std::string &base);
    bool path_inner(const XmlNode &n, const std::string &base);
    bool stroke_style(const XmlNode &n, StrokeStyle &style);
    bool glyphs(const XmlNode &n, const std::string &base);
    bool glyphs_inner(const XmlNode &n, const std::string &base);
    // The font that the Glyphs element `n` names.
    const Font *font_of(const XmlNode &n, const std::string &base);
    // Whether every glyph of the run decodes (each glyph checked once);
    // with `drawn`, the box (x0, y0, x1, y1) of the run's outlines in user
    // space, not a number where a glyph has no outline.
    bool glyphs_decode(const GlyphRun &run, double *drawn);

    // ---- brushes (brushes.cpp, tiles.cpp) ----
    // The paint of brush `brush` for an element whose bounds are `bbox`;
    // `visible` false when it paints nothing.
    // With `direct`, a brush that does not repeat (an ImageBrush or
    // VisualBrush of TileMode None) is drawn at once into that shape, with
    // `extra_opacity` applied, and `visible` comes back false.
    bool paint_of(const XmlNode &brush, const std::string &base, const double bbox[4], Paint &paint, bool &visible,
                  const DevicePath *direct = nullptr, double extra_opacity = 1);
    // The brush of property `attr` of `n`, as a paint; with `found`, whether
    // `n` gives that property at all.
    bool brush_of(const XmlNode &n, const char *attr, const std::string &prop, const std::string &base,
                  const double bbox[4], Paint &paint, bool &visible, const DevicePath *direct = nullptr,
                  double extra_opacity = 1, bool *found = nullptr);
    // Applies an element's opacity to its only paint.
    void scale_opacity(Paint &p, double opacity);
    bool solid_paint(const XmlNode &brush, double opacity, Paint &paint, bool &visible);
    // `transform`: the brush's own, null when it has none.
    bool gradient_paint(const XmlNode &brush, double opacity, const Matrix *transform, const double bbox[4],
                        Paint &paint, bool &visible);

    // An ImageBrush's or VisualBrush's content as tiles (tiles.cpp).
    struct TileBrush;
    bool tile_paint(const XmlNode &brush, const std::string &base, double opacity, const Matrix *transform,
                    const double bbox[4], Paint &paint, bool &visible, const DevicePath *direct, double extra_opacity);
    bool tile_image(const XmlNode &brush, const std::string &base, TileBrush &tile);
    bool place_viewport(const XmlNode &brush, const double bbox[4], TileBrush &tile);
    bool draw_nothing(TileBrush &tile);
    // Whether the tiling `paint` repeats too finely to draw over the
    // element's bounds (see tiling_too_fine()).
    bool too_fine(const Paint &paint, const double bbox[4]) const;
    bool decode_tile_image(TileBrush &tile, const Matrix &to_device);
    bool draw_tile(TileBrush &tile, const Matrix &content, Paint &paint, bool &visible, const DevicePath *direct,
                   double extra_opacity);
};

}  // namespace rendak

#endif
