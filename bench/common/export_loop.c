/* Loads libvexil once and calls its conversion exports one after another,
 * as the converter does over a batch: one call per line of standard input,
 * fields separated by tabs,
 *   text PDF OUT LAYOUT
 *   ps   PDF OUT
 * and one line of standard output per call,
 *   STATUS CPU-SECONDS RSS-KIB
 * STATUS is 0 when the export reports success; CPU-SECONDS is the user +
 * system time of this process (and of any process it waited for) across
 * the call; RSS-KIB is the resident memory after the call.
 *   export_loop LIBRARY < calls
 * The first line of standard output tells the CPU time of loading the
 * library:  load CPU-SECONDS */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "vexil.h"

static double cpu_seconds(void)
{
    double total = 0;
    int who[2] = {RUSAGE_SELF, RUSAGE_CHILDREN};
    for (int i = 0; i < 2; i++) {
        struct rusage u;
        getrusage(who[i], &u);
        total += u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    }
    return total;
}

static long resident_kib(void)
{
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY < calls\n", argv[0]);
        return 2;
    }
    double before = cpu_seconds();
    /* As the converter loads it (platform/system/dynlib.cpp). */
    void *library = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    PdfToTextFn text = (PdfToTextFn)dlsym(library, "PdfToText");
    PdfToPsFn ps = (PdfToPsFn)dlsym(library, "PdfToPs");
    if (!text || !ps) {
        fprintf(stderr, "exports missing\n");
        return 2;
    }
    printf("load %.6f\n", cpu_seconds() - before);
    fflush(stdout);
    char line[8192];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = 0;
        char *words[4] = {0};
        int n = 0;
        for (char *w = strtok(line, "\t"); w && n < 4; w = strtok(NULL, "\t"))
            words[n++] = w;
        int status = 2;
        before = cpu_seconds();
        if (n == 4 && strcmp(words[0], "text") == 0)
            status = text(words[1], words[2], atoi(words[3]), 1) == 1 ? 0 : 1;
        else if (n == 3 && strcmp(words[0], "ps") == 0)
            /* level 2, paper of the first page's size, no expand, shrink, centre, no duplex */
            status = ps(words[1], words[2], 3, 0, 0, 0, 0, 1, 1, 0) == 0 ? 0 : 1;
        double spent = cpu_seconds() - before;
        printf("%d %.6f %ld\n", status, spent, resident_kib());
        fflush(stdout);
    }
    return 0;
}
