// Text operators: exact bytes of every operator with its "written only when
// changed" rules (also across save levels), text objects, decorations,
// positions after save/restore, string widths against the Adobe metrics
// files, the text-state parameters, and text pages checked by Poppler.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "font_test_util.h"
#include "pdfw_document.h"
#include "pdfw_fonts.h"
#include "pdfw_graphics.h"
#include "pdfw_params.h"
#include "pdfw_textops.h"
#include "report_log.h"
#include "test_util.h"

namespace {

// A document with one open page whose content stream is uncompressed and the
// fonts Times-Roman (0), Helvetica (1) and STSong-Light in UniGB-UCS2-H (2);
// run() returns exactly the bytes that a sequence of calls adds.
class Page {
public:
    Page()
    {
        // The context is created, attached to the report log and given an output with an empty
        // file name before any font is looked up. The three lookups run in this order, and the
        // cases pass handles 0, 1 and 2 directly, relying on it.
        ctx = pdfw_create();
        log.attach(ctx);
        pdfw_open_file(ctx, "");
        // With compression off, the page's content bytes appear in the output exactly as written,
        // which is what run() compares.
        ctx->compression = 0;
        times = pdfw_findfont(ctx, "Times-Roman", "host", 0);
        helvetica = pdfw_findfont(ctx, "Helvetica", "host", 0);
        song = pdfw_findfont(ctx, "STSong-Light", "UniGB-UCS2-H", 0);
        // Every case gets a US Letter page of 612 by 792 points, already open.
        pdfw_begin_page(ctx, 612, 792, 0);
        // Reports raised while setting up are dropped, so each case sees only its own.
        log.clear();
    }
    ~Page()
    {
        if (ctx)
            pdfw_delete(ctx);
    }
    // Copying is forbidden, since both copies would delete the same context.
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;

    // Takes the output length before the calls and returns only the bytes past it. With 100 bytes
    // pending and 130 afterwards it returns the 30 new ones; if the output did not grow it returns
    // an empty string. The log is cleared first, so log.kinds() afterwards holds just the reports
    // of these calls.
    std::string run(const std::function<void(pdfw_context *)> &calls)
    {
        size_t before = pending();
        log.clear();
        calls(ctx);
        size_t count = 0;
        const unsigned char *data = pdfw_output_data(ctx, &count);
        return count > before ? std::string(reinterpret_cast<const char *>(data) + before, count - before) : "";
    }
    // The tag is part of every font resource name, so expected strings write it as "@" and
    // with_tag fills it in.
    std::string tag() const { return ctx->resource_tag; }
    // Reads the text state of the current save level, so after pdfw_save it shows the inner
    // level's values.
    const pdfw_text_state &text_state() const { return ctx->tstate[ctx->save_level]; }

    pdfw_context *ctx = nullptr;
    testutil::ReportLog log;
    int times = -1, helvetica = -1, song = -1;

private:
    // Only the length is wanted; the data pointer is discarded.
    size_t pending()
    {
        size_t count = 0;
        pdfw_output_data(ctx, &count);
        return count;
    }
};

// Replaces every "@" with the document's resource tag.
std::string with_tag(const std::string &text, const std::string &tag)
{
    // A plain character-by-character copy: text without "@" comes back unchanged, and each "@"
    // becomes the whole tag.
    std::string out;
    for (char c : text)
        out += c == '@' ? tag : std::string(1, c);
    return out;
}

// One row of the OperatorBytes table: a name for failure messages, the calls to make on a fresh
// page, the exact bytes they must add, and the report kinds they must raise.
struct OperatorCase {
    const char *name;
    std::function<void(pdfw_context *)> calls;
    const char *want;  // "@" stands for the resource tag; fonts: Times-Roman 0, Helvetica 1, CID 2
    std::vector<int> kinds;  // reports, in order (0 = wrong scope)
};

// A quiet NaN, used to show that non-finite sizes, positions and spacings are refused and write
// nothing.
const float kNaN = nanf("");

// Times-Roman at size 12, the setting most cases start from; its leading of 12 shows up as "12
// TL".
void times12(pdfw_context *c) { pdfw_set_font(c, 0, 12); }

}  // namespace

