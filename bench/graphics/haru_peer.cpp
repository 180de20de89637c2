// The vector drawing benchmark written with libHaru.  Usage: haru_peer OUT.pdf PAGES
#include <stdio.h>
#include <stdlib.h>

#include <hpdf.h>

#include "drawing.h"

static void on_error(HPDF_STATUS error, HPDF_STATUS detail, void *)
{
    fprintf(stderr, "libHaru error %04X %u\n", static_cast<unsigned>(error), static_cast<unsigned>(detail));
    exit(1);
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    int pages = atoi(argv[2]);
    HPDF_Doc pdf = HPDF_New(on_error, nullptr);
    if (!pdf)
        return 1;
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    for (int p = 0; p < pages; ++p) {
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetWidth(page, drawing::kPageWidth);
        HPDF_Page_SetHeight(page, drawing::kPageHeight);
        for (int i = 0; i < drawing::kItemsPerPage; ++i) {
            drawing::Item it = drawing::item(p, i);
            HPDF_Page_SetRGBFill(page, it.fill[0], it.fill[1], it.fill[2]);
            HPDF_Page_SetRGBStroke(page, it.stroke[0], it.stroke[1], it.stroke[2]);
            HPDF_Page_SetLineWidth(page, it.width);
            HPDF_Page_Rectangle(page, it.x, it.y, it.w, it.h);
            HPDF_Page_FillStroke(page);
            HPDF_Page_MoveTo(page, it.x0, it.y0);
            HPDF_Page_LineTo(page, it.x1, it.y1);
            HPDF_Page_Stroke(page);
        }
    }
    HPDF_STATUS status = HPDF_SaveToFile(pdf, argv[1]);
    HPDF_Free(pdf);
    return status == HPDF_OK ? 0 : 1;
}
