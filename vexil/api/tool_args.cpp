// tool_args.cpp - option tables and argument-vector parsing of the
// conversion tools.
#include "api/tool_args.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

namespace vexil {

// Fills one table entry, keeping size only for ARG_STRING. When shared is given, val points at
// that storage and the entry owns no cell. Otherwise a cell sized for the kind is allocated: a
// bool, an int, a double, or size bytes (at least 1). Returns 0 only when that allocation fails.
int initArgDesc(ArgDesc *desc, const char *arg, ArgKind kind, int size, const char *usage, void *shared)
{
    desc->arg = arg;
    desc->kind = kind;
    desc->size = kind == ARG_STRING ? size : 0;
    desc->usage = usage;
    // Drops any cell the entry held before, so a shared entry never keeps storage of its own.
    desc->cell.reset();
    if (shared) {
        desc->val = shared;
        return 1;
    }
    size_t bytes = kind == ARG_FLAG ? sizeof(bool)
        : kind == ARG_INT           ? sizeof(int)
        : kind == ARG_REAL          ? sizeof(double)
                                    : (size_t)(size > 0 ? size : 1);
    // The () zero-fills the cell, so flags start false, numbers start at 0 and strings start
    // empty; nothrow turns a failed allocation into a null pointer rather than an exception.
    desc->cell.reset(new (std::nothrow) unsigned char[bytes]());
    desc->val = desc->cell.get();
    return desc->val != nullptr;
}

namespace {

// True for an optional sign followed by one or more decimal digits and nothing else; "-", "+", ""
// and "12a" fail.
bool isIntWord(const char *s)
{
    if (*s == '-' || *s == '+')
        ++s;
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

// Accepts an optional sign, digits with at most one '.' and at least one digit in all, then an
// optional exponent with at least one digit: ".5", "5." and "1e+3" pass, while ".", "1e" and "inf"
// fail.
bool isRealWord(const char *s)
{
    if (*s == '-' || *s == '+')
        ++s;
    int digits = 0;
    while (*s >= '0' && *s <= '9') {
        ++s;
        ++digits;
    }
    if (*s == '.') {
        ++s;
        while (*s >= '0' && *s <= '9') {
            ++s;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (*s == 'e' || *s == 'E') {
        ++s;
        if (*s == '-' || *s == '+')
            ++s;
        if (!(*s >= '0' && *s <= '9'))
            return false;
        while (*s >= '0' && *s <= '9')
            ++s;
    }
    return *s == '\0';
}

// Parses in base 10 and clamps to the int range, so "3000000000" gives 2147483647 and
// "-3000000000" gives -2147483648.
int intValue(const char *s)
{
    errno = 0;
    long long v = strtoll(s, nullptr, 10);
    if (v > 2147483647LL)
        v = 2147483647LL;
    if (v < -2147483647LL - 1)
        v = -2147483647LL - 1;
    return (int)v;
}

// Exact, case-sensitive match against the option words; the first match wins, and entries with a
// null word are skipped.
const ArgDesc *findArg(const ArgDesc *table, int count, const char *word)
{
    for (int i = 0; i < count; ++i)
        if (table[i].arg && strcmp(table[i].arg, word) == 0)
            return &table[i];
    return nullptr;
}

// Closes the gap of n words at position at by moving the later pointers down, then shortens the
// count by n.
void removeWords(int *argc, char **argv, int at, int n)
{
    for (int j = at; j + n < *argc; ++j)
        argv[j] = argv[j + n];
    *argc -= n;
}

}  // namespace

// Walks argv from index 1, taking out each known option with its value and leaving every other
// word in place. Returns false when any option lacked a valid value, but parsing still goes on to
// the end.
bool parseToolArgs(ArgDesc *table, int count, int *argc, char **argv)
{
    bool ok = true;
    int i = 1;
    while (i < *argc) {
        const char *word = argv[i];
        if (!word) {
            ++i;
            continue;
        }
        // The -- marker is removed and ends option parsing; the words after it stay as they are.
        if (strcmp(word, "--") == 0) {
            removeWords(argc, argv, i, 1);
            break;
        }
        const ArgDesc *arg = findArg(table, count, word);
        // Unknown words, operands among them, stay in argv and are stepped over.
        if (!arg) {
            ++i;
            continue;
        }
        switch (arg->kind) {
        case ARG_FLAG:
            *(bool *)arg->val = true;
            // The word is removed rather than stepped past, so i already points at the next word.
            removeWords(argc, argv, i, 1);
            break;
        case ARG_INT:
            if (i + 1 < *argc && argv[i + 1] && isIntWord(argv[i + 1])) {
                *(int *)arg->val = intValue(argv[i + 1]);
                removeWords(argc, argv, i, 2);
            } else {
                // Only the option word is removed; the rejected next word stays and is examined in
                // the next round, so "-f x" leaves "x" in argv.
                ok = false;
                removeWords(argc, argv, i, 1);
            }
            break;
        case ARG_REAL:
            if (i + 1 < *argc && argv[i + 1] && isRealWord(argv[i + 1])) {
                *(double *)arg->val = strtod(argv[i + 1], nullptr);
                removeWords(argc, argv, i, 2);
            } else {
                ok = false;
                removeWords(argc, argv, i, 1);
            }
            break;
        case ARG_STRING:
            // Any next word is taken as the value, even one that begins with '-'.
            if (i + 1 < *argc && argv[i + 1]) {
                char *cell = (char *)arg->val;
                size_t n = strlen(argv[i + 1]);
                // Copies at most size - 1 bytes and then terminates, so -paper (size 15) keeps 14
                // characters of a longer value.
                if (arg->size <= 0)
                    n = 0;
                else if (n > (size_t)arg->size - 1)
                    n = (size_t)arg->size - 1;
                memcpy(cell, argv[i + 1], n);
                if (arg->size > 0)
                    cell[n] = '\0';
                removeWords(argc, argv, i, 2);
            } else {
                ok = false;
                removeWords(argc, argv, i, 1);
            }
            break;
        }
    }
    return ok;
}

void printToolUsage(const char *program, const char *otherArgs, const ArgDesc *table, int count)
{
    // The column width is the length of the longest option word, counted 8 longer for an option
    // that takes a value.
    int width = 0;
    for (int i = 0; i < count; ++i) {
        int w = (int)strlen(table[i].arg);
        if (table[i].kind != ARG_FLAG)
            w += 8;
        if (w > width)
            width = w;
    }
    fprintf(stderr, "Usage: %s [options]", program);
    if (otherArgs)
        fprintf(stderr, " %s", otherArgs);
    fprintf(stderr, "\n");
    for (int i = 0; i < count; ++i) {
        const char *type = table[i].kind == ARG_INT ? " <int>"
            : table[i].kind == ARG_REAL             ? " <fp>"
            : table[i].kind == ARG_STRING           ? " <string>"
                                                    : "";
        int w = (int)(strlen(table[i].arg) + strlen(type));
        // Prints the option and its value placeholder, then pads with width - w + 2 spaces before
        // the usage text.
        fprintf(stderr, "  %s%s%*s", table[i].arg, type, width - w + 2, "");
        if (table[i].usage)
            fprintf(stderr, ": %s", table[i].usage);
        fprintf(stderr, "\n");
    }
}

namespace {

// One row of an option table before it becomes an ArgDesc.
struct OptionSpec {
    const char *arg;
    ArgKind kind;
    int size;
    const char *usage;
};

// The row order fixes the indices used by setDefaults and buildPsArgTable: -f at 0, -opw at 24 and
// -upw at 25.
const OptionSpec kPsOptions[] = {
    {"-f", ARG_INT, 0, "first page to print"},
    {"-l", ARG_INT, 0, "last page to print"},
    {"-level1", ARG_FLAG, 0, "generate Level 1 PostScript"},
    {"-level1sep", ARG_FLAG, 0, "generate Level 1 separable PostScript"},
    {"-level2", ARG_FLAG, 0, "generate Level 2 PostScript"},
    {"-level2sep", ARG_FLAG, 0, "generate Level 2 separable PostScript"},
    {"-level3", ARG_FLAG, 0, "generate Level 3 PostScript"},
    {"-level3sep", ARG_FLAG, 0, "generate Level 3 separable PostScript"},
    {"-eps", ARG_FLAG, 0, "generate Encapsulated PostScript (EPS)"},
    {"-form", ARG_FLAG, 0, "generate a PostScript form"},
    {"-noembt1", ARG_FLAG, 0, "don't embed Type 1 fonts"},
    {"-noembtt", ARG_FLAG, 0, "don't embed TrueType fonts"},
    {"-noembcidps", ARG_FLAG, 0, "don't embed CID PostScript fonts"},
    {"-noembcidtt", ARG_FLAG, 0, "don't embed CID TrueType fonts"},
    {"-preload", ARG_FLAG, 0, "preload images and forms"},
    {"-paper", ARG_STRING, 15, "paper size (letter, legal, A4, A3, match)"},
    {"-paperw", ARG_INT, 0, "paper width, in points"},
    {"-paperh", ARG_INT, 0, "paper height, in points"},
    {"-nocrop", ARG_FLAG, 0, "don't crop pages to CropBox"},
    {"-expand", ARG_FLAG, 0, "expand pages smaller than the paper size"},
    {"-noshrink", ARG_FLAG, 0, "don't shrink pages larger than the paper size"},
    {"-nocenter", ARG_FLAG, 0, "don't center pages smaller than the paper size"},
    {"-pagecrop", ARG_FLAG, 0, "treat the CropBox as the page size"},
    {"-duplex", ARG_FLAG, 0, "enable duplex printing"},
    {"-opw", ARG_STRING, 33, "owner password (for encrypted files)"},
    {"-upw", ARG_STRING, 33, "user password (for encrypted files)"},
    {"-q", ARG_FLAG, 0, "don't print any messages or errors"},
    {"-cfg", ARG_STRING, 256, "configuration file to use in place of .xpdfrc"},
    {"-v", ARG_FLAG, 0, "print copyright and version info"},
    {"-h", ARG_FLAG, 0, "print usage information"},
    {"-help", ARG_FLAG, 0, "print usage information"},
    {"--help", ARG_FLAG, 0, "print usage information"},
    {"-?", ARG_FLAG, 0, "print usage information"},
};

// Indices used below: -f at 0, -opw at 9, -upw at 10, and -h at 14, with -help, --help and -?
// after it.
const OptionSpec kTextOptions[] = {
    {"-f", ARG_INT, 0, "first page to convert"},
    {"-l", ARG_INT, 0, "last page to convert"},
    {"-layout", ARG_FLAG, 0, "maintain original physical layout"},
    {"-fixed", ARG_REAL, 0, "assume fixed-pitch (or tabular) text"},
    {"-raw", ARG_FLAG, 0, "keep strings in content stream order"},
    {"-htmlmeta", ARG_FLAG, 0, "generate a simple HTML file, including the meta information"},
    {"-enc", ARG_STRING, 128, "output text encoding name"},
    {"-eol", ARG_STRING, 16, "output end-of-line convention (unix, dos, or mac)"},
    {"-nopgbrk", ARG_FLAG, 0, "don't insert page breaks between pages"},
    {"-opw", ARG_STRING, 33, "owner password (for encrypted files)"},
    {"-upw", ARG_STRING, 33, "user password (for encrypted files)"},
    {"-q", ARG_FLAG, 0, "don't print any messages or errors"},
    {"-cfg", ARG_STRING, 256, "configuration file to use in place of .xpdfrc"},
    {"-v", ARG_FLAG, 0, "print copyright and version info"},
    {"-h", ARG_FLAG, 0, "print usage information"},
    {"-help", ARG_FLAG, 0, "print usage information"},
    {"--help", ARG_FLAG, 0, "print usage information"},
    {"-?", ARG_FLAG, 0, "print usage information"},
};

// Builds entries from specs; when sharedFrom is 0 or more, every entry after that index stores
// into the value of the entry at sharedFrom. If an entry fails, the entries made so far are
// released and null is returned.
ArgDesc *buildTable(const OptionSpec *specs, int n, int sharedFrom)
{
    ArgDesc *table = new (std::nothrow) ArgDesc[n]();
    if (!table)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        // Shared entries come after their owner, so table[sharedFrom].val is already set when they
        // are made.
        void *shared = (sharedFrom >= 0 && i > sharedFrom) ? table[sharedFrom].val : nullptr;
        if (!initArgDesc(&table[i], specs[i].arg, specs[i].kind, specs[i].size, specs[i].usage, shared)) {
            freeArgTable(table, i);
            return nullptr;
        }
    }
    return table;
}

// Only -f gets a non-zero number here; -l stays 0 from its zero-filled cell.
void setDefaults(ArgDesc *table, int opwIndex, int upwIndex)
{
    *(int *)table[0].val = 1;  // -f
    // Passwords default to the one-byte string of code 1: "no password".
    ((char *)table[opwIndex].val)[0] = '\001';
    ((char *)table[upwIndex].val)[0] = '\001';
}

}  // namespace

ArgDesc *buildPsArgTable(int *count)
{
    const int n = (int)(sizeof kPsOptions / sizeof kPsOptions[0]);
    // With -1, every option gets its own cell, so each help word sets a separate flag.
    ArgDesc *table = buildTable(kPsOptions, n, -1);
    if (!table) {
        if (count)
            *count = 0;
        return nullptr;
    }
    setDefaults(table, 24, 25);
    if (count)
        *count = n;
    return table;
}

ArgDesc *buildTextArgTable(int *count)
{
    const int n = (int)(sizeof kTextOptions / sizeof kTextOptions[0]);
    // Index 14 is -h, so -help, --help and -? all set the same flag, and getArgFlag on index 14
    // sees any of them.
    ArgDesc *table = buildTable(kTextOptions, n, 14);
    if (!table) {
        if (count)
            *count = 0;
        return nullptr;
    }
    setDefaults(table, 9, 10);
    if (count)
        *count = n;
    return table;
}

void freeArgTable(ArgDesc *table, int count)
{
    if (!table)
        return;
    for (int i = 0; i < count; ++i) {
        // Each string cell that an entry owns, password values among them, has its size bytes
        // overwritten with zeros before release; shared entries own no cell and are skipped.
        if (table[i].cell && table[i].kind == ARG_STRING) {
            // Volatile stores, so that they are not dropped before the release.
            volatile unsigned char *bytes = table[i].cell.get();
            for (int k = 0; k < table[i].size; ++k)
                bytes[k] = 0;
        }
    }
    // Deleting the array destroys the entries along with the cells they own.
    delete[] table;
}

// The same release, for a table from buildPsArgTable.
void freePsArgTable(ArgDesc *table, int count) { freeArgTable(table, count); }

// Each getter checks the entry's kind first; a mismatch gives 0, 0.0 or an empty string instead of
// reading the cell as another type.
int getArgInt(const ArgDesc *table, int i) { return table[i].kind == ARG_INT ? *(const int *)table[i].val : 0; }
double getArgReal(const ArgDesc *table, int i)
{
    return table[i].kind == ARG_REAL ? *(const double *)table[i].val : 0.0;
}
int getArgFlag(const ArgDesc *table, int i)
{
    return table[i].kind == ARG_FLAG ? (*(const bool *)table[i].val ? 1 : 0) : 0;
}
const char *getArgString(const ArgDesc *table, int i)
{
    return table[i].kind == ARG_STRING ? (const char *)table[i].val : "";
}

}  // namespace vexil