TEST(Text, OperatorBytes)
{
    // Each case runs on its own Page, so every expectation starts with no text object open and the
    // default text state.
    const OperatorCase cases[] = {
        // font and position open one text object, in the order of the calls
        {"font then position",
         [](pdfw_context *c) {
             // The font opens the text object with BT, and the position follows inside it as a
             // full Tm matrix.
             times12(c);
             pdfw_set_text_pos(c, 72, 700);
         },
         "BT /F@0 12 Tf 1 0 0 1 72 700 Tm ",
         {}},
        {"position then font",
         [](pdfw_context *c) {
             pdfw_set_text_pos(c, 72, 700);
             times12(c);
         },
         "BT 1 0 0 1 72 700 Tm /F@0 12 Tf ",
         {}},
        {"first show carries the leading, the second only its string",
         [](pdfw_context *c) {
             // TL appears once, before the first string; the leading, 12 from the size, has not
             // changed by the second.
             times12(c);
             pdfw_set_text_pos(c, 72, 700);
             pdfw_show(c, "Hello");
             pdfw_show(c, "World");
         },
         "BT /F@0 12 Tf 1 0 0 1 72 700 Tm 12 TL (Hello)Tj (World)Tj ",
         {}},
        {"font 2 position keeps fractions",
         [](pdfw_context *c) {
             pdfw_set_font(c, 1, 10.5f);
             pdfw_set_text_pos(c, 0.25f, 1.5f);
         },
         "BT /F@1 10.5 Tf 1 0 0 1 0.25 1.5 Tm ",
         {}},
        {"show with a length",
         [](pdfw_context *c) {
             // Only the first 3 of the 6 bytes are shown.
             times12(c);
             pdfw_show_text(c, "abcdef", 3);
         },
         "BT /F@0 12 Tf 12 TL (abc)Tj ",
         {}},
        {"literal string escapes",
         [](pdfw_context *c) {
             times12(c);
             // Parentheses and the backslash are escaped, and carriage return and line feed become
             // \r and \n.
             pdfw_show(c, "a(b)\\c\r\n");
         },
         "BT /F@0 12 Tf 12 TL (a\\(b\\)\\\\c\\r\\n)Tj ",
         {}},
        {"bytes above 127 pass as they are",
         [](pdfw_context *c) {
             times12(c);
             pdfw_show(c,
                       "Gr\xF6\xDF"
                       "e");
         },
         "BT /F@0 12 Tf 12 TL (Gr\xF6\xDF"
         "e)Tj ",
         {}},
        // spacing: non-zero values wait for the next string
        {"word spacing waits for the string",
         [](pdfw_context *c) {
             // The word spacing is held back and written just before the string, after TL.
             times12(c);
             pdfw_set_word_spacing(c, 2);
             pdfw_show(c, "A B");
         },
         "BT /F@0 12 Tf 12 TL 2 Tw (A B)Tj ",
         {}},
        {"spacing zero: only TL",
         [](pdfw_context *c) {
             times12(c);
             pdfw_show(c, "x");
         },
         "BT /F@0 12 Tf 12 TL (x)Tj ",
         {}},
        {"both spacings",
         [](pdfw_context *c) {
             // With both pending, Tw comes before Tc, not in the order the setters were called.
             times12(c);
             pdfw_set_char_spacing(c, 0.5f);
             pdfw_set_word_spacing(c, 3);
             pdfw_show(c, "x");
         },
         "BT /F@0 12 Tf 12 TL 3 Tw 0.5 Tc (x)Tj ",
         {}},
        {"a change of spacing is written before the next string",
         [](pdfw_context *c) {
             // Changing the character spacing to 1 after the first string makes the second string
             // repeat 12 TL as well as write 1 Tc.
             times12(c);
             pdfw_show(c, "a");
             pdfw_set_char_spacing(c, 1);
             pdfw_show(c, "b");
         },
         "BT /F@0 12 Tf 12 TL (a)Tj 12 TL 1 Tc (b)Tj ",
         {}},
        {"character spacing back to 0 is written at once",
         [](pdfw_context *c) {
             // The 1 is never written; going back to 0 writes "0 Tc" at once and opens a text
             // object for it.
             times12(c);
             pdfw_set_char_spacing(c, 1);
             pdfw_set_char_spacing(c, 0);
         },
         "BT /F@0 12 Tf 0 Tc ",
         {}},
        {"word spacing 0 opens a text object", [](pdfw_context *c) { pdfw_set_word_spacing(c, 0); }, "BT 0 Tw ", {}},
        {"leading alone writes nothing", [](pdfw_context *c) { pdfw_set_leading(c, 20); }, "", {}},
        {"a new leading is written before the next string",
         [](pdfw_context *c) {
             // Setting the same leading of 14 twice writes TL only before "b"; "c" goes out bare.
             times12(c);
             pdfw_show(c, "a");
             pdfw_set_leading(c, 14);
             pdfw_show(c, "b");
             pdfw_set_leading(c, 14);
             pdfw_show(c, "c");
         },
         "BT /F@0 12 Tf 12 TL (a)Tj 14 TL (b)Tj (c)Tj ",
         {}},
        {"a new size is a new leading",
         [](pdfw_context *c) {
             // Changing the size to 9 writes a new Tf at once and 9 TL before the next string.
             times12(c);
             pdfw_show(c, "a");
             pdfw_set_font(c, 0, 9);
             pdfw_show(c, "b");
         },
         "BT /F@0 12 Tf 12 TL (a)Tj /F@0 9 Tf 9 TL (b)Tj ",
         {}},
        // operators written when their value changes
        {"horizontal scaling",
         [](pdfw_context *c) {
             // The second identical call writes nothing, so only one Tz appears.
             pdfw_set_horiz_scaling(c, 90);
             pdfw_set_horiz_scaling(c, 90);
         },
         "BT 90 Tz ",
         {}},
        {"horizontal scaling 100 is the default", [](pdfw_context *c) { pdfw_set_horiz_scaling(c, 100); }, "", {}},
        {"horizontal scaling 0 is reported and written",
         [](pdfw_context *c) { pdfw_set_horiz_scaling(c, 0); },
         "BT 0 Tz ",
         {9}},
        {"rise",
         [](pdfw_context *c) {
             // Rise 3 twice writes one Ts; the change to -2.5 writes a second.
             pdfw_set_text_rise(c, 3);
             pdfw_set_text_rise(c, 3);
             pdfw_set_text_rise(c, -2.5f);
         },
         "BT 3 Ts -2.5 Ts ",
         {}},
        {"rise 0 is the default", [](pdfw_context *c) { pdfw_set_text_rise(c, 0); }, "", {}},
        {"rendering",
         [](pdfw_context *c) {
             pdfw_set_text_rendering(c, 1);
             pdfw_set_text_rendering(c, 1);
         },
         "BT 1 Tr ",
         {}},
        {"rendering outside 0..7",
         [](pdfw_context *c) {
             // Both values are refused with a report each and no bytes.
             pdfw_set_text_rendering(c, 8);
             pdfw_set_text_rendering(c, -1);
         },
         "",
         {11, 11}},
        {"a clipping mode ends the text object after each string",
         [](pdfw_context *c) {
             // Mode 7 makes each string close its text object with ET. The next string reopens it
             // with a Tm at the advanced position, 10 + 722 × 0.012 = 18.664 after "A" in
             // Times-Roman at 12, and repeats TL.
             times12(c);
             pdfw_set_text_pos(c, 10, 20);
             pdfw_set_text_rendering(c, 7);
             pdfw_show(c, "A");
             pdfw_show(c, "B");
         },
         "BT /F@0 12 Tf 1 0 0 1 10 20 Tm 7 Tr 12 TL (A)Tj ET BT 1 0 0 1 18.664 20 Tm 12 TL (B)Tj ET ",
         {}},
        // save levels: each level compares with its own values
        {"rise across q/Q",
         [](pdfw_context *c) {
             // q and Q each close the text object first. Inside q the rise 3 is already that
             // level's value, so only 5 is written. After Q the outer level holds 3 again, so 3 is
             // silent and 5 is written.
             pdfw_set_text_rise(c, 3);
             pdfw_save(c);
             pdfw_set_text_rise(c, 3);
             pdfw_set_text_rise(c, 5);
             pdfw_restore(c);
             pdfw_set_text_rise(c, 3);
             pdfw_set_text_rise(c, 5);
         },
         "BT 3 Ts ET q BT 5 Ts ET Q BT 5 Ts ",
         {}},
        {"rendering and scaling across q/Q",
         [](pdfw_context *c) {
             // Values set inside q vanish with Q: at the outer level 0 and 100 are the defaults
             // and write nothing, while 2 differs again and is written.
             pdfw_save(c);
             pdfw_set_text_rendering(c, 2);
             pdfw_set_horiz_scaling(c, 50);
             pdfw_restore(c);
             pdfw_set_text_rendering(c, 0);
             pdfw_set_horiz_scaling(c, 100);
             pdfw_set_text_rendering(c, 2);
         },
         "q BT 2 Tr 50 Tz ET Q BT 2 Tr ",
         {}},
        {"leading and spacing again after q/Q",
         [](pdfw_context *c) {
             // After q/Q the new text object starts with a Tm at the advanced position, 444 ×
             // 0.012 = 5.328 for "a". TL and Tw are written again, though their values did not
             // change.
             times12(c);
             pdfw_set_word_spacing(c, 1);
             pdfw_show(c, "a");
             pdfw_save(c);
             pdfw_restore(c);
             pdfw_show(c, "b");
         },
         "BT /F@0 12 Tf 12 TL 1 Tw (a)Tj ET q Q BT 1 0 0 1 5.328 0 Tm 12 TL 1 Tw (b)Tj ",
         {}},
        {"a font set inside q is gone after Q",
         [](pdfw_context *c) {
             // The font exists only at the inner level, so after Q the show is refused with a
             // report and nothing is written.
             pdfw_save(c);
             times12(c);
             pdfw_restore(c);
             pdfw_show(c, "x");
         },
         "q BT /F@0 12 Tf ET Q ",
         {3}},
        // next lines
        {"continue inside a text object",
         [](pdfw_context *c) {
             // Inside an open text object the next line uses the ' operator, followed by a line
             // feed.
             times12(c);
             pdfw_set_text_pos(c, 72, 700);
             pdfw_show(c, "one");
             pdfw_continue_text(c, "two");
         },
         "BT /F@0 12 Tf 1 0 0 1 72 700 Tm 12 TL (one)Tj (two)'\n",
         {}},
        {"continue with an empty text",
         [](pdfw_context *c) {
             // An empty string and a null pointer both still move to the next line, each writing
             // ()'.
             times12(c);
             pdfw_set_text_pos(c, 72, 700);
             pdfw_continue_text(c, "");
             pdfw_continue_text(c, nullptr);
         },
         "BT /F@0 12 Tf 1 0 0 1 72 700 Tm 12 TL ()'\n()'\n",
         {}},
        {"continue with a length",
         [](pdfw_context *c) {
             times12(c);
             pdfw_set_text_pos(c, 72, 700);
             pdfw_continue_text_len(c, "abc", 2);
         },
         "BT /F@0 12 Tf 1 0 0 1 72 700 Tm 12 TL (ab)'\n",
         {}},
        {"continue outside a text object writes the position",
         [](pdfw_context *c) {
             // Outside a text object the next line is written as a Tm at the line start, moved
             // down by the leading (700 - 12 = 688), and the string goes out with Tj.
             times12(c);
             pdfw_set_text_pos(c, 72, 700);
             pdfw_save(c);
             pdfw_restore(c);
             pdfw_continue_text(c, "two");
         },
         "BT /F@0 12 Tf 1 0 0 1 72 700 Tm ET q Q BT 1 0 0 1 72 688 Tm 12 TL (two)Tj ",
         {}},
        // faults
        {"show without a font",
         [](pdfw_context *c) {
             // Without a font neither call writes anything; each raises a report.
             pdfw_show(c, "x");
             pdfw_continue_text(c, "y");
         },
         "",
         {3, 3}},
        {"font outside the table",
         [](pdfw_context *c) {
             // Handle 3 is past the three fonts found by the fixture, and -1 is below zero; both
             // are refused.
             pdfw_set_font(c, 3, 12);
             pdfw_set_font(c, -1, 12);
         },
         "",
         {9, 9}},
        {"font size 0 is reported and used", [](pdfw_context *c) { pdfw_set_font(c, 0, 0); }, "BT /F@0 0 Tf ", {9}},
        {"size NaN refused", [](pdfw_context *c) { pdfw_set_font(c, 0, kNaN); }, "", {9}},
        {"position NaN refused", [](pdfw_context *c) { pdfw_set_text_pos(c, kNaN, 0); }, "", {9}},
        {"spacing NaN refused",
         [](pdfw_context *c) {
             pdfw_set_char_spacing(c, kNaN);
             pdfw_set_word_spacing(c, INFINITY);
         },
         "",
         {9, 9}},
        {"null and empty texts show nothing",
         [](pdfw_context *c) {
             // A null or an empty string writes neither TL nor Tj; only the font's bytes remain.
             times12(c);
             pdfw_show(c, nullptr);
             pdfw_show(c, "");
         },
         "BT /F@0 12 Tf ",
         {}},
        {"negative length refused",
         [](pdfw_context *c) {
             times12(c);
             pdfw_show_text(c, "abc", -1);
         },
         "BT /F@0 12 Tf ",
         {9}},
        {"text inside a path is refused",
         [](pdfw_context *c) {
             // The text object is closed with ET before the m. Once the path is begun, the show,
             // the font and the rise are each refused with a report, and the path goes on.
             times12(c);
             pdfw_move_to(c, 1, 1);
             pdfw_show(c, "x");
             pdfw_set_font(c, 0, 8);
             pdfw_set_text_rise(c, 2);
             pdfw_line_to(c, 2, 2);
             pdfw_stroke(c);
         },
         "BT /F@0 12 Tf ET 1 1 m 2 2 l S ",
         {3, 3, 3}},
        // a CID font: written, measured as 0
        {"CID font",
         [](pdfw_context *c) {
             // Font 2 gets Tf and Tm like the others, and both strings go out as literal strings
             // with Tj.
             pdfw_set_font(c, 2, 10);
             pdfw_set_text_pos(c, 1, 2);
             pdfw_show_text(c, "\x4e\x2d\x65\x87", 4);
             pdfw_show(c, "A");
         },
         "BT /F@2 10 Tf 1 0 0 1 1 2 Tm 10 TL (N-e\x87)Tj (A)Tj ",
         {}},
    };
    // The case name is attached to every failure, so a broken row can be found in the table.
    for (const auto &c : cases) {
        Page page;
        std::string got = page.run(c.calls);
        EXPECT_EQ(got, with_tag(c.want, page.tag())) << c.name;
        // Report kinds are compared as a whole vector, so their count and order both matter.
        EXPECT_EQ(page.log.kinds(), c.kinds) << c.name;
    }
}

