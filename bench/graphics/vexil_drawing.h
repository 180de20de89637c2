// One page of the vector drawing written through the writer's graphics
// operators: what the vexil peer of bench/graphics/run.sh and the in-process
// benchmark bench_graphics both write.
#pragma once

#include "drawing.h"
#include "pdfw.h"

namespace drawing {

inline void write_page(pdfw_context *ctx, int page)
{
    pdfw_begin_page(ctx, kPageWidth, kPageHeight, 0);
    for (int i = 0; i < kItemsPerPage; ++i) {
        Item it = item(page, i);
        pdfw_set_color(ctx, "fill", "rgb", it.fill[0], it.fill[1], it.fill[2], 0);
        pdfw_set_color(ctx, "stroke", "rgb", it.stroke[0], it.stroke[1], it.stroke[2], 0);
        pdfw_set_line_width(ctx, it.width);
        pdfw_rect(ctx, it.x, it.y, it.w, it.h);
        pdfw_fill_stroke(ctx);
        pdfw_move_to(ctx, it.x0, it.y0);
        pdfw_line_to(ctx, it.x1, it.y1);
        pdfw_stroke(ctx);
    }
    pdfw_end_page(ctx);
}

}  // namespace drawing
