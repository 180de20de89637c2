// The vector drawing benchmark written with vexil.  Usage: vexil_peer OUT.pdf PAGES
#include <stdio.h>
#include <stdlib.h>

#include "vexil_drawing.h"

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    int pages = atoi(argv[2]);
    pdfw_context *ctx = pdfw_new_document(argv[1], 14);
    if (!ctx)
        return 1;
    for (int p = 0; p < pages; ++p)
        drawing::write_page(ctx, p);
    pdfw_close_document(ctx);
    int failed = pdfw_output_failed(ctx);
    pdfw_delete(ctx);
    return failed ? 1 : 0;
}