TEST(Text, PositionFollowsTheStrings)
{
    Page page;
    page.run([](pdfw_context *c) {
        times12(c);
        pdfw_set_text_pos(c, 72, 700);
        pdfw_show(c, "AB");
    });
    // Times-Roman A 722 and B 667 at size 12.
    EXPECT_FLOAT_EQ(page.text_state().matrix[4], 72 + (722 + 667) * 0.012f);
    // Showing moves only x, to 72 + 1389 × 0.012 = 88.668; y stays at 700.
    EXPECT_FLOAT_EQ(page.text_state().matrix[5], 700);
    // An empty next line returns x to the line start, 72, and lowers y by the leading: 700 - 12 =
    // 688.
    page.run([](pdfw_context *c) { pdfw_continue_text(c, ""); });
    EXPECT_FLOAT_EQ(page.text_state().matrix[4], 72);
    EXPECT_FLOAT_EQ(page.text_state().matrix[5], 688);
    // Without a font the line still moves down; nothing is shown.
    Page bare;
    bare.run([](pdfw_context *c) {
        pdfw_set_text_pos(c, 10, 100);
        pdfw_set_leading(c, 15);
        pdfw_continue_text(c, "x");
    });
    // With leading 15 the line moves from 100 to 85, while the show is refused with one report.
    EXPECT_FLOAT_EQ(bare.text_state().matrix[5], 85);
    EXPECT_EQ(bare.log.kinds(), std::vector<int> {3});
}

