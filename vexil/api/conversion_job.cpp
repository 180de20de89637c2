// conversion_job.cpp - the conversion job record, its option setters and the
// runners that turn it into argument vectors for the tools.
#include "api/conversion_job.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>

namespace vexil {

namespace {

// Returns a malloc'd copy including the terminator, or null when allocation fails; ArgVector::add
// treats a null copy as a failed argument vector.
char *copyText(const char *text)
{
    size_t n = strlen(text);
    char *copy = (char *)malloc(n + 1);
    if (copy)
        memcpy(copy, text, n + 1);
    return copy;
}

// Replaces the slot's text by a copy of text; 0 for a null or empty text.
int replaceText(std::string &slot, const char *text)
{
    // A null or empty text returns 0 and leaves the slot holding its previous value, so a file
    // name once set cannot be cleared through the option setters.
    if (!text || !*text)
        return 0;
    slot = text;
    return 1;
}

// The same rule holds for a password slot: the new text is taken through assign, and a null or
// empty text keeps the old password.
int replaceText(SecretString &slot, const char *text)
{
    if (!text || !*text)
        return 0;
    slot.assign(text);
    return 1;
}

// An int option value taken as the caller's address.  It can only be one
// where an int holds a pointer; elsewhere a non-zero value is ignored (the
// caller uses setProgressOption).
int *intAsAddress(int value, int *previous)
{
    if (value == 0)
        return nullptr;
    // The size test is fixed at compile time, so where pointers are wider than int this branch
    // never runs and the previous address is kept.
    if (sizeof(int) >= sizeof(void *))
        return (int *)(intptr_t)value;
    return previous;
}

// A value of 0 or less leaves that end as it was. For example, first 5 with last 3 gives last 5,
// while first 5 with last 0 keeps last 0, and then the runners pass no -l.
void setRange(int *first, int *last, int num1, int num2)
{
    if (num1 > 0)
        *first = num1;
    if (num2 > 0)
        *last = num2;
    if (*last > 0 && *last < *first)
        *last = *first;
}

// Releases a word of an argument vector, wiped first (it may be a password).
struct WordDeleter {
    void operator()(char *word) const
    {
        // Each byte is cleared through a volatile pointer so that the stores are kept even though
        // the memory is freed right after.
        volatile char *bytes = word;
        for (size_t i = 0, n = strlen(word); i < n; ++i)
            bytes[i] = 0;
        free(word);
    }
};

// The argument vector of a runner: entry 0 is the constant empty program
// name; every other entry is an owned copy (held in `owned` in the order
// added, as the tool reorders argv).
struct ArgVector {
    // There is one slot beyond PS_MAX_ARGS, because add stops at PS_MAX_ARGS entries.
    char *argv[PS_MAX_ARGS + 1];
    // owned[0] stays empty because the program name is a static buffer, not a heap copy.
    std::unique_ptr<char, WordDeleter> owned[PS_MAX_ARGS + 1];
    int argc = 0;
    bool ok = true;

