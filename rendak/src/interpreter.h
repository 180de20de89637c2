// The interpreter behind InterpreterMain.
#ifndef RENDAK_INTERPRETER_H
#define RENDAK_INTERPRETER_H

#include <cstdint>

namespace rendak {

// Bitmap pages are limited to this many pixels a side (cairo's limit) and
// this many pixels in all.
constexpr int kMaxBitmapSide = 32767;
constexpr int64_t kMaxBitmapPixels = 160000000;

// See InterpreterMain in rendak/rendak.h.
int interpreter_main(int argc, char **argv, int reserved);

}  // namespace rendak

#endif