TEST(Text, NextLineAfterTheTextObjectWasReopened)
{
    // The second text object begins where "Hello" ended: the reader's line
    // starts there, so the next line sets its position with Tm instead of "'".
    Page page;
    // After q/Q the string "C" starts at 100 + 16.668 = 116.668. The first next line then writes
    // Tm at (100, 688) with Tj, and only the line after it can use '.
    std::string got = page.run([](pdfw_context *c) {
        times12(c);
        pdfw_set_text_pos(c, 100, 700);
        pdfw_show(c, "AB");
        pdfw_save(c);
        pdfw_restore(c);
        pdfw_show(c, "C");
        pdfw_continue_text(c, "next");
        pdfw_continue_text(c, "last");
    });
    EXPECT_EQ(got,
              with_tag("BT /F@0 12 Tf 1 0 0 1 100 700 Tm 12 TL (AB)Tj ET q Q BT 1 0 0 1 116.668 700 Tm 12 TL "
                       "(C)Tj 1 0 0 1 100 688 Tm (next)Tj (last)'\n",
                       page.tag()));

    // A text object opened by the font (no matrix) after the position moved
    // away from the origin gets the matrix with its first string.
    Page again;
    // The position's text object is closed by q/Q. The font then opens a new one without a matrix,
    // and the first string writes Tm at (50, 60) after Tf.
    got = again.run([](pdfw_context *c) {
        pdfw_set_text_pos(c, 50, 60);
        pdfw_save(c);
        pdfw_restore(c);
        times12(c);
        pdfw_show(c, "x");
    });
    EXPECT_EQ(got, with_tag("BT 1 0 0 1 50 60 Tm ET q Q BT /F@0 12 Tf 1 0 0 1 50 60 Tm 12 TL (x)Tj ", again.tag()));
}

