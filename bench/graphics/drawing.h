// The drawing that every peer of the vector benchmark writes: per page 60
// rectangles, each filled and stroked, and 60 lines, with fill colour, stroke
// colour and line width changing as they go.  Deterministic, the same for
// every peer.
#pragma once

#include <stdint.h>

namespace drawing {

constexpr int kItemsPerPage = 60;
constexpr float kPageWidth = 612;
constexpr float kPageHeight = 792;

struct Item {
    float x, y, w, h;  // rectangle
    float fill[3];  // RGB fill colour
    float stroke[3];  // RGB stroke colour (rectangle outline and line)
    float width;  // line width
    float x0, y0, x1, y1;  // line
};

inline uint32_t next(uint32_t &state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Item i of page p.  Eight fill colours (two of them gray), four stroke
// colours and four line widths: a writer that skips repeated settings sees
// real repeats, as in ordinary drawings.
inline Item item(int page, int i)
{
    static const float fills[8][3] = {{0.9f, 0.1f, 0.1f}, {0.1f, 0.6f, 0.2f}, {0.2f, 0.3f, 0.9f}, {0.5f, 0.5f, 0.5f},
                                      {1, 0.8f, 0},       {0.3f, 0.3f, 0.3f}, {0.6f, 0.2f, 0.7f}, {0, 0.7f, 0.7f}};
    static const float strokes[4][3] = {{0, 0, 0}, {0.2f, 0.2f, 0.6f}, {0.6f, 0, 0}, {0.25f, 0.25f, 0.25f}};
    static const float widths[4] = {0.5f, 1, 1.5f, 2};
    uint32_t s = static_cast<uint32_t>(page) * 7919u + static_cast<uint32_t>(i) * 104729u + 12345u;
    Item it;
    it.x = 20 + static_cast<float>(next(s) % 500);
    it.y = 20 + static_cast<float>(next(s) % 680);
    it.w = 10 + static_cast<float>(next(s) % 80);
    it.h = 10 + static_cast<float>(next(s) % 80);
    const float *f = fills[(i / 2) % 8];
    const float *k = strokes[(i / 8) % 4];
    for (int c = 0; c < 3; ++c) {
        it.fill[c] = f[c];
        it.stroke[c] = k[c];
    }
    it.width = widths[(i / 15) % 4];
    it.x0 = static_cast<float>(next(s) % 600);
    it.y0 = static_cast<float>(next(s) % 780);
    it.x1 = static_cast<float>(next(s) % 600);
    it.y1 = static_cast<float>(next(s) % 780);
    return it;
}

}  // namespace drawing
