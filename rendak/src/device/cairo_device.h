// The drawing device on cairo: a cairo context over an image surface, for
// the bitmaps.
#ifndef RENDAK_CAIRO_DEVICE_H
#define RENDAK_CAIRO_DEVICE_H

#include <cairo.h>

#include <map>
#include <memory>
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
    void begin_group() override;
    void end_group(double opacity, const Paint *mask) override;
    void begin_form(const double bounds[4]) override;
    std::shared_ptr<DeviceForm> end_form() override;
    bool is_raster() const override { return true; }
    std::string status() const override;

private:
    cairo_t *cr() const { return stack_.back().cr; }
    void set_path(const DevicePath &path);
    // A pattern for `paint` in the current user space (one reference).
    cairo_pattern_t *pattern(const Paint &paint);
    // Fills with a repeating paint tile by tile (bitmaps); false when
    // there are too many tiles.
    bool fill_tiles(const DevicePath &path, const Paint &paint);
    void draw_period(cairo_t *t, const Paint &paint, double x, double y, bool add, bool pixels);
    // A form's tile in pixels (bitmaps), made once; null when too large.
    cairo_surface_t *tile_pixels(const CairoForm &form, const Paint &paint);
    cairo_surface_t *image_surface(const std::shared_ptr<const DecodedImage> &image);

    struct Level {
        cairo_t *cr;
        cairo_surface_t *surface;  // the form's recording, null for the page
        cairo_matrix_t outer;  // the output's space from this level's
        cairo_matrix_t to_rec;  // the form's space to the recording's
    };
    std::vector<Level> stack_;
    std::string failure_;
    std::map<const DecodedImage *, cairo_surface_t *> images_;
    // The fraction of a pixel at which the first tile of the tiling being
    // drawn starts (bitmaps).
    double snap_[2] = {0, 0};
};

}  // namespace rendak

#endif