TEST(Text, Decorations)
{
    // The three flags go to pdfw_set_text_decorations, and want is the exact output for them.
    struct Case {
        const char *name;
        int under, over, through;
        const char *want;
    };
    // Helvetica at 10: A and B 667 each (width 13.34); underline position
    // -100 and thickness 50 (line 0.5, offset -1); ascent 718.
    const Case cases[] = {
        {"underline", 1, 0, 0,
         "BT /F@1 10 Tf 1 0 0 1 100 700 Tm ET q 0.5 w 100 699 m 113.34 699 l S Q BT 1 0 0 1 100 700 Tm 10 TL (AB)Tj "},
        {"overline", 0, 1, 0,
         "BT /F@1 10 Tf 1 0 0 1 100 700 Tm ET q 0.5 w 100 708.18 m 113.34 708.18 l S Q BT 1 0 0 1 100 700 Tm 10 TL "
         "(AB)Tj "},
        {"strikeout", 0, 0, 1,
         "BT /F@1 10 Tf 1 0 0 1 100 700 Tm ET q 0.5 w 100 702.59 m 113.34 702.59 l S Q BT 1 0 0 1 100 700 Tm 10 TL "
         "(AB)Tj "},
        {"all three, in order", 1, 1, 1,
         "BT /F@1 10 Tf 1 0 0 1 100 700 Tm ET q 0.5 w 100 699 m 113.34 699 l S Q q 0.5 w 100 708.18 m 113.34 708.18 l "
         "S Q "
         "q 0.5 w 100 702.59 m 113.34 702.59 l S Q BT 1 0 0 1 100 700 Tm 10 TL (AB)Tj "},
    };
    // Each decoration closes the text object and draws its line in its own q/Q. The text object is
    // then reopened at the string's start, with Tm, before the string is shown. The underline lies
    // at 700 - 100 × 10/1000 = 699, is 50 × 10/1000 = 0.5 wide, and runs to 100 + 13.34 = 113.34.
    for (const auto &c : cases) {
        Page page;
        std::string got = page.run([&](pdfw_context *ctx) {
            pdfw_set_font(ctx, 1, 10);
            pdfw_set_text_pos(ctx, 100, 700);
            pdfw_set_text_decorations(ctx, c.under, c.over, c.through);
            pdfw_show(ctx, "AB");
        });
        EXPECT_EQ(got, with_tag(c.want, page.tag())) << c.name;
        // No decoration case raises a report.
        EXPECT_TRUE(page.log.kinds().empty()) << c.name;
    }

    // A rise and a scaling move and widen the line; the line style of the
    // page is untouched afterwards.
    Page page;
    // The scaling of 200 doubles the line's length to 2 × 13.34 = 26.68, so it ends at 126.68.
    std::string got = page.run([](pdfw_context *ctx) {
        pdfw_set_font(ctx, 1, 10);
        pdfw_set_text_pos(ctx, 100, 700);
        pdfw_set_text_rise(ctx, 2);
        pdfw_set_horiz_scaling(ctx, 200);
        pdfw_set_text_decorations(ctx, 1, 0, 0);
        pdfw_show(ctx, "AB");
        pdfw_set_line_width(ctx, 1);
    });
    EXPECT_EQ(got,
              with_tag("BT /F@1 10 Tf 1 0 0 1 100 700 Tm 2 Ts 200 Tz ET q 100 702 m 126.68 702 l S Q BT 1 0 0 1 "
                       "100 700 Tm 10 TL (AB)Tj ",
                       page.tag()));

    // A CID font and an empty width draw nothing.
    Page cid;
    // Font 2 is a CID font, measured as 0 wide, so no line is drawn and only the string is
    // written.
    got = cid.run([](pdfw_context *ctx) {
        pdfw_set_font(ctx, 2, 10);
        pdfw_set_text_decorations(ctx, 1, 1, 1);
        pdfw_show(ctx, "AB");
    });
    EXPECT_EQ(got, with_tag("BT /F@2 10 Tf 10 TL (AB)Tj ", cid.tag()));

    // At the deepest save level no decoration is drawn (it could not be undone).
    Page deep;
    // Saving PDFW_SAVE_LEVELS - 1 times reaches the last level. The check is that no line width
    // appears while the string is still shown.
    got = deep.run([](pdfw_context *ctx) {
        pdfw_set_font(ctx, 1, 10);
        for (int i = 0; i < PDFW_SAVE_LEVELS - 1; ++i)
            pdfw_save(ctx);
        pdfw_set_text_decorations(ctx, 1, 0, 0);
        pdfw_show(ctx, "AB");
    });
    EXPECT_EQ(got.find(" w "), std::string::npos) << got;
    EXPECT_NE(got.find("(AB)Tj "), std::string::npos) << got;
}

