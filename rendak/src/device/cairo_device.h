// The drawing device on cairo: a cairo context over an image surface, for
// the bitmaps.
#ifndef RENDAK_CAIRO_DEVICE_H
#define RENDAK_CAIRO_DEVICE_H

#include <cairo.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "draw_device.h"

namespace rendak {

struct CairoForm;

class CairoDevice : public DrawDevice {
public:
    // Draws into `cr` (not taken over), a context over an image surface
    // whose user space must be the page's space in XPS units.
    explicit CairoDevice(cairo_t *cr);
    ~CairoDevice() override;

    void save() override;
    void restore() override;
    void transform(const Matrix &m) override;
    Matrix ctm() const override;
    void clip(const DevicePath &path) override;
    void fill(const DevicePath &path, const Paint &paint) override;
    void stroke(const DevicePath &path, const StrokeStyle &style, const Paint &paint) override;
    void glyphs(const GlyphRun &run, const Paint &paint) override;
    void image(const std::shared_ptr<const DecodedImage> &image) override;
    void begin_group(const double *bounds) override;
    void end_group(double opacity, const Paint *mask) override;
    void begin_form(const double bounds[4]) override;
    std::shared_ptr<DeviceForm> end_form() override;
    bool is_raster() const override { return true; }
    std::string status() const override;

private:
    cairo_t *cr() const { return stack_.back().cr; }
    // With `whole_pixels`, a rectangle along the axes becomes the whole
    // pixels it touches.
    void set_path(const DevicePath &path, bool whole_pixels = false);
    // A pattern for `paint` in the current user space (one reference).
    cairo_pattern_t *pattern(const Paint &paint);
    // A repeating paint over the device box `area` (x0, y0, x1, y1) as a
    // pattern (one reference): its period drawn once into device pixels,
    // copied whole pixels apart; null when the tiling is too large to draw
    // so (pattern() then).
    cairo_pattern_t *tiles(const Paint &paint, const double area[4]);
    // The shown part of a tiling's period drawn into form.cell under `m`,
    // the period's whole pixels at (bx, by); kept while they stay alike.
    bool tile_cell(CairoForm &form, const Paint &paint, const cairo_matrix_t &m, double bx, double by,
                   const double part[4]);
    static bool tiled(const Paint &paint) { return paint.kind == Paint::Pattern && paint.mode != TileMode::None; }
    void draw_period(cairo_t *t, const Paint &paint, double x, double y, bool add, bool pixels);
    // Whether the device draws into the output's pixels now (outside a
    // form's recording): a rectangle along the axes that clips, or that a
    // brush other than a colour fills, and an image along the axes then
    // cover the whole pixels they touch, as the reference reader draws
    // them.
    bool on_pixels() const { return stack_.size() == 1; }
    // Draws `image` over (0, 0, unit width, unit height) of `t`'s user
    // space; `pixels`: `t`'s device space is the output's pixels.
    void draw_image(cairo_t *t, const std::shared_ptr<const DecodedImage> &image, bool pixels);
    // Clips `t` to the rectangle (x, y, w, h) of its user space (with
    // `pixels`, see on_pixels()).
    void clip_rectangle(cairo_t *t, double x, double y, double w, double h, bool pixels);
    // Whether `path` is to be drawn (filled, or stroked with `style`
    // `width` user units wide): not after a failure, nor when cairo would
    // take too many edges for it (the device fails); throws std::bad_alloc
    // when the memory for them is not there.
    bool drawable(const DevicePath &path, const StrokeStyle *style, double width);
    // Takes a drawing's failure as the device's (the first counts); throws
    // std::bad_alloc when cairo ran out of memory.
    void note(cairo_status_t status);
    // Composites the group just popped (end_group()).
    void composite_group(double opacity, const Paint *mask);
    cairo_surface_t *image_surface(const std::shared_ptr<const DecodedImage> &image);
    // The image resampled to `width` x `height` pixels (smaller than it
    // is), made once; null when it cannot be.
    cairo_surface_t *shrunk_surface(const std::shared_ptr<const DecodedImage> &image, int width, int height);

    struct SurfaceDeleter {
        void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
    };
    using SurfaceRef = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

    struct Level {
        cairo_t *cr;
        cairo_surface_t *surface;  // the form's recording, null for the page
        cairo_matrix_t outer;  // the output's space from this level's
        cairo_matrix_t to_rec;  // the form's space to the recording's
    };
    std::vector<Level> stack_;
    // For each open group, whether begin_group() clipped to its extent.
    std::vector<bool> bounded_groups_;
    std::string failure_;
    std::map<const DecodedImage *, cairo_surface_t *> images_;
    std::map<std::tuple<const DecodedImage *, int, int>, SurfaceRef> shrunk_;
};

}  // namespace rendak

#endif
