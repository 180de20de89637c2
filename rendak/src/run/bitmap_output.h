// The bitmap output: one 24-bit BMP per page, drawn by the cairo device on
// an image surface.
#ifndef RENDAK_RUN_BITMAP_OUTPUT_H
#define RENDAK_RUN_BITMAP_OUTPUT_H

#include <cstdint>
#include <string>

namespace rendak {

struct Options;
class XpsInterpreter;

// Bitmap pages are limited to this many pixels a side (cairo's limit) and
// this many pixels in all.
constexpr int kMaxBitmapSide = 32767;
constexpr int64_t kMaxBitmapPixels = 160000000;

// Writes every page of `x` as a bitmap named by the pattern opt.output:
// 0, or a result with `error` (3 for what the document holds, 4 for the
// output, 5 for memory).
int write_bitmaps(const Options &opt, XpsInterpreter &x, std::string &error);

}  // namespace rendak

#endif