TEST(Text, StringWidthsAgainstAfmFiles)
{
    const char *fonts[] = {"Helvetica",        "Times-Roman",       "Courier-Bold",
                           "Times-BoldItalic", "Helvetica-Oblique", "Helvetica-Bold"};
    const std::string texts[] = {"Hello, World",
                                 "Gr\xF6\xDF"
                                 "e caf\xE9",
                                 "A B", "it's `quoted'", "  "};
    struct Setting {
        float size, char_spacing, word_spacing, scaling;
    };
    // The settings include fractional sizes, a negative character spacing, and scalings both below
    // and above 100.
    const Setting settings[] = {
        {10, 0, 0, 100}, {12.5f, 0, 0, 100}, {9, 0.5f, 2, 100}, {24, -0.25f, 0, 80}, {7, 1, 3, 150}};
    // One page serves every font. The spacing and scaling are set through the context, and the
    // expected widths include them, so the width functions must read them from the current text
    // state.
    Page page;
    for (const char *name : fonts) {
        // A metrics file that cannot be read stops the checks for that font.
        fonttest::Afm afm = fonttest::read_afm(fonttest::afm_dir() + name + ".afm");
        ASSERT_TRUE(afm.ok) << name;
        int handle = pdfw_findfont(page.ctx, name, "host", 0);
        ASSERT_GE(handle, 0) << name;
        for (const Setting &s : settings) {
            page.run([&](pdfw_context *c) {
                pdfw_set_char_spacing(c, s.char_spacing);
                pdfw_set_word_spacing(c, s.word_spacing);
                pdfw_set_horiz_scaling(c, s.scaling);
            });
            for (const std::string &text : texts) {
                // Per byte, the expected width adds the width in units times size/1000, the
                // character spacing, and the word spacing when the byte is a space. The sum is
                // then multiplied by scaling/100; the text of two spaces counts the word spacing
                // twice.
                double expected = 0;
                for (unsigned char b : text) {
                    int w = afm.winansi_width(b);
                    // A negative width from the metrics reader for any byte of the texts stops the
                    // test for this font.
                    ASSERT_GE(w, 0) << name << " code " << int(b);
                    expected += w * s.size / 1000.0 + s.char_spacing + (b == ' ' ? s.word_spacing : 0);
                }
                expected *= s.scaling / 100.0;
                float got = pdfw_string_width(page.ctx, text.c_str(), handle, s.size);
                EXPECT_NEAR(got, expected, 1e-3) << name << " '" << text << "' size " << s.size;
                // Appending "tail" and passing the original length checks that the length, not the
                // terminator, ends the measurement.
                float got_len = pdfw_string_width_len(page.ctx, (text + "tail").c_str(), static_cast<int>(text.size()),
                                                      handle, s.size);
                EXPECT_NEAR(got_len, expected, 1e-3) << name << " '" << text << "' with a length";
            }
        }
    }
    // None of the settings or widths raises a report.
    EXPECT_TRUE(page.log.kinds().empty());
}

TEST(Text, StringWidthCases)
{
    Page page;
    // Times-Roman A 722, space 250, B 667, size 10, word spacing 1.
    page.run([](pdfw_context *c) { pdfw_set_word_spacing(c, 1); });
    // (722 + 250 + 667) × 0.01 = 16.39, plus 1 of word spacing for the one space, gives 17.39.
    EXPECT_NEAR(pdfw_string_width(page.ctx, "A B", page.times, 10), 17.39f, 1e-4);
    page.log.clear();
    // Null and empty text measure 0 without a report, unlike the bad handles and size below.
    EXPECT_EQ(pdfw_string_width(page.ctx, nullptr, page.times, 10), 0.0f);
    EXPECT_EQ(pdfw_string_width(page.ctx, "", page.times, 10), 0.0f);
    EXPECT_TRUE(page.log.kinds().empty());
    // Handle 7 is outside the table and -1 is negative; each gives 0 and a report.
    EXPECT_EQ(pdfw_string_width(page.ctx, "abc", 7, 10), 0.0f);
    EXPECT_EQ(pdfw_string_width(page.ctx, "abc", -1, 10), 0.0f);
    EXPECT_EQ(page.log.kinds(), (std::vector<int> {9, 9}));
    page.log.clear();
    // Size 0 measures 0 and is reported.
    EXPECT_EQ(pdfw_string_width(page.ctx, "abc", page.times, 0), 0.0f);
    EXPECT_EQ(page.log.kinds(), std::vector<int> {9});
    page.log.clear();
    // A CID font measures 0; so do a negative length and a null context.
    EXPECT_EQ(pdfw_string_width(page.ctx, "\x4e\x2d", page.song, 10), 0.0f);
    EXPECT_EQ(pdfw_string_width_len(page.ctx, "abc", -2, page.times, 10), 0.0f);
    EXPECT_EQ(pdfw_string_width(nullptr, "abc", 0, 10), 0.0f);

    // In document scope as well (no report).
    pdfw_end_page(page.ctx);
    page.log.clear();
    EXPECT_NEAR(pdfw_string_width(page.ctx, "A", page.times, 10), 7.22f, 1e-4);
    EXPECT_TRUE(page.log.kinds().empty());
}

