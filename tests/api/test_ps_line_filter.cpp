// The PostScript tool's output filter on its own: which lines it rewrites,
// what passes through as it came, whatever pieces the output arrives in, and
// a write that falls short.
#include "api/ps_line_filter.h"

#include "pdfw_document_seam.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

using vexil::PsLineFilter;

// The filter's file for the given input, handed over in pieces of `piece`
// bytes (0: all at once).
std::string filtered(const std::string &input, size_t piece, bool *failed = nullptr)
{
    // open_memstream sets buffer and size only when the stream is flushed or closed, so both are
    // read below, after fclose.
    char *buffer = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&buffer, &size);
    EXPECT_NE(file, nullptr);
    {
        // The filter lives in its own block, so it is destroyed before the memory stream is closed
        // underneath it.
        PsLineFilter filter(file);
        // A piece of 0 means one step covering the whole input; for empty input the loop never
        // runs and only finish() reaches the filter.
        size_t step = piece ? piece : input.size();
        // The last piece may be short: 10 bytes in pieces of 7 arrive as 7 and then 3.
        for (size_t at = 0; at < input.size(); at += step)
            PsLineFilter::output(&filter, input.data() + at, std::min(step, input.size() - at));
        // Called after the last piece, so that a final line without its line end still comes out,
        // as the last-line case expects.
        filter.finish();
        // Read while the filter still exists, since it is destroyed at the end of this block.
        if (failed)
            *failed = filter.failed();
    }
    fclose(file);
    // The size excludes the NUL that open_memstream appends, so NUL bytes inside the output are
    // kept.
    std::string out(buffer, size);
    // The stream's buffer belongs to the caller and is released with free.
    free(buffer);
    return out;
}

TEST(PsLineFilter, RewrittenAndKeptLines)
{
    // These sit on either side of the examined limit: a95 plus its carriage return is 96
    // characters before the line feed, a96 plus it is 97.
    const std::string a95(95, 'a'), a96(96, 'a');
    // big is far longer than any examined line, and tail ends the input with no line end at all.
    const std::string big(200000, 'y'), tail(70000, 'z');
    struct {
        const char *name;
        std::string input, expected;
    } cases[] = {
        {"header and version", "%!PS-Adobe-3.0\n%Produced by poppler pdftops version: 22.12.0\n%%Creator: x\n",
         "%!PS-Adobe-3.0\n%Version: 1.00\n%%Creator: x\n"},
        {"version before another second line", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n",
         "%!PS-Adobe-3.0 EPSF-3.0\n%Version: 1.00\n%%BoundingBox: 0 0 1 1\n"},
        {"no header line", "%!PS-Adobe-2.0\n%Produced by x\n", "%!PS-Adobe-2.0\n%Produced by x\n"},
        {"resource and rights",
         "x\n%%BeginResource: procset xpdf 3.00 0\n%%Copyright: Copyright 1996-2011 Glyph & Cog, LLC\n"
         "/xpdf 75 dict def xpdf begin\n",
         "x\n%%BeginResource: procset w593 1.00 0\n%%Copyright:                \n/w593 75 dict def w593 begin\n"},
        {"rights elsewhere", "x\n%%Copyright: keep\n", "x\n%%Copyright: keep\n"},
        {"dictionary lines match exactly",
         "x\nxpdf begin\nxpdf begin \n xpdf begin\nxpdf end begin dup begin\nbegin xpdf begin\n",
         "x\nw593 begin\nxpdf begin \n xpdf begin\nw593 end begin dup begin\nbegin w593 begin\n"},
        {"carriage returns", "%!PS-Adobe-3.0\r\n%Produced by x\r\nxpdf begin\r\nplain\r\nlast\r",
         "%!PS-Adobe-3.0\n%Version: 1.00\nw593 begin\nplain\nlast\r"},
        {"a NUL ends a line", std::string("x\nab") + '\0' + "cd\nxpdf begin\n", "x\nab\nw593 begin\n"},
        // 96 characters before the line feed are examined, 97 pass as they are.
        {"longest examined line", "x\n" + a95 + "\r\nxpdf begin\n", "x\n" + a95 + "\nw593 begin\n"},
        {"overlong line", "x\n" + a96 + "\r\nxpdf begin\n", "x\n" + a96 + "\r\nw593 begin\n"},
        {"overlong line with a NUL", "x\nb" + std::string(1, '\0') + a96 + "\n",
         "x\nb" + std::string(1, '\0') + a96 + "\n"},
        {"overlong first line", std::string(120, '%') + "\n%Produced by x\n",
         std::string(120, '%') + "\n%Produced by x\n"},
        {"lines beyond a block", "x\n" + big + "\nxpdf begin\n" + tail, "x\n" + big + "\nw593 begin\n" + tail},
        {"last line without its end", "x\nxpdf begin", "x\nxpdf begin"},
        {"nothing", "", ""},
    };
    for (auto &c : cases) {
        // Pieces of 1, 7 and 97 bytes make lines and the 96-character limit straddle piece
        // boundaries; 97 is one past that limit.
        for (size_t piece : {0, 1, 7, 97}) {
            // Byte-at-a-time is skipped only for inputs over 100000 bytes, which the
            // lines-beyond-a-block case alone reaches.
            if (piece == 1 && c.input.size() > 100000)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            // Starts true so the check below shows that filtered() set it to false.
            bool failed = true;
            EXPECT_EQ(filtered(c.input, piece, &failed), c.expected);
            EXPECT_FALSE(failed);
        }
    }
}

// Lets at most g_budget bytes through over all calls, then writes nothing and returns fewer bytes
// than asked.
size_t g_budget = 0;
size_t shortWrite(const void *bytes, size_t count, FILE *stream)
{
    size_t n = std::min(count, g_budget);
    g_budget -= n;
    return fwrite(bytes, 1, n, stream);
}

// A write that falls short is remembered, also when it was the last one.
TEST(PsLineFilter, ShortWriteIsRemembered)
{
    const std::string input = "%!PS-Adobe-3.0\n%Produced by x\n" + std::string(150000, 'q') + "\nxpdf begin\n";
    // The rewritten lines keep their lengths here, so the output is as long as the input and a
    // budget of input.size() - 5 leaves the shortfall in the final write.
    for (size_t budget : {size_t(0), size_t(10), size_t(70000), input.size() - 5}) {
        SCOPED_TRACE(budget);
        g_budget = budget;
        // The hook is cleared after each filtered() call so that later writes are unaffected.
        pdfw_set_file_write_hook(shortWrite);
        bool failed = false;
        filtered(input, 1000, &failed);
        pdfw_set_file_write_hook(nullptr);
        EXPECT_TRUE(failed);
    }
}

}  // namespace
