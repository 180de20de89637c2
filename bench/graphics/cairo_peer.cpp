// The vector drawing benchmark written with cairo's PDF surface.  Usage: cairo_peer OUT.pdf PAGES
#include <stdlib.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include "drawing.h"

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    int pages = atoi(argv[2]);
    cairo_surface_t *surface = cairo_pdf_surface_create(argv[1], drawing::kPageWidth, drawing::kPageHeight);
    cairo_t *cr = cairo_create(surface);
    // PDF coordinates: origin at the bottom left, y upwards.
    cairo_matrix_t flip;
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, drawing::kPageHeight);
    for (int p = 0; p < pages; ++p) {
        cairo_set_matrix(cr, &flip);
        for (int i = 0; i < drawing::kItemsPerPage; ++i) {
            drawing::Item it = drawing::item(p, i);
            cairo_set_line_width(cr, it.width);
            cairo_rectangle(cr, it.x, it.y, it.w, it.h);
            cairo_set_source_rgb(cr, it.fill[0], it.fill[1], it.fill[2]);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, it.stroke[0], it.stroke[1], it.stroke[2]);
            cairo_stroke(cr);
            cairo_move_to(cr, it.x0, it.y0);
            cairo_line_to(cr, it.x1, it.y1);
            cairo_stroke(cr);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    int failed = cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return failed ? 1 : 0;
}
