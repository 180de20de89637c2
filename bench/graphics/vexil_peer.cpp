// The vector drawing benchmark written with vexil.  Usage: vexil_peer OUT.pdf PAGES
#include <stdio.h>
#include <stdlib.h>

#include "drawing.h"
#include "pdfw.h"

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    int pages = atoi(argv[2]);
    pdfw_context *ctx = pdfw_new_document(argv[1], 14);
    if (!ctx)
        return 1;
    for (int p = 0; p < pages; ++p) {
        pdfw_begin_page(ctx, drawing::kPageWidth, drawing::kPageHeight, 0);
        for (int i = 0; i < drawing::kItemsPerPage; ++i) {
            drawing::Item it = drawing::item(p, i);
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
    pdfw_close_document(ctx);
    int failed = pdfw_output_failed(ctx);
    pdfw_delete(ctx);
    return failed ? 1 : 0;
}