    ArgVector()
    {
        // It is static so that argv[0] stays valid and writable for the tool's whole run without
        // being owned.
        static char emptyName[1] = "";
        argv[0] = emptyName;
        argc = 1;
    }
    void add(const char *word)
    {
        // Once a word is refused, ok stays false; later adds that succeed do not reset it, so the
        // runner returns CONV_BAD_INPUT.
        if (argc >= PS_MAX_ARGS) {
            ok = false;
            return;
        }
        char *copy = copyText(word);
        if (!copy) {
            ok = false;
            return;
        }
        argv[argc] = copy;
        // owned keeps the pointer even after the tool reorders argv, so every copy is wiped and
        // freed once when the vector goes out of scope.
        owned[argc].reset(copy);
        ++argc;
    }
    void addNumber(int value)
    {
        // Sixteen bytes hold any 32-bit int with its sign and terminator; for example,
        // "-2147483648" is 11 characters.
        char text[16];
        snprintf(text, sizeof text, "%d", value);
        add(text);
    }
    // Words appended by splitArguments are owned copies as well.
    void split(const char *text)
    {
        // splitArguments writes from index argc on and returns the new count, and each new entry
        // is adopted by owned so it is freed with the rest.
        int n = splitArguments(argv, argc, text);
        for (int i = argc; i < n; ++i)
            owned[i].reset(argv[i]);
        argc = n;
    }
};

// Maps a level code to the tool's flag; PS_LEVEL2 (3), and any code not listed, falls to
// "-level2".
const char *levelArgument(int level)
{
    switch (level) {
    case PS_LEVEL1:
        return "-level1";
    case PS_LEVEL1_SEP:
        return "-level1sep";
    case PS_LEVEL2_SEP:
        return "-level2sep";
    case PS_LEVEL3:
        return "-level3";
    case PS_LEVEL3_SEP:
        return "-level3sep";
    case PS_EPS:
        return "-eps";
    case PS_FORM:
        return "-form";
    default:
        return "-level2";
    }
}

}  // namespace

ConversionJob *newConversionJob() { return new (std::nothrow) ConversionJob(); }

int isConversionJob(const ConversionJob *job) { return job != nullptr; }

void freeConversionJob(ConversionJob *job) { delete job; }

int setPsOption(ConversionJob *job, int code, const char *text, int num1, int num2)
{
    if (!job)
        return 0;
    switch (code) {
    case PS_OPT_INPUT_FILE:
        return replaceText(job->psInput, text);
    case PS_OPT_OUTPUT_FILE:
        return replaceText(job->psOutput, text);
    case PS_OPT_LEVEL:
        // Only the eight level codes, PS_LEVEL1 through PS_FORM, are accepted; anything else
        // returns 0 and keeps the previous level.
        if (num1 < 1 || num1 > 8)
            return 0;
        job->psLevel = num1;
        return 1;
    case PS_OPT_PAPER:
        // A non-null text sets paperName, which runPdfToPs prefers over any width and height. A
        // null text with a non-positive number changes nothing but still returns 1.
        if (text) {
            job->paperName = std::string(text);
        } else if (num1 > 0 && num2 > 0) {
            job->paperWidth = num1;
            job->paperHeight = num2;
        }
        return 1;
    case PS_OPT_PAGE_RANGE:
        setRange(&job->psFirstPage, &job->psLastPage, num1, num2);
        return 1;
    case PS_OPT_OWNER_PASSWORD:
        return replaceText(job->psOwnerPassword, text);
    case PS_OPT_USER_PASSWORD:
        return replaceText(job->psUserPassword, text);
    case PS_OPT_EXPAND:
        job->expand = num1 != 0;
        return 1;
    case PS_OPT_SHRINK:
        job->shrink = num1 != 0;
        return 1;
    case PS_OPT_CENTER:
        job->center = num1 != 0;
        return 1;
    case PS_OPT_DUPLEX:
        job->duplex = num1 != 0;
        return 1;
    case PS_OPT_PROGRESS:
    case PS_OPT_PROGRESS_ALT:
        // Both progress codes share psCurrentPage, and a zero value clears it.
        job->psCurrentPage = intAsAddress(num1, job->psCurrentPage);
        return 1;
    default:
        return 0;
    }
}

int setTextOption(ConversionJob *job, int code, const char *text, int num1, int num2)
{
    if (!job)
        return 0;
    switch (code) {
    case TEXT_OPT_INPUT_FILE:
        return replaceText(job->textInput, text);
    case TEXT_OPT_OUTPUT_FILE:
        return replaceText(job->textOutput, text);
    case TEXT_OPT_OWNER_PASSWORD:
        return replaceText(job->textOwnerPassword, text);
    case TEXT_OPT_USER_PASSWORD:
        return replaceText(job->textUserPassword, text);
    case TEXT_OPT_PAGE_RANGE:
        setRange(&job->textFirstPage, &job->textLastPage, num1, num2);
        return 1;
    case TEXT_OPT_LAYOUT:
        // A layout code not listed here changes nothing but is still accepted with 1.
        if (num1 == TEXT_LAYOUT_PHYSICAL) {
            job->layout = 1;
            job->raw = 0;
        } else if (num1 == TEXT_LAYOUT_READING) {
            job->layout = 0;
            job->raw = 0;
        } else if (num1 == TEXT_LAYOUT_RAW) {
            job->layout = 0;
            job->raw = 1;
        }
        return 1;
    case TEXT_OPT_PAGE_BREAKS:
        // The option says whether page breaks are wanted, so the stored flag is its inverse: num1
        // 0 gives noPageBreaks 1 and the "-nopgbrk" argument.
        job->noPageBreaks = num1 == 0;
        return 1;
    case TEXT_OPT_PROGRESS:
        job->textCurrentPage = intAsAddress(num1, job->textCurrentPage);
        return 1;
    default:
        return 0;
    }
}

int setProgressOption(ConversionJob *job, int code, int *currentPage)
{
    if (!job)
        return 0;
    // Unlike the int setters, this takes the caller's pointer as it is, whatever the pointer
    // width.
    if (code == PS_OPT_PROGRESS || code == PS_OPT_PROGRESS_ALT) {
        job->psCurrentPage = currentPage;
        return 1;
    }
    if (code == TEXT_OPT_PROGRESS) {
        job->textCurrentPage = currentPage;
        return 1;
    }
    return 0;
}

int splitArguments(char **argv, int argc, const char *text)
{
    if (!text || !argv)
        return argc;
    const char *p = text;
    // Adding stops at PS_MAX_ARGS entries, and the rest of the text is left unread. Only spaces
    // separate words, so a tab stays inside a word. For example, "  -f  3" after argc 1 gives "-f"
    // and "3" and returns 3.
    while (*p && argc < PS_MAX_ARGS) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        const char *start = p;
        while (*p && *p != ' ')
            ++p;
        size_t n = (size_t)(p - start);
        // A longer word is cut to its first 10239 characters rather than refused.
        if (n > 10239)
            n = 10239;
        char *word = (char *)malloc(n + 1);
        // On allocation failure, the words already added stay and the count so far is returned.
        if (!word)
            break;
        memcpy(word, start, n);
        word[n] = '\0';
        argv[argc++] = word;
    }
    return argc;
}

