// Compares rendak's page bitmaps with those of the reference XPS reader
// (`mutool draw`): both at the same resolution, both blurred over 3x3 pixels,
// then the share of pixels that differ by more than 48 in any channel.
#ifndef RENDAK_REFERENCE_COMPARE_H
#define RENDAK_REFERENCE_COMPARE_H

#include <cstdint>
#include <string>
#include <vector>

namespace rendak_test {

struct Raster {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows top-down, 3 bytes a pixel
};

// A 24-bit bottom-up BMP as rendak writes it.
bool read_bmp24(const std::string &path, Raster &out);
// A binary PPM (P6, maxval 255) as `mutool draw` writes it.
bool read_ppm(const std::string &path, Raster &out);

// Percentage of pixels of the common area that differ by more than
// `threshold` in any channel once both are blurred over 3x3 pixels.
double differing_percent(const Raster &a, const Raster &b, int threshold = 48);

struct ReferenceComparison {
    bool reference_read = false;  // the reference could read the file
    int rendak_status = -1;  // InterpreterMain's result
    std::vector<double> pages;  // per page, in %; empty when the counts differ
    std::string problem;  // why pages is empty, when it is
    double worst() const;
};

// Draws `xps` with rendak (in process) and with the reference at `dpi` into
// `folder`, and compares every page.
ReferenceComparison compare_with_reference(const std::string &xps, const std::string &folder, int dpi = 40);

// Every page of `file` drawn by the reference at `dpi`, as `prefix`N.ppm;
// empty when it cannot read the file.
std::vector<Raster> mutool_pages(const std::string &file, const std::string &prefix, int dpi = 40);

// "1.23 0.04 ..." for a message.
std::string format_pages(const std::vector<double> &pages);

}  // namespace rendak_test

#endif