TEST(Text, StateResetsAtPageStartAndEnd)
{
    Page page;
    page.run([](pdfw_context *c) {
        times12(c);
        pdfw_set_text_pos(c, 10, 20);
        pdfw_set_text_rise(c, 4);
        pdfw_set_text_rendering(c, 3);
        pdfw_set_horiz_scaling(c, 50);
        pdfw_set_text_decorations(c, 1, 1, 1);
    });
    pdfw_end_page(page.ctx);
    pdfw_begin_page(page.ctx, 612, 792, 0);
    const pdfw_text_state &t = page.text_state();
    // The defaults after a new page are: no font (-1), size 0, rise 0, mode 0, a scaling stored as
    // the factor 1.0 rather than the percentage 100, x at 0 and no decoration.
    EXPECT_EQ(t.font, -1);
    EXPECT_EQ(t.font_size, 0.0f);
    EXPECT_EQ(t.rise, 0.0f);
    EXPECT_EQ(t.rendering, 0);
    EXPECT_EQ(t.horiz_scaling, 1.0f);
    EXPECT_EQ(t.matrix[4], 0.0f);
    EXPECT_EQ(page.ctx->underline + page.ctx->overline + page.ctx->strikeout, 0);
    // The reader starts the page afresh as well: the same values are written again.
    std::string got = page.run([](pdfw_context *c) {
        // Rise 4 was the value before the page ended, yet it is written again, because the
        // comparison starts from the reset state.
        times12(c);
        pdfw_set_text_rise(c, 4);
    });
    EXPECT_EQ(got, with_tag("BT /F@0 12 Tf 4 Ts ", page.tag()));

    // A fresh document starts with no font selected.
    pdfw_context *ctx = pdfw_new_document("", 14);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->tstate[0].font, -1);
    pdfw_delete(ctx);
}

TEST(Text, DocumentScopeStoresOnly)
{
    Page page;
    // Ending the page puts the context in document scope.
    pdfw_end_page(page.ctx);
    // The three setters store their values in the text state, without writing anything or raising
    // a report.
    std::string got = page.run([](pdfw_context *c) {
        pdfw_set_char_spacing(c, 2);
        pdfw_set_horiz_scaling(c, 80);
        pdfw_set_text_rise(c, 1);
    });
    EXPECT_EQ(got, "");
    EXPECT_TRUE(page.log.kinds().empty());
    EXPECT_EQ(page.text_state().char_spacing, 2.0f);
    // The scaling of 80 is stored as the factor 0.8.
    EXPECT_FLOAT_EQ(page.text_state().horiz_scaling, 0.8f);
    EXPECT_EQ(page.text_state().rise, 1.0f);
    // Font and show are refused in this scope with a report of kind 0 each.
    got = page.run([](pdfw_context *c) {
        pdfw_set_font(c, 0, 12);
        pdfw_show(c, "x");
    });
    EXPECT_EQ(got, "");  // scope reported; nothing lands between the file's objects
    EXPECT_EQ(page.log.kinds(), (std::vector<int> {0, 0}));
}

TEST(Text, Parameters)
{
    Page page;
    page.run([](pdfw_context *c) {
        times12(c);
        pdfw_set_text_pos(c, 30, 40);
        pdfw_set_value(c, "leading", 14);
        pdfw_set_value(c, "textrise", 2);
        pdfw_set_value(c, "horizscaling", 80);
        pdfw_set_value(c, "charspacing", 0.5f);
        pdfw_set_value(c, "wordspacing", 1.5f);
        pdfw_set_value(c, "textrendering", 2.7f);
    });
    EXPECT_TRUE(page.log.kinds().empty());
    // textx and texty read back the position set by pdfw_set_text_pos.
    EXPECT_EQ(pdfw_get_value(page.ctx, "textx", 0), 30.0f);
    EXPECT_EQ(pdfw_get_value(page.ctx, "texty", 0), 40.0f);
    EXPECT_EQ(pdfw_get_value(page.ctx, "leading", 0), 14.0f);
    EXPECT_EQ(pdfw_get_value(page.ctx, "textrise", 0), 2.0f);
    EXPECT_FLOAT_EQ(pdfw_get_value(page.ctx, "horizscaling", 0), 80.0f);
    EXPECT_EQ(pdfw_get_value(page.ctx, "charspacing", 0), 0.5f);
    EXPECT_EQ(pdfw_get_value(page.ctx, "wordspacing", 0), 1.5f);
    // The rendering of 2.7 reads back as 2: the fractional part is dropped.
    EXPECT_EQ(pdfw_get_value(page.ctx, "textrendering", 0), 2.0f);
    EXPECT_EQ(pdfw_get_value(page.ctx, "font", 0), 0.0f);
    EXPECT_EQ(pdfw_get_value(page.ctx, "fontsize", 0), 12.0f);
    EXPECT_TRUE(page.log.kinds().empty());
    // The show writes only the values that wait for a string: 14 TL, 1.5 Tw and 0.5 Tc, in that
    // order.
    std::string got = page.run([](pdfw_context *c) { pdfw_show(c, "x"); });
    EXPECT_EQ(got, "14 TL 1.5 Tw 0.5 Tc (x)Tj ");
    // 9 is not an accepted mode, so it is refused with report 11 and nothing is written.
    got = page.run([](pdfw_context *c) { pdfw_set_value(c, "textrendering", 9); });
    EXPECT_EQ(got, "");
    EXPECT_EQ(page.log.kinds(), std::vector<int> {11});
}

