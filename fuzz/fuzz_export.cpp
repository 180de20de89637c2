// The library's exports over damaged PDF files (one target per export,
// chosen by FUZZ_EXPORT_KIND): stamping in place, text, PostScript and page
// extraction.  The exports that only read leave the source's bytes as they
// were; a stamp that fails leaves them as they were, and one that succeeds
// only appends to them.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.h"

#ifndef FUZZ_EXPORT_KIND
#  error "FUZZ_EXPORT_KIND is \"stamp\", \"text\", \"ps\" or \"extract\""
#endif

extern "C" {
int PdfStampAndInfo(const char *pdfPath, const char *ownerPassword, const char *userPassword, int stampEnabled,
                    const char *stampText, int stampColor, int fontSize, int stampPosition, int stampRotation,
                    int stampOffsetX, int stampOffsetY, int stampBackground, const char *title, const char *author,
                    const char *subject, const char *keywords, const char *creator, const char *producer);
int PdfStamp(const char *pdfPath, const char *ownerPassword, const char *userPassword, int stampEnabled,
             const char *stampText, int stampColor, int fontSize, int stampPosition, int stampRotation,
             int stampOffsetX, int stampOffsetY, int stampBackground);
int PdfToText(const char *pdfPath, const char *textPath, int layoutMode, int pageBreaks);
int PdfToPs(const char *pdfPath, const char *psPath, int psLevel, int paperType, int paperWidth, int paperHeight,
            int expand, int shrink, int center, int duplex);
int PdfExtractPages(const char *sourcePath, const char *outputPath, const char *pageRange, int encrypt,
                    const char *ownerPassword, const char *userPassword, int keyKind, int permissions);
}

// Reading is cut after 5 seconds of processor time (the exports' own time
// limit, 30 by default), so that a file that keeps the reading library
// busy ends in a failed call well before the fuzzer's time-out.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The last argument 0 keeps a value already set in the environment, so a run can choose
    // another limit.
    setenv("VEXIL_READ_SECONDS", "5", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string kind = FUZZ_EXPORT_KIND;
    const std::string original(reinterpret_cast<const char *>(data), size);
    // Each input overwrites the same source file; the bytes in original stay in memory for the
    // comparison afterwards.
    std::string source = fuzz::write_scratch("source.pdf", data, size);
    std::string output = fuzz::scratch_dir() + "/output";
    // Each input starts without the previous input's output.
    remove(output.c_str());
    // Every option below comes from bit fields of this hash. For a stamp: bits 0-1 pick the text,
    // 6 + (choice>>2)%40 gives a size of 6 to 45, (choice>>8)%10 a position 0 to 9, (choice>>12)%4
    // times 90 a rotation of 0, 90, 180 or 270, bit 14 the background and bit 16 which function.
    uint32_t choice = fuzz::input_hash(data, size);

    int result = 0;
    bool succeeded = false;
    if (kind == "stamp") {
        static const char *const texts[] = {"Page \\p of \\c", "\\T - \\A - \\S \\f", "\\d \\t \\B[000]", "Stamp text"};
        const char *text = texts[choice % 4];
        int size_points = 6 + static_cast<int>((choice >> 2) % 40);
        int position = static_cast<int>((choice >> 8) % 10);
        int rotation = static_cast<int>((choice >> 12) % 4) * 90;
        int background = static_cast<int>((choice >> 14) & 1);
        if (choice & 0x10000)
            result =
                PdfStampAndInfo(source.c_str(), "owner", "user", 1, text, 0xCC0000, size_points, position, rotation, 5,
                                -5, background, "Title \xE9", "Author", "Subject", "Keywords", "Creator", "Producer");
        else
            result = PdfStamp(source.c_str(), "owner", "user", 1, text, 0x0000CC, size_points, position, rotation, 0, 0,
                              background);
        // The stamp works in place and reports success with 1. The source must still be readable
        // afterwards. A success must keep the original bytes as an exact prefix, and a failure
        // must leave the file byte for byte as it was.
        succeeded = result == 1;
        std::string after;
        FUZZ_CHECK(fuzz::read_whole(source, after), "the stamped file is still there");
        if (succeeded)
            FUZZ_CHECK(after.size() >= original.size() && after.compare(0, original.size(), original) == 0,
                       "a stamp only appends to the file");
        else
            FUZZ_CHECK(after == original, "a failed stamp leaves the file as it was");
        // Returns early because a stamp may change its source, which the read-only check below
        // would reject.
        return 0;
    }
    if (kind == "text") {
        // Layout mode is 0 to 2 and page breaks come from bit 2.
        result = PdfToText(source.c_str(), output.c_str(), static_cast<int>(choice % 3),
                           static_cast<int>((choice >> 2) & 1));
        succeeded = result == 1;
    } else if (kind == "ps") {
        // Paper type runs 0 to 13, the custom size is fixed at 400 by 500, and the level is 1 to
        // 3.
        int paper = static_cast<int>((choice >> 4) % 14);
        result = PdfToPs(source.c_str(), output.c_str(), 1 + static_cast<int>(choice % 3), paper, 400, 500,
                         static_cast<int>((choice >> 8) & 1), static_cast<int>((choice >> 9) & 1),
                         static_cast<int>((choice >> 10) & 1), static_cast<int>((choice >> 11) & 1));
        // PdfToPs reports success with 0, unlike the other exports, which return 1.
        succeeded = result == 0;
    } else {
        // The ranges cover open-ended, reversed, leading-dash and repeated page selections.
        static const char *const ranges[] = {"1-", "2,1", "-3,5-", "1,1,2-2"};
        int encrypt = static_cast<int>((choice >> 2) & 1);
        result = PdfExtractPages(source.c_str(), output.c_str(), ranges[choice % 4], encrypt, "owner", "user",
                                 static_cast<int>((choice >> 3) % 3), -4);
        succeeded = result == 1;
    }
    (void)succeeded;
    std::string after;
    FUZZ_CHECK(fuzz::read_whole(source, after), "the source is still there");
    FUZZ_CHECK(after == original, "an export that reads leaves its source as it was");
    // The output is removed again, so the scratch folder does not keep one input's output into the
    // next.
    remove(output.c_str());
    return 0;
}
