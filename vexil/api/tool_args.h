// tool_args.h - option tables and the argument-vector parser of the
// conversion tools (the PostScript and text tools run inside the library
// from an argument vector, as their command-line counterparts would).
#ifndef VEXIL_API_TOOL_ARGS_H
#define VEXIL_API_TOOL_ARGS_H

#include <memory>

namespace vexil {

enum ArgKind {
    ARG_FLAG,  // bool cell; set when the option appears
    ARG_INT,  // int cell; the next word must be a decimal integer
    ARG_REAL,  // double cell; the next word must be a number
    ARG_STRING  // char cell of `size` bytes; the next word, cut to size - 1
};

struct ArgDesc {
    const char *arg;  // the option word, e.g. "-f"
    ArgKind kind;
    void *val;  // the value cell: the entry's own, or one it shares
    int size;  // buffer size of a string cell
    const char *usage;
    std::unique_ptr<unsigned char[]> cell;  // the entry's own cell; null when val is shared
};

// Fills one entry; the cell is allocated here (zeroed) unless `shared` is
// given, in which case the entry points at that cell and does not own it.
// Returns 0 when the cell cannot be allocated.
int initArgDesc(ArgDesc *desc, const char *arg, ArgKind kind, int size, const char *usage, void *shared = nullptr);

// Parses argv in place: recognised options and their values are removed,
// the remaining words stay in order (argv[0] included).  "--" ends the
// options.  Returns false when an option lacks its value or the value is
// malformed.
bool parseToolArgs(ArgDesc *table, int count, int *argc, char **argv);

// The usage listing of a tool, to the standard error stream.
void printToolUsage(const char *program, const char *otherArgs, const ArgDesc *table, int count);

// The PostScript tool's 33 options (see pdf_to_ps.cpp for the order).
ArgDesc *buildPsArgTable(int *count);
// The text tool's 18 options; the four help words share one cell.
ArgDesc *buildTextArgTable(int *count);
// Free a table of the builders (string cells wiped first: they may hold passwords).
void freePsArgTable(ArgDesc *table, int count);
void freeArgTable(ArgDesc *table, int count);

int getArgInt(const ArgDesc *table, int i);
double getArgReal(const ArgDesc *table, int i);
int getArgFlag(const ArgDesc *table, int i);
const char *getArgString(const ArgDesc *table, int i);

}  // namespace vexil

#endif