TEST(Text, ProcSetAndPoppler)
{
    testutil::TempDir dir;
    std::string path = dir.file("text.pdf");
    // The file is written to a temporary directory before the tools are looked for, so writing is
    // exercised even when the checks are skipped.
    pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
    ASSERT_NE(ctx, nullptr);
    int font = pdfw_findfont(ctx, "Helvetica", "host", 0);
    pdfw_begin_page(ctx, 612, 792, 0);
    pdfw_set_font(ctx, font, 14);
    pdfw_set_text_pos(ctx, 72, 700);
    pdfw_show(ctx, "First line");
    pdfw_continue_text(ctx, "Second line");
    pdfw_save(ctx);
    pdfw_restore(ctx);
    // This next line follows q/Q, so it goes out through Tm rather than '; pdftotext must still
    // place it at the left edge.
    pdfw_continue_text(ctx, "Third line");
    pdfw_set_text_decorations(ctx, 1, 0, 0);
    pdfw_continue_text(ctx, "Underlined");
    pdfw_end_page(ctx);
    pdfw_close(ctx);

    if (!testutil::have_tool("qpdf") || !testutil::have_tool("pdftotext"))
        GTEST_SKIP() << "qpdf or pdftotext not available";
    auto check = testutil::run("qpdf --check " + testutil::quote(path));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    auto text = testutil::run("pdftotext -layout " + testutil::quote(path) + " -");
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_NE(text.output.find("First line"), std::string::npos) << text.output;
    // Lines 14 points apart at the same left edge: pdftotext keeps their order.
    size_t a = text.output.find("Second line"), b = text.output.find("Third line"), u = text.output.find("Underlined");
    ASSERT_NE(a, std::string::npos) << text.output;
    ASSERT_NE(b, std::string::npos) << text.output;
    ASSERT_NE(u, std::string::npos) << text.output;
    // The find positions in the layout text give the order of the lines from top to bottom.
    EXPECT_LT(a, b);
    EXPECT_LT(b, u);
    auto bbox = testutil::run("pdftotext -bbox " + testutil::quote(path) + " -");
    // Every line begins at x = 72.
    for (const char *word : {"First", "Second", "Third", "Underlined"}) {
        // The bbox output is searched for ">word<" and then backwards for the nearest xMin="
        // before it; adding 6 skips those six characters to reach the number.
        size_t at = bbox.output.find(std::string(">") + word + "<");
        ASSERT_NE(at, std::string::npos) << word;
        size_t line = bbox.output.rfind("xMin=\"", at);
        ASSERT_NE(line, std::string::npos);
        double x = atof(bbox.output.c_str() + line + 6);
        EXPECT_NEAR(x, 72, 0.5) << word;
    }
    // pikepdf prints the page's ProcSet entries as strings, so the test can look for '/Text' among
    // them.
    auto resources = testutil::run_python("import pikepdf,sys\n"
                                          "p=pikepdf.open(sys.argv[1])\n"
                                          "print([str(n) for n in p.pages[0].Resources.ProcSet])\n",
                                          testutil::quote(path));
    EXPECT_NE(resources.output.find("'/Text'"), std::string::npos) << resources.output;
}

TEST(Text, DecorationsRendered)
{
    if (!testutil::have_tool("mutool"))
        GTEST_SKIP() << "mutool not available";
    // "Hello" in Helvetica 20 at (10, 30): width 45.56; the underline lies 2
    // points below the baseline with a width of 1 point, the strikeout 5.18
    // above it.  Drawn at 144 dpi (2 pixels a point) on a 200 x 60 page.
    testutil::TempDir dir;
    // Builds one page, with or without underline and strikeout, and renders it to gray pixels; the
    // two files differ only in the decoration flags.
    auto make = [&](const std::string &name, bool decorated) {
        std::string path = dir.file(name);
        pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
        int font = pdfw_findfont(ctx, "Helvetica", "host", 0);
        pdfw_begin_page(ctx, 200, 60, 0);
        pdfw_set_font(ctx, font, 20);
        pdfw_set_text_pos(ctx, 10, 30);
        if (decorated)
            pdfw_set_text_decorations(ctx, 1, 0, 1);
        pdfw_show(ctx, "Hello");
        pdfw_end_page(ctx);
        pdfw_close(ctx);
        return fonttest::render(path, dir, name, 144);
    };
    fonttest::Gray plain = make("plain.pdf", false), lined = make("lined.pdf", true);
    // At 144 dpi a point is 2 pixels, so the 200 × 60 page becomes 400 × 120.
    ASSERT_EQ(lined.width, 400);
    ASSERT_EQ(lined.height, 120);
    ASSERT_EQ(plain.width, 400);
    // Underline: page y 27.5 to 28.5, rows 63 and 64; x 10 to 55.56, columns 20 to 111.
    for (int row : {63, 64}) {
        // Row r covers page y from 60 - (r + 1)/2 to 60 - r/2, so rows 63 and 64 span 27.5 to
        // 28.5. Columns 21 to 109 lie inside the line's columns 20 to 111, away from its blurred
        // ends, and all 89 must be dark. The plain page and the margins beyond the line's ends
        // must have none.
        EXPECT_EQ(fonttest::dark_pixels(lined, 21, row, 110, row + 1), 110 - 21) << row;
        EXPECT_EQ(fonttest::dark_pixels(plain, 0, row, 400, row + 1), 0) << row;
        EXPECT_EQ(fonttest::dark_pixels(lined, 0, row, 19, row + 1), 0) << row;
        EXPECT_EQ(fonttest::dark_pixels(lined, 113, row, 400, row + 1), 0) << row;
    }
    // Strikeout at page y 35.18 (rows 48 and 49 hold most of it): between
    // the letters the line is drawn where the plain text leaves gaps.
    int crossing = fonttest::dark_pixels(lined, 21, 49, 110, 50),
        plain_row = fonttest::dark_pixels(plain, 21, 49, 110, 50);
    // Row 49 spans page y 35 to 35.5 and holds the strikeout, so the decorated page must show more
    // than 20 dark pixels there beyond the plain one.
    EXPECT_GT(crossing, plain_row + 20) << crossing << " " << plain_row;
}