int runPdfToPs(ConversionJob *job, const OpenPdf *openPdf)
{
    if (!job || job->psInput.empty() || job->psOutput.empty())
        return CONV_BAD_INPUT;
    ArgVector args;
    args.add(job->psInput.c_str());
    args.add(job->psOutput.c_str());
    args.add(levelArgument(job->psLevel));
    // The paper name takes precedence over any width and height set earlier.
    if (job->paperName) {
        args.add("-paper");
        args.add(job->paperName->c_str());
    } else if (job->paperWidth != 0 && job->paperHeight != 0) {
        args.add("-paperw");
        args.addNumber(job->paperWidth);
        args.add("-paperh");
        args.addNumber(job->paperHeight);
    }
    // Page bounds of 0 or less leave the tool's defaults, so no -f or -l is passed.
    if (job->psFirstPage >= 1) {
        args.add("-f");
        args.addNumber(job->psFirstPage);
    }
    if (job->psLastPage > 0) {
        args.add("-l");
        args.addNumber(job->psLastPage);
    }
    if (job->psOwnerPassword.get()) {
        args.add("-opw");
        args.add(job->psOwnerPassword.get());
    }
    if (job->psUserPassword.get()) {
        args.add("-upw");
        args.add(job->psUserPassword.get());
    }
    if (job->expand)
        args.add("-expand");
    // Shrink and center start on, so only turning them off produces an argument.
    if (!job->shrink)
        args.add("-noshrink");
    if (!job->center)
        args.add("-nocenter");
    if (job->duplex)
        args.add("-duplex");
    args.split(nullptr);
    // The check comes after all adds, so a single refused word (full vector or no memory) fails
    // the whole run; the destructor still frees every copy that was made.
    if (!args.ok)
        return CONV_BAD_INPUT;
    // The tool reorders the vector; the copies are freed from `owned`.
    return pdfToPsMainOpen(args.argc, args.argv, job->psCurrentPage, openPdf);
}

