/* Loads libvexil and calls one export with the words of the command line:
 *   call_export LIBRARY stamp FILE TEXT
 *   call_export LIBRARY text  PDF OUT LAYOUT
 *   call_export LIBRARY ps    PDF OUT
 *   call_export LIBRARY extract SOURCE OUT RANGE [OWNER USER]   (AES-128 when passwords are given)
 * Exits with 0 when the export reports success. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexil.h"

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s LIBRARY JOB ARGS...\n", argv[0]);
        return 2;
    }
    /* As the converter loads it (platform/system/dynlib.cpp). */
    void *library = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const char *job = argv[2];
    if (strcmp(job, "stamp") == 0 && argc >= 5) {
        PdfStampFn stamp = (PdfStampFn)dlsym(library, "PdfStamp");
        /* red, 24 points, top-left anchor, no rotation or offset, on top */
        return stamp && stamp(argv[3], "", "", 1, argv[4], 255, 24, -1, 0, 0, 0, 0) == 1 ? 0 : 1;
    }
    if (strcmp(job, "text") == 0 && argc >= 6) {
        PdfToTextFn text = (PdfToTextFn)dlsym(library, "PdfToText");
        return text && text(argv[3], argv[4], atoi(argv[5]), 1) == 1 ? 0 : 1;
    }
    if (strcmp(job, "ps") == 0 && argc >= 5) {
        PdfToPsFn ps = (PdfToPsFn)dlsym(library, "PdfToPs");
        /* level 2, paper of the first page's size, no expand, shrink, centre, no duplex */
        return ps && ps(argv[3], argv[4], 3, 0, 0, 0, 0, 1, 1, 0) == 0 ? 0 : 1;
    }
    if (strcmp(job, "extract") == 0 && argc >= 6) {
        PdfExtractPagesFn extract = (PdfExtractPagesFn)dlsym(library, "PdfExtractPages");
        int encrypt = argc >= 8;
        /* keyKind 3: AES-128 */
        return extract &&
                extract(argv[3], argv[4], argv[5], encrypt, encrypt ? argv[6] : "", encrypt ? argv[7] : "",
                        encrypt ? 3 : 0, 0) == 1
            ? 0
            : 1;
    }
    fprintf(stderr, "unknown job or missing arguments\n");
    return 2;
}
