// Writes a small sample PDF with the writer: a few pages with vector drawing.
//   vexil-sample OUTPUT.pdf [PAGES]

#include <stdio.h>
#include <stdlib.h>

#include "pdfw.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUTPUT.pdf [PAGES]\n", argv[0]);
        return 2;
    }
    int pages = argc > 2 ? atoi(argv[2]) : 3;
    if (pages < 1 || pages > 1000000) {
        fprintf(stderr, "pages must be between 1 and 1000000\n");
        return 2;
    }
    pdfw_context *ctx = pdfw_new_document(argv[1], 14);
    if (!ctx) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    for (int p = 1; p <= pages; ++p) {
        pdfw_begin_page(ctx, 612, 792, 0);
        // A frame and a filled square whose grey level follows the page number.
        pdfw_printf(ctx, "%f g 72 %d 144 144 re f ", (p % 10) / 10.0, 792 - 72 - 144);
        pdfw_puts(ctx, "2 w 36 36 540 720 re S ");
        pdfw_end_page(ctx);
    }
    bool failed = pdfw_output_failed(ctx);
    pdfw_close_document(ctx);
    failed = failed || pdfw_output_failed(ctx);
    pdfw_delete(ctx);
    if (failed) {
        fprintf(stderr, "writing %s failed\n", argv[1]);
        return 1;
    }
    return 0;
}