int runPdfToText(ConversionJob *job)
{
    if (!job || job->textInput.empty() || job->textOutput.empty())
        return CONV_BAD_INPUT;
    ArgVector args;
    args.add(job->textInput.c_str());
    args.add(job->textOutput.c_str());
    if (job->textFirstPage >= 1) {
        args.add("-f");
        args.addNumber(job->textFirstPage);
    }
    if (job->textLastPage >= 1) {
        args.add("-l");
        args.addNumber(job->textLastPage);
    }
    if (job->textOwnerPassword.get()) {
        args.add("-opw");
        args.add(job->textOwnerPassword.get());
    }
    if (job->textUserPassword.get()) {
        args.add("-upw");
        args.add(job->textUserPassword.get());
    }
    // layout starts at 1, so a fresh text job passes "-layout" unless the layout option chose
    // reading or raw order.
    if (job->layout)
        args.add("-layout");
    if (job->raw)
        args.add("-raw");
    if (job->noPageBreaks)
        args.add("-nopgbrk");
    if (!args.ok)
        return CONV_BAD_INPUT;
    return pdfToTextMain(args.argc, args.argv, job->textCurrentPage);
}

int runPsExportJob(const char *pdfPath, const char *psPath, int psLevel, int paperType, int paperWidth, int paperHeight,
                   int expand, int shrink, int center, int duplex, int firstPageWidth, int firstPageHeight,
                   const OpenPdf *openPdf)
{
    // The table is indexed by paperType - 1: paperType 5 selects "A4", and 12 selects "P11x17".
    static const char *const kPaperNames[12] = {"A0", "A1", "A2",     "A3",    "A4",     "A5",
                                                "A6", "B5", "letter", "legal", "ledger", "P11x17"};
    ConversionJob *job = newConversionJob();
    if (!job)
        return CONV_BAD_INPUT;
    // A null path is rejected by setPsOption, which leaves the file name empty, so runPdfToPs
    // returns CONV_BAD_INPUT.
    setPsOption(job, PS_OPT_INPUT_FILE, pdfPath, 0, 0);
    setPsOption(job, PS_OPT_OUTPUT_FILE, psPath, 0, 0);
    // Type 0, and type 13 without a usable size, take page 1's displayed size. setPsOption ignores
    // that size when a side is not positive, and a type outside 0..13 sets no paper, so then no
    // paper argument is passed.
    if (paperType == 0) {
        setPsOption(job, PS_OPT_PAPER, nullptr, firstPageWidth, firstPageHeight);
    } else if (paperType >= 1 && paperType <= 12) {
        setPsOption(job, PS_OPT_PAPER, kPaperNames[paperType - 1], 0, 0);
    } else if (paperType == 13) {
        if (paperWidth > 0 && paperHeight > 0)
            setPsOption(job, PS_OPT_PAPER, nullptr, paperWidth, paperHeight);
        else
            setPsOption(job, PS_OPT_PAPER, nullptr, firstPageWidth, firstPageHeight);
    }
    setPsOption(job, PS_OPT_EXPAND, nullptr, expand, 0);
    setPsOption(job, PS_OPT_SHRINK, nullptr, shrink, 0);
    setPsOption(job, PS_OPT_CENTER, nullptr, center, 0);
    setPsOption(job, PS_OPT_DUPLEX, nullptr, duplex, 0);
    // An out-of-range level is rejected, and the job keeps PS_LEVEL2.
    setPsOption(job, PS_OPT_LEVEL, nullptr, psLevel, 0);
    int result = runPdfToPs(job, openPdf);
    // The job is freed whatever the result; the runner has already released its argument copies.
    freeConversionJob(job);
    return result;
}

}  // namespace vexil
