// Graphics state, paths and colour of a page's content stream: exact bytes of
// every operator with its edge cases, save levels, scopes, separations
// checked by outside readers, and a randomised model test rendered by mutool.

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdfw_content.h"
#include "pdfw_document.h"
#include "pdfw_graphics.h"
#include "report_log.h"
#include "test_util.h"

namespace {

// A document with one open page whose content stream is uncompressed; run()
// returns exactly the bytes that a sequence of calls adds to the stream.
class Page {
public:
    // Builds the fixture in a fixed order: a context, the report log attached to it, an output
    // file (an empty name unless a test passes one), then a 200 by 200 page. Compression is
    // switched off before the page begins, so the page's content bytes land in the output data as
    // plain text. That text is what run() slices and the tests compare.
    explicit Page(const std::string &file = "")
    {
        ctx = pdfw_create();
        log.attach(ctx);
        pdfw_open_file(ctx, file.c_str());
        ctx->compression = 0;
        pdfw_begin_page(ctx, 200, 200, 0);
        // Reports raised while opening the file and beginning the page are dropped here, so a
        // test's expected kinds list only what its own calls caused.
        log.clear();
    }
    ~Page()
    {
        // ctx is set by the constructor; the check only guards the deletion.
        if (ctx)
            pdfw_delete(ctx);
    }
    // Copying is removed because each Page deletes its context in the destructor, and two copies
    // would delete the same context twice.
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;

    // Returns only what the calls appended: it takes the output length first, runs the calls, and
    // returns the bytes from the old length to the new one. For example, with 120 bytes pending,
    // pdfw_save plus pdfw_restore grow the output to 124 and "q Q " comes back. The log is cleared
    // just before the calls, so log.kinds() afterwards holds only their reports.
    std::string run(const std::function<void(pdfw_context *)> &calls)
    {
        size_t before = pending();
        log.clear();
        calls(ctx);
        size_t count = 0;
        const unsigned char *data = pdfw_output_data(ctx, &count);
        // When the count did not grow, the result is the empty string, which is how refused calls
        // appear in the expected bytes.
        return count > before ? std::string(reinterpret_cast<const char *>(data) + before, count - before) : "";
    }
    // The tag is spliced into resource names such as /CS@0 and /P@0 by with_tag().
    std::string tag() const { return ctx->resource_tag; }

    pdfw_context *ctx = nullptr;
    testutil::ReportLog log;

private:
    // Asks the library only for the current output length; the data pointer is not needed here.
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
    // Built one character at a time, so every "@" gets the tag. With a tag "T", "/CS@0 cs 0.5 scn
    // " becomes "/CST0 cs 0.5 scn ".
    std::string out;
    for (char c : text)
        out += c == '@' ? tag : std::string(1, c);
    return out;
}

// Only the content state is switched and no BT is written, yet the cases show that leaving this
// state writes "ET" first.
void open_text_object(pdfw_context *ctx) { pdfw_set_content_state(ctx, PDFW_CONTENT_TEXT); }

// One row of the OperatorBytes table: a label for failure messages, the calls to run on a fresh
// page, the exact bytes expected and the report kinds expected.
struct OperatorCase {
    const char *name;
    std::function<void(pdfw_context *)> calls;
    const char *want;  // "@" stands for the resource tag
    std::vector<int> kinds;  // reports, in order (0 = wrong scope)
};

// Non-finite inputs for the cases that check refusal of NaN and infinite values.
const float kNaN = nanf("");
const float kInf = INFINITY;

}  // namespace

// Every case runs on its own new Page, so state recorded by one case, such as a line width or
// colour, never affects the next. Both the appended bytes and the order of report kinds must match
// exactly.
TEST(Graphics, OperatorBytes)
{
    // The rows follow one pattern. A value equal to the recorded one writes nothing; on a fresh
    // page the first call is compared with the page defaults. Transformations equal to the
    // identity write nothing, and out-of-range line style values are dropped without a report.
    // Save, cm and move_to end an open text object with "ET", while line styles and colours are
    // written inside it. Kind 9 comes both with refused input and with some values that are still
    // written, such as a zero scale and a spot tint of 1.5.
    const OperatorCase cases[] = {
        // save levels
        {"save", [](pdfw_context *c) { pdfw_save(c); }, "q ", {}},
        {"save restore", [](pdfw_context *c) { pdfw_save(c); pdfw_restore(c); }, "q Q ", {}},
        {"restore at level 0", [](pdfw_context *c) { pdfw_restore(c); }, "", {3}},
        {"save ends a text object", [](pdfw_context *c) { open_text_object(c); pdfw_save(c); }, "ET q ", {}},
        // transformations
        {"translate", [](pdfw_context *c) { pdfw_translate(c, 10, 20.5f); }, "1 0 0 1 10 20.5 cm ", {}},
        {"translate 0 0", [](pdfw_context *c) { pdfw_translate(c, 0, 0); }, "", {}},
        {"scale", [](pdfw_context *c) { pdfw_scale(c, 2, 3); }, "2 0 0 3 0 0 cm ", {}},
        {"scale 1 1", [](pdfw_context *c) { pdfw_scale(c, 1, 1); }, "", {}},
        {"scale by zero", [](pdfw_context *c) { pdfw_scale(c, 0, 2); }, "0 0 0 2 0 0 cm ", {9}},
        {"rotate 90", [](pdfw_context *c) { pdfw_rotate(c, 90); }, "0 1 -1 0 0 0 cm ", {}},
        {"rotate 30", [](pdfw_context *c) { pdfw_rotate(c, 30); }, "0.866 0.5 -0.5 0.866 0 0 cm ", {}},
        {"rotate -90", [](pdfw_context *c) { pdfw_rotate(c, -90); }, "0 -1 1 0 0 0 cm ", {}},
        {"rotate 180", [](pdfw_context *c) { pdfw_rotate(c, 180); }, "-1 0 0 -1 0 0 cm ", {}},
        {"rotate 0", [](pdfw_context *c) { pdfw_rotate(c, 0); }, "", {}},
        {"concat", [](pdfw_context *c) { const float m[6] = {1, 2, 3, 4, 5, 6}; pdfw_concat(c, m); },
         "1 2 3 4 5 6 cm ", {}},
        {"concat identity", [](pdfw_context *c) { const float m[6] = {1, 0, 0, 1, 0, 0}; pdfw_concat(c, m); }, "", {}},
        {"concat of NaN refused", [](pdfw_context *c) { const float m[6] = {1, 0, 0, 1, kNaN, 0}; pdfw_concat(c, m); },
         "", {9}},
        {"translate by infinity refused", [](pdfw_context *c) { pdfw_translate(c, kInf, 0); }, "", {9}},
        {"rotate NaN refused", [](pdfw_context *c) { pdfw_rotate(c, kNaN); }, "", {9}},
        {"identity keeps the text object open",
         [](pdfw_context *c) { open_text_object(c); pdfw_translate(c, 0, 0); pdfw_scale(c, 1, 1); pdfw_rotate(c, 0); },
         "", {}},
        {"cm ends the text object", [](pdfw_context *c) { open_text_object(c); pdfw_translate(c, 1, 1); },
         "ET 1 0 0 1 1 1 cm ", {}},
        // line style
        {"line width default", [](pdfw_context *c) { pdfw_set_line_width(c, 1.0f); }, "", {}},
        {"line width", [](pdfw_context *c) { pdfw_set_line_width(c, 2.5f); pdfw_set_line_width(c, 2.5f); }, "2.5 w ",
         {}},
        {"line width 0, negative, NaN, infinity",
         [](pdfw_context *c) { pdfw_set_line_width(c, 0); pdfw_set_line_width(c, -1); pdfw_set_line_width(c, kNaN);
                               // All four widths are dropped without a report, and nothing is
                               // written, because none of them is a usable width.
                               pdfw_set_line_width(c, kInf); },
         "", {}},
        {"line width in a text object", [](pdfw_context *c) { open_text_object(c); pdfw_set_line_width(c, 2); },
         "2 w ", {}},
        {"line cap", [](pdfw_context *c) { pdfw_set_line_cap(c, 1); pdfw_set_line_cap(c, 1); }, "1 J ", {}},
        {"line cap out of range", [](pdfw_context *c) { pdfw_set_line_cap(c, 3); pdfw_set_line_cap(c, -1); }, "", {}},
        {"line cap default", [](pdfw_context *c) { pdfw_set_line_cap(c, 0); }, "", {}},
        {"line join", [](pdfw_context *c) { pdfw_set_line_join(c, 2); pdfw_set_line_join(c, 0); }, "2 j 0 j ", {}},
        {"line join out of range", [](pdfw_context *c) { pdfw_set_line_join(c, 3); }, "", {}},
        {"miter limit", [](pdfw_context *c) { pdfw_set_miter_limit(c, 4); pdfw_set_miter_limit(c, 4); }, "4 M ", {}},
        {"miter limit default and below 1",
         [](pdfw_context *c) { pdfw_set_miter_limit(c, 10); pdfw_set_miter_limit(c, 0.5f); }, "", {}},
        {"flatness first time", [](pdfw_context *c) { pdfw_set_flat(c, 1); pdfw_set_flat(c, 1); }, "1 i ", {}},
        {"flatness bounds",
         [](pdfw_context *c) { pdfw_set_flat(c, 0); pdfw_set_flat(c, 100); pdfw_set_flat(c, 100.5f);
                               // Both ends, 0 and 100, are accepted and written; 100.5 and -0.1
                               // are dropped silently. A flatness of 1 on a fresh page is written,
                               // unlike a width of 1, as the first-time case shows.
                               pdfw_set_flat(c, -0.1f); },
         "0 i 100 i ", {}},
        {"dash off on a fresh page", [](pdfw_context *c) { pdfw_set_dash(c, 0, 0); }, "", {}},
        {"dash twice", [](pdfw_context *c) { pdfw_set_dash(c, 3, 3); pdfw_set_dash(c, 3, 3); },
         "[3 3] 0 d [3 3] 0 d ", {}},
        {"dash then solid", [](pdfw_context *c) { pdfw_set_dash(c, 2, 1.5f); pdfw_set_dash(c, 0, 0);
                                                  // Turning dashes off writes "[] 0 d" once and drops
                                                  // the repeat. The dash-twice case writes the same
                                                  // pattern both times, and dash off on a fresh page
                                                  // writes nothing.
                                                  pdfw_set_dash(c, 0, 0); },
         "[2 1.5] 0 d [] 0 d ", {}},
        {"dash negative", [](pdfw_context *c) { pdfw_set_dash(c, -1, 2); pdfw_set_dash(c, 2, -1); }, "", {}},
        {"width across q/Q",
         [](pdfw_context *c) { pdfw_set_line_width(c, 2); pdfw_save(c); pdfw_set_line_width(c, 3); pdfw_restore(c);
                               // After Q the record is back at level 0, where the width is 2, so
                               // the last call matches and writes nothing.
                               pdfw_set_line_width(c, 2); },
         "2 w q 3 w Q ", {}},
        {"width set inside q is written again after Q",
         [](pdfw_context *c) { pdfw_save(c); pdfw_set_line_width(c, 3); pdfw_restore(c); pdfw_set_line_width(c, 3); },
         "q 3 w Q 3 w ", {}},
        {"reset line style writes only what differs",
         [](pdfw_context *c) { pdfw_set_line_width(c, 2); pdfw_set_dash(c, 1, 1); pdfw_set_color(c, "stroke", "gray", 0.5f, 0, 0, 0);
                               // The reset compares each item with its default and writes only
                               // those that differ. Here that is the stroke colour back to 0 G,
                               // then 1 w, then [] 0 d, in that order. The cap, join and miter
                               // limit were never changed, so they are absent.
                               pdfw_reset_line_style(c); },
         "2 w [1 1] 0 d 0.5 G 0 G 1 w [] 0 d ", {}},
        {"reset line style after flatness",
         [](pdfw_context *c) { pdfw_set_flat(c, 5); pdfw_reset_line_style(c); }, "5 i 1 i ", {}},
        // paths
        {"two subpaths, one path",
         [](pdfw_context *c) { pdfw_move_to(c, 1, 2); pdfw_line_to(c, 3, 4); pdfw_move_to(c, 5, 6); pdfw_line_to(c, 7, 8);
                               // The second move_to starts a new subpath inside the same path, and
                               // the single S paints both.
                               pdfw_stroke(c); },
         "1 2 m 3 4 l 5 6 m 7 8 l S ", {}},
        {"rectangle fill and stroke", [](pdfw_context *c) { pdfw_rect(c, 1, 2, 3, 4); pdfw_fill_stroke(c); },
         "1 2 3 4 re B ", {}},
        {"even-odd", [](pdfw_context *c) { pdfw_set_fill_rule(c, 1); pdfw_rect(c, 1, 2, 3, 4); pdfw_fill_stroke(c); },
         "1 2 3 4 re B* ", {}},
        {"fill rule out of range", [](pdfw_context *c) { pdfw_set_fill_rule(c, 2); pdfw_rect(c, 0, 0, 1, 1);
                                                         // Fill rule 2 is refused with a report and the rule
                                                         // stays nonzero, so the fill-and-stroke writes B and
                                                         // not B*.
                                                         pdfw_fill_stroke(c); },
         "0 0 1 1 re B ", {9}},
        {"move ends a text object", [](pdfw_context *c) { open_text_object(c); pdfw_move_to(c, 1, 2); pdfw_stroke(c); },
         "ET 1 2 m S ", {}},
        {"stroke outside a path", [](pdfw_context *c) { pdfw_stroke(c); }, "", {0}},
        {"fill and stroke outside a path", [](pdfw_context *c) { pdfw_fill_stroke(c); }, "", {0}},
        {"line outside a path", [](pdfw_context *c) { pdfw_line_to(c, 1, 1); }, "", {0}},
        {"reals", [](pdfw_context *c) { pdfw_move_to(c, 0.123456f, -7.00001f); pdfw_line_to(c, 32767.5f, 1e-6f); pdfw_stroke(c); },
         "0.1235 -7 m 32767.5 0 l S ", {}},
        // general operators inside a path: refused and reported once (kind 3,
        // by the content state; the scope stack stays silent), as text
        // operators are; nothing is kept
        {"q, Q and cm inside a path refused",
         [](pdfw_context *c) { pdfw_save(c); pdfw_move_to(c, 1, 1); pdfw_save(c); pdfw_restore(c); pdfw_translate(c, 5, 5);
                               // The q before the path is written and later closed by the last Q.
                               // The inner q, the inner Q, the cm and the rotation each get one
                               // kind-3 report, four in all, and none of them changes the save
                               // level.
                               pdfw_rotate(c, 30); pdfw_line_to(c, 2, 2); pdfw_stroke(c); pdfw_restore(c); },
         "q 1 1 m 2 2 l S Q ", {3, 3, 3, 3}},
        {"line styles inside a path refused and not kept",
         [](pdfw_context *c) { pdfw_move_to(c, 1, 1); pdfw_set_line_width(c, 2); pdfw_set_line_cap(c, 1);
                               pdfw_set_line_join(c, 1); pdfw_set_miter_limit(c, 4); pdfw_set_flat(c, 1);
                               // Six setters inside the path give six reports. After S the width 2
                               // is still written, which shows the refused width was never
                               // recorded.
                               pdfw_set_dash(c, 2, 2); pdfw_line_to(c, 2, 2); pdfw_stroke(c); pdfw_set_line_width(c, 2); },
         "1 1 m 2 2 l S 2 w ", {3, 3, 3, 3, 3, 3}},
        {"colours inside a path refused and not kept",
         [](pdfw_context *c) { pdfw_rect(c, 1, 1, 2, 2); pdfw_set_color(c, "fill", "rgb", 1, 0, 0, 0);
                               pdfw_set_color(c, "stroke", "gray", 0.5f, 0, 0, 0); pdfw_set_color(c, "both", "cmyk", 0, 0, 0, 1);
                               // The "both" call counts as one refused call, so there are three
                               // reports in all. The red fill after B is written because the
                               // refused red was never recorded.
                               pdfw_fill_stroke(c); pdfw_set_color(c, "fill", "rgb", 1, 0, 0, 0); },
         "1 1 2 2 re B 1 0 0 rg ", {3, 3, 3}},
        {"a painted path opens the way again",
         [](pdfw_context *c) { pdfw_move_to(c, 1, 1); pdfw_line_to(c, 2, 2); pdfw_stroke(c); pdfw_save(c); pdfw_translate(c, 1, 0);
                               // Once S has painted the path the scope is the page again, so q, cm
                               // and Q are accepted.
                               pdfw_restore(c); },
         "1 1 m 2 2 l S q 1 0 0 1 1 0 cm Q ", {}},
        // colour
        {"gray fill", [](pdfw_context *c) { pdfw_set_color(c, "fill", "gray", 0.5f, 0, 0, 0); }, "0.5 g ", {}},
        {"gray both", [](pdfw_context *c) { pdfw_set_color(c, "both", "gray", 0.25f, 0, 0, 0); }, "0.25 g 0.25 G ", {}},
        {"gray default", [](pdfw_context *c) { pdfw_set_color(c, "both", "gray", 0, 0, 0, 0); }, "", {}},
        {"gray 1.000015 accepted", [](pdfw_context *c) { pdfw_set_color(c, "fill", "gray", 1.000015f, 0, 0, 0); }, "1 g ",
         {}},
        {"gray 1.00002 refused", [](pdfw_context *c) { pdfw_set_color(c, "fill", "gray", 1.00002f, 0, 0, 0); }, "", {11}},
        {"gray negative and NaN refused",
         [](pdfw_context *c) { pdfw_set_color(c, "fill", "gray", -0.1f, 0, 0, 0); pdfw_set_color(c, "fill", "gray", kNaN, 0, 0, 0); },
         "", {11, 11}},
        {"equal RGB is gray",
         [](pdfw_context *c) { pdfw_set_color(c, "fill", "rgb", 0.5f, 0.5f, 0.5f, 0); pdfw_set_color(c, "fill", "gray", 0.5f, 0, 0, 0); },
         "0.5 g ", {}},
        {"RGB once", [](pdfw_context *c) { pdfw_set_color(c, "fill", "rgb", 1, 0, 0, 0); pdfw_set_color(c, "fill", "rgb", 1, 0, 0, 0); },
         "1 0 0 rg ", {}},
        {"RGB stroke", [](pdfw_context *c) { pdfw_set_color(c, "stroke", "rgb", 0, 0.2f, 1, 0); }, "0 0.2 1 RG ", {}},
        {"RGB 1.000015 accepted", [](pdfw_context *c) { pdfw_set_color(c, "fill", "rgb", 1.000015f, 0, 0, 0); }, "1 0 0 rg ",
         {}},
        {"RGB 1.00002 refused", [](pdfw_context *c) { pdfw_set_color(c, "fill", "rgb", 0, 1.00002f, 0, 0); }, "", {11}},
        {"RGB compared again after q/Q",
         [](pdfw_context *c) { pdfw_set_color(c, "fill", "rgb", 1, 0, 0, 0); pdfw_save(c); pdfw_set_color(c, "fill", "rgb", 1, 0, 0, 0);
                               // q copies the red fill up, so red inside q is dropped and green is
                               // written. Q returns to the level-0 red, so red is dropped again,
                               // and green must then be written once more.
                               pdfw_set_color(c, "fill", "rgb", 0, 1, 0, 0); pdfw_restore(c); pdfw_set_color(c, "fill", "rgb", 1, 0, 0, 0);
                               pdfw_set_color(c, "fill", "rgb", 0, 1, 0, 0); },
         "1 0 0 rg q 0 1 0 rg Q 0 1 0 rg ", {}},
        {"both writes fill then stroke", [](pdfw_context *c) { pdfw_set_color(c, "both", "rgb", 0, 0, 1, 0); },
         "0 0 1 rg 0 0 1 RG ", {}},
        {"stroke matching the stroke half",
         [](pdfw_context *c) { pdfw_set_color(c, "stroke", "rgb", 0, 0, 1, 0); pdfw_set_color(c, "fill", "gray", 0.3f, 0, 0, 0);
                               // Setting the fill leaves the stroke record alone, so the repeated
                               // blue stroke still matches and writes nothing.
                               pdfw_set_color(c, "stroke", "rgb", 0, 0, 1, 0); },
         "0 0 1 RG 0.3 g ", {}},
        {"CMYK", [](pdfw_context *c) { pdfw_set_color(c, "both", "cmyk", 0, 0, 0, 1); pdfw_set_color(c, "fill", "cmyk", 0, 0, 0, 1); },
         "0 0 0 1 k 0 0 0 1 K ", {}},
        {"CMYK out of range refused silently",
         [](pdfw_context *c) { pdfw_set_color(c, "fill", "cmyk", 0, 0, 1.00002f, 0); pdfw_set_color(c, "fill", "cmyk", 0, 0, 0, -1); },
         "", {}},
        {"colour in a text object", [](pdfw_context *c) { open_text_object(c); pdfw_set_color(c, "fill", "gray", 1, 0, 0, 0); },
         "1 g ", {}},
        {"unknown target", [](pdfw_context *c) { pdfw_set_color(c, "Fill", "gray", 1, 0, 0, 0); }, "", {9}},
        {"missing target", [](pdfw_context *c) { pdfw_set_color(c, nullptr, "gray", 1, 0, 0, 0); pdfw_set_color(c, "", "gray", 1, 0, 0, 0); },
         "", {9, 9}},
        {"missing or unknown space",
         [](pdfw_context *c) { pdfw_set_color(c, "fill", "", 1, 0, 0, 0); pdfw_set_color(c, "fill", "RGB", 1, 0, 0, 0); },
         "", {9, 9}},
        {"spot with an empty table", [](pdfw_context *c) { pdfw_set_color(c, "fill", "spot", 0, 1, 0, 0); }, "", {9}},
        {"pattern with an empty table", [](pdfw_context *c) { pdfw_set_color(c, "both", "pattern", 0, 0, 0, 0); }, "",
         {9}},
        {"pattern with an unknown target", [](pdfw_context *c) { pdfw_set_color(c, "Both", "pattern", 0, 0, 0, 0); }, "",
         {9, 9}},
        {"spot index NaN, infinite, huge",
         [](pdfw_context *c) { pdfw_set_color(c, "fill", "spot", kNaN, 1, 0, 0); pdfw_set_color(c, "fill", "spot", -kInf, 1, 0, 0);
                               // None of these values is a usable table position: each is refused
                               // with kind 9 before anything is written.
                               pdfw_set_color(c, "fill", "spot", 3e9f, 1, 0, 0); },
         "", {9, 9, 9}},
        {"pattern index NaN and huge",
         [](pdfw_context *c) { pdfw_set_color(c, "fill", "pattern", kNaN, 0, 0, 0); pdfw_set_color(c, "fill", "pattern", 1e30f, 0, 0, 0); },
         "", {9, 9}},
        {"spot colour",
         [](pdfw_context *c) { pdfw_set_color(c, "fill", "cmyk", 0, 0.2f, 1, 0); int i = pdfw_make_spot_color(c, "Gold");
                               // pdfw_make_spot_color returns the new entry's index, here 0, which
                               // gives the resource name /CS@0. The "both" call writes the fill
                               // pair, then the stroke pair.
                               pdfw_set_color(c, "both", "spot", static_cast<float>(i), 0.5f, 0, 0);
                               // The fill already holds this separation at tint 0.5, so this call
                               // writes nothing.
                               pdfw_set_color(c, "fill", "spot", static_cast<float>(i), 0.5f, 0, 0); },
         "0 0.2 1 0 k /CS@0 cs 0.5 scn /CS@0 CS 0.5 SCN ", {}},
        {"spot tint out of range goes on",
         [](pdfw_context *c) { int i = pdfw_make_spot_color(c, "Gold"); pdfw_set_color(c, "fill", "spot", static_cast<float>(i), 1.5f, 0, 0); },
         "/CS@0 cs 1.5 scn ", {9}},
        {"spot index past the table",
         [](pdfw_context *c) { pdfw_make_spot_color(c, "Gold"); pdfw_set_color(c, "fill", "spot", 1, 1, 0, 0); }, "", {9}},
    };
    for (const OperatorCase &k : cases) {
        Page page;
        std::string got = page.run(k.calls);
        // The expected text gets this page's own tag in place of each "@", because the tag belongs
        // to the document.
        EXPECT_EQ(got, with_tag(k.want, page.tag())) << k.name;
        EXPECT_EQ(page.log.kinds(), k.kinds) << k.name;
    }
}

// Shows the save limit: nine q operators are written, and the tenth pdfw_save is refused with one
// kind-3 report, leaving save_level at 9.
TEST(Graphics, TenSavesAndNoMore)
{
    Page page;
    std::string saves = page.run([](pdfw_context *c) {
        for (int i = 0; i < 10; ++i)
            pdfw_save(c);
    });
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += "q ";
    EXPECT_EQ(saves, nine);
    EXPECT_EQ(page.ctx->save_level, 9);
    EXPECT_EQ(page.log.kinds(), std::vector<int> {3});
    // run() clears the log, so the single kind-3 report checked below comes from the tenth
    // restore, made at level 0.
    std::string restores = page.run([](pdfw_context *c) {
        for (int i = 0; i < 10; ++i)
            pdfw_restore(c);
    });
    std::string nine_restores;
    for (int i = 0; i < 9; ++i)
        nine_restores += "Q ";
    EXPECT_EQ(restores, nine_restores);
    EXPECT_EQ(page.ctx->save_level, 0);
    EXPECT_EQ(page.log.kinds(), std::vector<int> {3});
}

// After one q, level 1 of the graphics, colour and text records holds the values set at level 0,
// so all three arrays are copied on save.
TEST(Graphics, SaveCopiesAllThreeRecordsUpwards)
{
    Page page;
    page.run([](pdfw_context *c) {
        pdfw_set_line_width(c, 4);
        pdfw_set_color(c, "fill", "rgb", 1, 0, 0, 0);
        // The leading is written into the text record directly; the check only needs a value that
        // differs from the default.
        c->tstate[0].leading = 12;
        pdfw_save(c);
    });
    EXPECT_EQ(page.ctx->gstate[1].line_width, 4.0f);
    EXPECT_EQ(page.ctx->cstate[1].fill.space, PDFW_CS_DEVICERGB);
    EXPECT_EQ(page.ctx->tstate[1].leading, 12.0f);
}

// Shows that move_to pushes one path scope, and that later line_to and rect calls stay in it
// rather than pushing more. rect also moves the current point to its corner. Stroking pops the
// scope, returns the content state to page, and the current x reads 0 again.
TEST(Graphics, PathScopeIsPushedOnceAndPopped)
{
    Page page;
    int base = page.ctx->scope_index;
    page.run([&](pdfw_context *c) {
        pdfw_move_to(c, 1, 1);
        EXPECT_EQ(pdfw_current_scope(c), PDFW_SCOPE_PATH);
        pdfw_line_to(c, 2, 2);
        EXPECT_EQ(pdfw_get_current_x(c), 2.0f);
        EXPECT_EQ(pdfw_get_current_y(c), 2.0f);
        pdfw_rect(c, 5, 6, 1, 1);
        EXPECT_EQ(c->scope_index, base + 1);
        EXPECT_EQ(pdfw_get_content_state(c), PDFW_CONTENT_PATH);
        EXPECT_EQ(pdfw_get_current_x(c), 5.0f);
        pdfw_stroke(c);
    });
    EXPECT_EQ(page.ctx->scope_index, base);
    EXPECT_EQ(pdfw_current_scope(page.ctx), PDFW_SCOPE_PAGE);
    EXPECT_EQ(pdfw_get_content_state(page.ctx), PDFW_CONTENT_PAGE);
    EXPECT_EQ(pdfw_get_current_x(page.ctx), 0.0f);
    EXPECT_TRUE(page.log.kinds().empty());
}

// With three extra page scopes pushed, rect cannot push its path scope. It reports kind 10 but
// still writes "re" and enters the path content state.
TEST(Graphics, FullScopeStackStillWritesThePath)
{
    Page page;
    pdfw_push_scope(page.ctx, PDFW_SCOPE_PAGE);
    pdfw_push_scope(page.ctx, PDFW_SCOPE_PAGE);
    pdfw_push_scope(page.ctx, PDFW_SCOPE_PAGE);
    std::string got = page.run([](pdfw_context *c) { pdfw_rect(c, 0, 0, 1, 1); });
    EXPECT_EQ(got, "0 0 1 1 re ");
    EXPECT_EQ(pdfw_get_content_state(page.ctx), PDFW_CONTENT_PATH);
    EXPECT_EQ(page.log.kinds(), std::vector<int> {10});
}

// Each way of ending hands back the open path with "n", which paints nothing. The number of
// reports differs: ending the page adds one kind-0 report before the kind-3 one, and beginning the
// next page or closing the document adds two.
TEST(Graphics, UnfinishedPathEndsWithN)
{
    // The end of a content stream, of a page and of the document each end a
    // path that was never painted with "n", and say so.
    const struct {
        const char *name;
        std::function<void(pdfw_context *)> end;
        std::vector<int> kinds;
    } ends[] = {
        {"content stream", [](pdfw_context *c) { pdfw_end_content_stream(c); }, {3}},
        {"page", [](pdfw_context *c) { pdfw_end_page(c); }, {0, 3}},
        {"next page", [](pdfw_context *c) { pdfw_begin_page(c, 100, 100, 0); }, {0, 0, 3}},
        {"document", [](pdfw_context *c) { pdfw_close_document(c); }, {0, 0, 3}},
    };
    for (const auto &e : ends) {
        Page page;
        std::string got = page.run([&](pdfw_context *c) {
            pdfw_move_to(c, 1, 1);
            pdfw_line_to(c, 2, 2);
            e.end(c);
        });
        // The first 14 bytes must be exactly the two path operators followed by n; whatever the
        // ending writes after them is not compared here.
        EXPECT_EQ(got.substr(0, 14), "1 1 m 2 2 l n ") << e.name;
        EXPECT_EQ(got.find(" S "), std::string::npos) << e.name;
        EXPECT_EQ(page.log.kinds(), e.kinds) << e.name;
        const std::vector<std::string> texts = page.log.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "path ended without painting"), texts.end()) << e.name;
        EXPECT_NE(pdfw_current_scope(page.ctx), PDFW_SCOPE_PATH) << e.name;
        EXPECT_NE(pdfw_get_content_state(page.ctx), PDFW_CONTENT_PATH) << e.name;
    }
}

// "m q cm RG w d l S Q" and a path left open at the page's end, read back by
// outside readers: the content holds the path operators alone, and the line
// is drawn with the state in force before the path.
TEST(Graphics, ReadersSeeOnlyThePathOperators)
{
    // The checks rely on outside programs: qpdf validates the file and mutool traces what a reader
    // draws, so the test is skipped without them.
    if (!testutil::have_tool("mutool") || !testutil::have_tool("qpdf"))
        GTEST_SKIP() << "mutool or qpdf is not installed";
    testutil::TempDir dir;
    std::string file = dir.file("inpath.pdf");
    {
        Page page(file);
        // Inside the path, q, cm, RG, w and d are each refused. The later Q then has no q to match
        // and is reported too, which gives six kind-3 reports.
        page.run([](pdfw_context *c) {
            pdfw_move_to(c, 20, 20);
            pdfw_save(c);
            pdfw_translate(c, 50, 50);
            pdfw_set_color(c, "stroke", "rgb", 1, 0, 0, 0);
            pdfw_set_line_width(c, 8);
            pdfw_set_dash(c, 3, 3);
            pdfw_line_to(c, 180, 180);
            pdfw_stroke(c);
            pdfw_restore(c);
            pdfw_move_to(c, 20, 180);
            pdfw_line_to(c, 180, 20);
        });
        std::vector<int> kinds = page.log.kinds();
        std::vector<int> want = {3, 3, 3, 3, 3, 3};  // one each; the last: Q without a q
        EXPECT_EQ(kinds, want);
        page.log.clear();
        // Closing the document ends the page, which ends the open path. The log names each step in
        // that order.
        pdfw_close_document(page.ctx);
        EXPECT_EQ(page.log.texts(),
                  (std::vector<std::string> {"pdfw_close_document", "pdfw_end_page", "path ended without painting"}));
    }
    auto check = testutil::run("qpdf --check " + testutil::quote(file));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    // Parses the first page's content stream and prints only its operator names, to show that no
    // refused operator reached the file.
    auto ops =
        testutil::run_python("import pikepdf, sys\n"
                             "pdf = pikepdf.open(sys.argv[1])\n"
                             "print(' '.join(str(op) for _, op in pikepdf.parse_content_stream(pdf.pages[0])))\n",
                             testutil::quote(file));
    // The second path, left open, was ended with n.
    EXPECT_EQ(ops.output, "m l S m l n\n") << ops.output;
    auto trace = testutil::run("mutool trace " + testutil::quote(file));
    ASSERT_EQ(trace.exit_code, 0) << trace.output;
    EXPECT_EQ(trace.output.find("warning"), std::string::npos) << trace.output;
    // Only fill_path and stroke_path elements are kept. The path ended by n paints nothing, so
    // exactly one paint is expected.
    std::vector<std::string> paints;
    std::istringstream lines(trace.output);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("<fill_path") != std::string::npos || line.find("<stroke_path") != std::string::npos)
            paints.push_back(line);
    ASSERT_EQ(paints.size(), 1u) << trace.output;
    EXPECT_NE(paints[0].find("<stroke_path"), std::string::npos) << paints[0];
    // The stroke uses the defaults in force before the path: width 1, gray 0 and no dash. Its
    // transform is only the page's flip for a height of 200, since the cm was refused.
    EXPECT_NE(paints[0].find(" linewidth=\"1\""), std::string::npos) << paints[0];
    EXPECT_NE(paints[0].find(" colorspace=\"DeviceGray\" color=\"0\""), std::string::npos) << paints[0];
    EXPECT_NE(paints[0].find(" transform=\"1 0 0 -1 0 200\""), std::string::npos) << paints[0];
    EXPECT_EQ(paints[0].find("dash"), std::string::npos) << paints[0];
}

// Before any page begins, graphics operators write nothing and leave the save level and the scope
// unchanged. A colour set here is only recorded at level 0.
TEST(Graphics, NothingIsWrittenOutsideAContentStream)
{
    pdfw_context *ctx = pdfw_create();
    testutil::ReportLog log(ctx);
    ASSERT_EQ(pdfw_open_file(ctx, ""), 1);
    size_t before = 0;
    pdfw_output_data(ctx, &before);
    pdfw_save(ctx);
    pdfw_rotate(ctx, 30);
    pdfw_set_line_width(ctx, 3);
    pdfw_rect(ctx, 0, 0, 1, 1);
    pdfw_stroke(ctx);
    pdfw_set_color(ctx, "fill", "gray", 0.5f, 0, 0, 0);  // document scope: recorded only
    size_t after = 0;
    pdfw_output_data(ctx, &after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(ctx->save_level, 0);
    EXPECT_EQ(pdfw_current_scope(ctx), PDFW_SCOPE_DOCUMENT);
    EXPECT_EQ(ctx->cstate[0].fill.c[0], 0.5f);

    // The colour recorded in document scope does not carry into the page.
    ctx->compression = 0;
    pdfw_begin_page(ctx, 100, 100, 0);
    pdfw_output_data(ctx, &before);
    // Beginning the page resets the records, so the same gray must be written again.
    pdfw_set_color(ctx, "fill", "gray", 0.5f, 0, 0, 0);
    const unsigned char *data = pdfw_output_data(ctx, &after);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data) + before, after - before), "0.5 g ");
    pdfw_delete(ctx);
}

TEST(Graphics, PageStartsWithResetRecords)
{
    // A new page starts from reset records: every setting made on the previous page is written
    // again. The fill rule also returns to nonzero, so the paint is B.
    Page page;
    page.run([](pdfw_context *c) {
        pdfw_set_line_width(c, 5);
        pdfw_set_flat(c, 2);
        pdfw_set_color(c, "both", "rgb", 1, 0, 0, 0);
        pdfw_set_fill_rule(c, 1);
    });
    pdfw_begin_page(page.ctx, 100, 100, 0);
    std::string got = page.run([](pdfw_context *c) {
        pdfw_set_line_width(c, 5);
        pdfw_set_flat(c, 2);
        pdfw_set_color(c, "both", "rgb", 1, 0, 0, 0);
        pdfw_rect(c, 0, 0, 1, 1);
        pdfw_fill_stroke(c);
    });
    EXPECT_EQ(got, "5 w 2 i 1 0 0 rg 1 0 0 RG 0 0 1 1 re B ");
}

// ---- patterns (the writer defines none: the table is filled by hand here) --------

namespace {

void add_pattern(pdfw_context *ctx, int paint_type)
{
    // ASSERT_LT here returns only from this helper on failure, so the calling test goes on and its
    // later checks fail as well. The entry gets its own object number so page resources can refer
    // to it, and it starts unused.
    ASSERT_LT(ctx->pattern_count, ctx->pattern_capacity);
    pdfw_pattern_entry &e = ctx->patterns[ctx->pattern_count++];
    e.object = pdfw_alloc_object_number(ctx);
    e.paint_type = paint_type;
    e.used = 0;
}

}  // namespace

TEST(Graphics, ColouredPatternForBoth)
{
    // A paint type 1 pattern is written with the /Pattern space and its name alone, first for
    // filling, then for stroking. The selection marks the entry used, and both colour records now
    // hold the pattern space.
    Page page;
    add_pattern(page.ctx, 1);
    std::string got = page.run([](pdfw_context *c) { pdfw_set_color(c, "both", "pattern", 0, 0, 0, 0); });
    EXPECT_EQ(got, with_tag("/Pattern cs /P@0 scn /Pattern CS /P@0 SCN ", page.tag()));
    EXPECT_EQ(page.ctx->patterns[0].used, 1);
    EXPECT_EQ(page.ctx->cstate[0].fill.space, PDFW_CS_PATTERN);
    EXPECT_EQ(page.ctx->cstate[0].stroke.space, PDFW_CS_PATTERN);
    // Not compared: a second selection writes again; a colour after it writes.
    got = page.run([](pdfw_context *c) {
        pdfw_set_color(c, "fill", "pattern", 0, 0, 0, 0);
        pdfw_set_color(c, "fill", "gray", 0, 0, 0, 0);
    });
    EXPECT_EQ(got, with_tag("/Pattern cs /P@0 scn 0 g ", page.tag()));
}

TEST(Graphics, UncolouredPatternAddsAPatternSpaceEachTimeAndMarksTheColour)
{
    // With paint type 2, each selection creates a new pattern colour space whose base is the
    // colour the selected half held. Its scn carries that colour's components before the pattern
    // name. Here the fill half gets /CS@0 over RGB 1 0.5 0 and the stroke half /CS@1 over CMYK.
    // The second fill selection gets /CS@2 rather than reusing /CS@0.
    Page page;
    add_pattern(page.ctx, 2);
    std::string got = page.run([](pdfw_context *c) {
        pdfw_set_color(c, "fill", "rgb", 1, 0.5f, 0, 0);
        pdfw_set_color(c, "stroke", "cmyk", 0, 0, 0, 0.5f);
        pdfw_set_color(c, "both", "pattern", 0, 0, 0, 0);
        pdfw_set_color(c, "fill", "pattern", 0, 0, 0, 0);
    });
    EXPECT_EQ(got,
              with_tag("1 0.5 0 rg 0 0 0 0.5 K /CS@0 cs 1 0.5 0/P@0 scn /CS@1 CS 0 0 0 0.5/P@0 SCN "
                       "/CS@2 cs 1 0.5 0/P@0 scn ",
                       page.tag()));
    ASSERT_EQ(page.ctx->colorspace_count, 3);
    EXPECT_EQ(page.ctx->colorspaces[0].kind, PDFW_CS_PATTERN);
    EXPECT_EQ(page.ctx->colorspaces[0].base.space, PDFW_CS_DEVICERGB);
    EXPECT_EQ(page.ctx->colorspaces[1].base.space, PDFW_CS_DEVICECMYK) << "the stroke half uses the stroke colour";
    // The reader now paints with the pattern: the recorded colours are written again.
    got = page.run([](pdfw_context *c) {
        pdfw_set_color(c, "fill", "rgb", 1, 0.5f, 0, 0);
        pdfw_set_color(c, "stroke", "cmyk", 0, 0, 0, 0.5f);
        pdfw_set_color(c, "stroke", "cmyk", 0, 0, 0, 0.5f);
    });
    EXPECT_EQ(got, "1 0.5 0 rg 0 0 0 0.5 K ");
}

TEST(Graphics, UncolouredPatternOverASeparation)
{
    // The fill first holds the separation /CS@0 at tint 0.5. The uncoloured pattern therefore gets
    // a new space /CS@1 based on that separation, and its scn carries the tint. This is reported
    // with kind 9 but still written. Selecting the spot again afterwards writes it again, because
    // the record is now the pattern.
    Page page;
    add_pattern(page.ctx, 2);
    std::string got = page.run([](pdfw_context *c) {
        int ink = pdfw_make_spot_color(c, "Ink");
        pdfw_set_color(c, "fill", "spot", static_cast<float>(ink), 0.5f, 0, 0);
        pdfw_set_color(c, "fill", "pattern", 0, 0, 0, 0);
        pdfw_set_color(c, "fill", "spot", static_cast<float>(ink), 0.5f, 0, 0);
    });
    EXPECT_EQ(got, with_tag("/CS@0 cs 0.5 scn /CS@1 cs 0.5/P@0 scn /CS@0 cs 0.5 scn ", page.tag()));
    EXPECT_EQ(page.log.kinds(), std::vector<int> {9}) << "reported, and written with the separation as base";
    ASSERT_EQ(page.ctx->colorspace_count, 2);
    EXPECT_EQ(page.ctx->colorspaces[1].base.space, PDFW_CS_SEPARATION);
    EXPECT_EQ(page.ctx->colorspaces[1].base.index, 0);
}

TEST(Graphics, PatternTargetWordsAndIndexes)
{
    // pdfw_set_pattern_color takes a target word and a table index. All three calls are refused
    // with kind 9 and write nothing, yet the unknown target still marks entry 0 used.
    Page page;
    add_pattern(page.ctx, 1);
    std::string got = page.run([](pdfw_context *c) {
        pdfw_set_pattern_color(c, "neither", 0);  // reported, nothing written, still marked used
        pdfw_set_pattern_color(c, "fill", 1);  // outside the table
        pdfw_set_pattern_color(c, nullptr, 0);
    });
    EXPECT_EQ(got, "");
    EXPECT_EQ(page.log.kinds(), (std::vector<int> {9, 9, 9}));
    EXPECT_EQ(page.ctx->patterns[0].used, 1);
}

TEST(Graphics, PatternInsideAPathRefused)
{
    // For both paint types, selecting a pattern inside a path is refused with kind 3 and changes
    // nothing. The entry stays unused, the fill record stays gray, and no pattern colour space is
    // added.
    for (int paint_type : {1, 2}) {
        Page page;
        add_pattern(page.ctx, paint_type);
        std::string got = page.run([](pdfw_context *c) {
            pdfw_rect(c, 0, 0, 5, 5);
            pdfw_set_color(c, "fill", "pattern", 0, 0, 0, 0);
            pdfw_set_pattern_color(c, "stroke", 0);
            pdfw_fill_stroke(c);
        });
        EXPECT_EQ(got, "0 0 5 5 re B ") << paint_type;
        EXPECT_EQ(page.log.kinds(), (std::vector<int> {3, 3})) << paint_type;
        EXPECT_EQ(page.ctx->patterns[0].used, 0) << paint_type;
        EXPECT_EQ(page.ctx->cstate[0].fill.space, PDFW_CS_DEVICEGRAY) << paint_type;
        EXPECT_EQ(page.ctx->colorspace_count, 0) << paint_type;
    }
}

TEST(Graphics, PatternResourcesListOnlyWhatThePageUsed)
{
    // Only the entries selected on this page, 0 and 2, are listed with their object numbers; entry
    // 1 was never selected and is absent.
    Page page;
    add_pattern(page.ctx, 1);
    add_pattern(page.ctx, 1);
    add_pattern(page.ctx, 1);
    page.run([](pdfw_context *c) {
        pdfw_set_color(c, "fill", "pattern", 0, 0, 0, 0);
        pdfw_set_color(c, "fill", "pattern", 2, 0, 0, 0);
    });
    std::string tag = page.tag();
    long o0 = page.ctx->patterns[0].object, o2 = page.ctx->patterns[2].object;
    std::string resources = page.run([](pdfw_context *c) { pdfw_write_page_pattern_resources(c); });
    EXPECT_EQ(resources,
              "/Pattern <</P" + tag + "0 " + std::to_string(o0) + " 0 R /P" + tag + "2 " + std::to_string(o2) +
                  " 0 R >> ");
    // Writing the resources clears the used flags, so a second call lists nothing.
    EXPECT_EQ(page.run([](pdfw_context *c) { pdfw_write_page_pattern_resources(c); }), "") << "flags cleared";
}

// ---- colour spaces in files ----------------------------------------------------

TEST(Graphics, SpotResourcesPerPage)
{
    // A separation takes the current fill colour as its alternate when it is made: Alpha over CMYK
    // 1 0 0 0, Beta over RGB 0 1 0 and Gamma over gray 0.5. The used flags are cleared after
    // making them, so each page's resources reflect only its own selections.
    testutil::TempDir dir;
    std::string file = dir.file("spots.pdf");
    {
        Page page(file);
        pdfw_context *ctx = page.ctx;
        pdfw_set_color(ctx, "fill", "cmyk", 1, 0, 0, 0);
        int a = pdfw_make_spot_color(ctx, "Alpha");
        pdfw_set_color(ctx, "fill", "rgb", 0, 1, 0, 0);
        int b = pdfw_make_spot_color(ctx, "Beta");
        pdfw_set_color(ctx, "fill", "gray", 0.5f, 0, 0, 0);
        int c = pdfw_make_spot_color(ctx, "Gamma");
        ASSERT_EQ(a, 0);
        ASSERT_EQ(b, 1);
        ASSERT_EQ(c, 2);
        for (int i = 0; i < 3; ++i)
            ctx->colorspaces[i].used = 0;
        // Page 1 uses entries 0 and 2, page 2 only entry 1.
        pdfw_set_color(ctx, "fill", "spot", 0, 1, 0, 0);
        pdfw_set_color(ctx, "stroke", "spot", 2, 0.5f, 0, 0);
        pdfw_rect(ctx, 10, 10, 50, 50);
        pdfw_fill_stroke(ctx);
        pdfw_end_page(ctx);
        pdfw_begin_page(ctx, 200, 200, 0);
        pdfw_set_color(ctx, "fill", "spot", 1, 0.25f, 0, 0);
        pdfw_rect(ctx, 10, 10, 50, 50);
        pdfw_fill_stroke(ctx);
        pdfw_end_page(ctx);
        pdfw_close_document(ctx);
        EXPECT_TRUE(page.log.kinds().empty()) << page.log.kinds().size() << ": " << page.log.texts()[0];
    }
    auto check = testutil::run("qpdf --check " + testutil::quote(file));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    // For each page, prints each colour space key's last character (the table index), then the
    // array's family, name and alternate, and the function's C1 values. Page 1 must list entries 0
    // and 2, and page 2 only entry 1.
    const char *script = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    cs = page.Resources.get('/ColorSpace', {})
    names = []
    for key in sorted(cs.keys()):
        arr = cs[key]
        fn = arr[3]
        names.append('%s:%s:%s:%s:%s' % (key[-1], arr[0], arr[1], arr[2],
                     ' '.join('%g' % float(x) for x in fn.C1)))
    print(' '.join(names))
)";
    auto out = testutil::run_python(script, testutil::quote(file));
    ASSERT_EQ(out.exit_code, 0) << out.output;
    EXPECT_EQ(out.output,
              "0:/Separation:/Alpha:/DeviceCMYK:1 0 0 0 2:/Separation:/Gamma:/DeviceGray:0.5\n"
              "1:/Separation:/Beta:/DeviceRGB:0 1 0\n");
}

TEST(Graphics, SeparationsMakeOnePlateEach)
{
    // Spot/3 is made while the fill is Gold at half tint, so its alternate is Gold's CMYK scaled
    // by 0.5. That turns 0 0.2 1 0 into 0 0.1 0.5 0, as checked below.
    if (!testutil::have_tool("gs") || !testutil::have_tool("identify"))
        GTEST_SKIP() << "Ghostscript or ImageMagick is not installed";
    testutil::TempDir dir;
    std::string file = dir.file("plates.pdf");
    const char *names[] = {"Gold", "Silver Leaf", "Spot/3"};
    {
        Page page(file);
        pdfw_context *ctx = page.ctx;
        pdfw_set_color(ctx, "fill", "cmyk", 0, 0.2f, 1, 0);
        pdfw_make_spot_color(ctx, names[0]);
        pdfw_set_color(ctx, "fill", "gray", 0.6f, 0, 0, 0);
        pdfw_make_spot_color(ctx, names[1]);
        pdfw_set_color(ctx, "fill", "rgb", 0, 0, 1, 0);
        // Over another separation: the alternate is Gold at half tint.
        pdfw_set_color(ctx, "fill", "spot", 0, 0.5f, 0, 0);
        pdfw_make_spot_color(ctx, names[2]);
        for (int i = 0; i < 3; ++i) {
            pdfw_set_color(ctx, "fill", "spot", static_cast<float>(i), 1, 0, 0);
            pdfw_set_color(ctx, "stroke", "spot", static_cast<float>(i), 1, 0, 0);
            pdfw_rect(ctx, 10 + 60.0f * i, 10, 50, 50);
            pdfw_fill_stroke(ctx);
        }
        pdfw_end_page(ctx);
        pdfw_close_document(ctx);
        EXPECT_TRUE(page.log.kinds().empty()) << page.log.kinds().size() << ": " << page.log.texts()[0];
    }
    auto check = testutil::run("qpdf --check " + testutil::quote(file));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    auto cs = testutil::run_python(R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
cs = pdf.pages[0].Resources.ColorSpace
for key in sorted(cs.keys()):
    print(str(cs[key][1]), str(cs[key][2]), ' '.join('%g' % float(x) for x in cs[key][3].C1))
)",
                                   testutil::quote(file));
    EXPECT_EQ(cs.output,
              "/Gold /DeviceCMYK 0 0.2 1 0\n/Silver Leaf /DeviceGray 0.6\n/Spot/3 /DeviceCMYK 0 0.1 0.5 0\n");
    std::string bytes = testutil::read_file(file);
    // Name characters that cannot stand bare in a PDF name are written as #xx: the space of
    // "Silver Leaf" and the slash of "Spot/3".
    EXPECT_NE(bytes.find("[/Separation/Silver#20Leaf /DeviceGray<< "), std::string::npos) << "names escaped";
    EXPECT_NE(bytes.find("[/Separation/Spot#2F3 /DeviceCMYK<< "), std::string::npos) << "names escaped";

    std::string base = dir.file("out.tif");
    // The tiffsep device writes one TIFF per process colour and per separation, each named after
    // the base file with the colorant in parentheses.
    auto gs = testutil::run("gs -q -dNOPAUSE -dBATCH -sDEVICE=tiffsep -r36 -o " + testutil::quote(base) + " " +
                            testutil::quote(file));
    ASSERT_EQ(gs.exit_code, 0) << gs.output;
    for (const char *name : {"Gold", "Silver Leaf", "Spot/3"}) {
        // Ghostscript escapes the slash of a separation name in the file name.
        std::string plate =
            dir.file(std::string("out(") + (std::string(name) == "Spot/3" ? "Spot%2F3" : name) + ").tif");
        // Reads the minimum pixel value of each plate. The expectations take 0 to mean ink is
        // present and 1 to mean the plate carries none.
        auto ink = testutil::run("identify -format '%[fx:minima]' " + testutil::quote(plate));
        if (ink.exit_code != 0) {
            // When the plate file is absent, the directory listing goes into the failure message.
            auto list = testutil::run("ls " + testutil::quote(dir.path().string()));
            ADD_FAILURE() << "no plate for " << name << ": " << list.output;
            continue;
        }
        EXPECT_EQ(ink.output, "0") << name << " plate carries ink";
    }
    // The spots' alternates never reach the process plates, so all four must stay empty.
    for (const char *process : {"Cyan", "Magenta", "Yellow", "Black"}) {
        auto ink = testutil::run("identify -format '%[fx:minima]' " +
                                 testutil::quote(dir.file(std::string("out(") + process + ").tif")));
        EXPECT_EQ(ink.output, "1") << process << " plate stays empty";
    }
}

TEST(Graphics, ColourSpaceObjectBodies)
{
    // Colour space 0 is the separation Ink over the RGB fill in force when it was made; its tint
    // function goes from zeros in C0 to that colour in C1. Space 1 is a pattern space with an
    // explicit RGB base, written as [/Pattern/DeviceRGB]. Space 2 is made without a base while the
    // fill holds the separation, so its base is written as a reference to space 0's object.
    Page page;
    pdfw_context *ctx = page.ctx;
    pdfw_set_color(ctx, "fill", "rgb", 0.2f, 0.4f, 0.6f, 0);
    int sep = pdfw_make_spot_color(ctx, "Ink");
    pdfw_set_color(ctx, "fill", "spot", static_cast<float>(sep), 0.5f, 0, 0);
    pdfw_color_half rgb = {PDFW_CS_DEVICERGB, {1, 0, 0, 0}, 0, -1};
    int pat = pdfw_add_colorspace_with_base(ctx, PDFW_CS_PATTERN, nullptr, &rgb);
    int pat_sep = pdfw_add_colorspace(ctx, PDFW_CS_PATTERN, nullptr);  // over the separation
    ASSERT_EQ(pat, 1);
    ASSERT_EQ(pat_sep, 2);
    long o0 = ctx->colorspaces[0].object, o1 = ctx->colorspaces[1].object, o2 = ctx->colorspaces[2].object;
    std::string got = page.run([](pdfw_context *c) { pdfw_write_colorspaces(c); });
    std::string want = std::to_string(o0) +
        " 0 obj [/Separation/Ink /DeviceRGB<< /Range[0 1 0 1 0 1] /C0[0 0 0] /C1[0.2 0.4 0.6] "
        "/FunctionType 2 /Domain[0 1] /N 1 >> ] endobj " +
        std::to_string(o1) + " 0 obj [/Pattern/DeviceRGB] endobj " + std::to_string(o2) + " 0 obj [/Pattern " +
        std::to_string(o0) + " 0 R] endobj ";
    EXPECT_EQ(got, want);

    // A separation over a pattern colour has no alternate: refused.
    pdfw_color_half pattern = {PDFW_CS_PATTERN, {0, 0, 0, 0}, 0, -1};
    EXPECT_EQ(pdfw_add_colorspace_with_base(ctx, PDFW_CS_SEPARATION, "X", &pattern), -1);
    EXPECT_EQ(pdfw_make_spot_color(ctx, ""), -1);
    EXPECT_EQ(pdfw_make_spot_color(ctx, std::string(128, 'a').c_str()), -1);
    EXPECT_EQ(pdfw_add_colorspace(ctx, 3, "CalGray"), -1);
}

TEST(Graphics, ColourSpaceTableGrowsAndFrees)
{
    // One hundred spot colours take indexes 0 to 99 in order and leave the capacity at 128.
    // Freeing the table then resets both the pointer and the count.
    Page page;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(pdfw_make_spot_color(page.ctx, ("S" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(page.ctx->colorspace_capacity, 128);
    pdfw_free_colorspace_table(page.ctx);
    EXPECT_EQ(page.ctx->colorspaces, nullptr);
    EXPECT_EQ(page.ctx->colorspace_count, 0);
}

// ---- randomised model test ---------------------------------------------------------

namespace {

struct ModelColor {
    // The space name is built in mutool's own form, such as "Separation(DeviceCMYK,Gold)", so it
    // can be compared directly with the trace's colorspace attribute.
    std::string space;  // as mutool names it
    std::vector<double> values;
};

struct ModelLevel {
    // The model keeps one entry per save level. The defaults are those of a fresh page: identity
    // matrix, width 1, and gray 0 for both halves.
    double m[6] = {1, 0, 0, 1, 0, 0};
    double width = 1;
    ModelColor fill {"DeviceGray", {0}};
    ModelColor stroke {"DeviceGray", {0}};
};

struct Paint {
    // The attributes expected on one fill_path or stroke_path line of mutool's trace; the matrix m
    // already includes the page flip.
    bool fill;  // fill_path, else stroke_path
    std::string winding;
    double width;
    ModelColor color;
    double m[6];
};

// What the formatter writes: four decimals, trailing zeros dropped.
double written(double v) { return fabs(v) < 0.000015 ? 0 : floor(v * 10000 + 0.5) / 10000; }

// Composes affine matrices in the PDF order [a b c d e f], and the result applies a first, then b.
// For a = translate 10,0 and b = scale 2, [1 0 0 1 10 0] times [2 0 0 2 0 0] gives [2 0 0 2 20 0].
// The product is built in r before copying, so out may be the same array as a or b.
void multiply(double out[6], const double a[6], const double b[6])
{
    double r[6] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
                   a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
    memcpy(out, r, sizeof r);
}

std::string attribute(const std::string &line, const std::string &name)
{
    // Looks for the attribute as ` name="` with the leading space, so a name that merely ends
    // another attribute's name does not match. Returns "" when the attribute is absent, and the
    // rest of the line when no closing quote follows.
    std::string key = " " + name + "=\"";
    size_t at = line.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    return line.substr(at, line.find('"', at) - at);
}

std::vector<double> numbers(const std::string &text)
{
    // Reads numbers separated by whitespace until the first text that is not a number; "1 0 0 -1 0
    // 400" gives six values.
    std::vector<double> v;
    std::istringstream in(text);
    double x;
    while (in >> x)
        v.push_back(x);
    return v;
}

// The tolerance grows with the expected value: with tolerance 1e-4 and b = 200, differences up to
// 0.0201 pass, while near zero it acts as an absolute bound.
bool close_to(double a, double b, double tolerance) { return fabs(a - b) <= tolerance * (1 + fabs(b)); }

// Uniform over 0 to n-1; n must be at least 1.
int random_below(std::mt19937 &rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

float random_level(std::mt19937 &rng)
{
    // 0.3333 gives a level that needs all four written decimals.
    static const float levels[] = {0, 0.25f, 0.5f, 1, 0.3333f};
    return levels[random_below(rng, 5)];
}

// A random translation, scaling or rotation, made and applied to the model's
// matrix.
void random_transform(pdfw_context *ctx, std::mt19937 &rng, ModelLevel &l)
{
    auto any = [&](int n) { return random_below(rng, n); };
    // By default the step is a translation by whole numbers from -10 to 10; the other kinds
    // overwrite the matrix. A translation by 0,0 writes nothing and also leaves the model
    // unchanged.
    float m[6] = {1, 0, 0, 1, static_cast<float>(any(21) - 10), static_cast<float>(any(21) - 10)};
    int kind = any(3);
    if (kind == 1) {
        const float f[] = {0.5f, 1, 2, 1.25f};
        m[0] = f[any(4)];
        m[3] = f[any(4)];
        m[4] = m[5] = 0;
        pdfw_scale(ctx, m[0], m[3]);
    } else if (kind == 2) {
        const float d[] = {0, 30, 45, 90, -60, 180};
        float deg = d[any(6)];
        // Converts degrees to radians. The model then builds the same rotation matrix the writer
        // writes, [cos sin -sin cos 0 0].
        double t = deg * 0.017453292519943295;
        m[0] = m[3] = static_cast<float>(cos(t));
        m[1] = static_cast<float>(sin(t));
        m[2] = -m[1];
        m[4] = m[5] = 0;
        pdfw_rotate(ctx, deg);
    } else {
        pdfw_translate(ctx, m[4], m[5]);
    }
    // Each entry is rounded as it is written. For 30 degrees, cos = 0.8660254 becomes 0.866; for
    // 90 degrees, cos = 6e-17 falls below 0.000015 and becomes exactly 0. The result is then put
    // before the current matrix, as cm does: new = w × current.
    double w[6];
    for (int i = 0; i < 6; ++i)
        w[i] = written(m[i]);
    multiply(l.m, w, l.m);
}

// A random colour for filling, stroking or both, set and kept in the model;
// one out of range is refused and changes nothing.
void random_color(pdfw_context *ctx, std::mt19937 &rng, const char *const spots[2], ModelLevel &l)
{
    auto any = [&](int n) { return random_below(rng, n); };
    // Target 0 changes the fill record, 1 the stroke record and 2 both, as applied at the end.
    const char *targets[] = {"fill", "stroke", "both"};
    int target = any(3);
    ModelColor c;
    int space = any(5);
    if (space == 0) {
        float g = random_level(rng);
        pdfw_set_color(ctx, targets[target], "gray", g, 0, 0, 0);
        c = {"DeviceGray", {written(g)}};
    } else if (space == 1) {
        float v[3] = {random_level(rng), random_level(rng), random_level(rng)};
        pdfw_set_color(ctx, targets[target], "rgb", v[0], v[1], v[2], 0);
        // Equal RGB components are written as gray, so the model records DeviceGray with a single
        // value.
        if (v[0] == v[1] && v[1] == v[2])
            c = {"DeviceGray", {written(v[0])}};
        else
            c = {"DeviceRGB", {written(v[0]), written(v[1]), written(v[2])}};
    } else if (space == 2) {
        float v[4] = {random_level(rng), random_level(rng), random_level(rng), random_level(rng)};
        pdfw_set_color(ctx, targets[target], "cmyk", v[0], v[1], v[2], v[3]);
        c = {"DeviceCMYK", {written(v[0]), written(v[1]), written(v[2]), written(v[3])}};
    } else if (space == 3) {
        // Index 0 is Gold, made over CMYK, and 1 is Teal, made over RGB, in the order
        // random_document creates them. The tint is the only colour value mutool reports for them.
        int i = any(2);
        float t = random_level(rng);
        pdfw_set_color(ctx, targets[target], "spot", static_cast<float>(i), t, 0, 0);
        c = {std::string("Separation(") + (i == 0 ? "DeviceCMYK," : "DeviceRGB,") + spots[i] + ")", {written(t)}};
    } else {
        // Out of range: refused, nothing changes.
        pdfw_set_color(ctx, targets[target], "gray", 1.5f, 0, 0, 0);
        return;
    }
    // The fill changes for targets 0 and 2, and the stroke for targets 1 and 2.
    if (target != 1)
        l.fill = c;
    if (target != 0)
        l.stroke = c;
}

// One random document: returns the model's paints, page by page in order.
std::vector<Paint> random_document(pdfw_context *ctx, std::mt19937 &rng, int pages, int steps)
{
    // Runs the same random steps on the writer and on a model that follows the rules shown in
    // OperatorBytes. It records each paint the model expects, in the order a reader meets them.
    std::vector<Paint> paints;
    const char *spots[] = {"Gold", "Teal"};
    std::uniform_int_distribution<int> pick(0, 99);
    auto any = [&](int n) { return random_below(rng, n); };

    for (int p = 0; p < pages; ++p) {
        pdfw_begin_page(ctx, 400, 400, 0);
        // The two spots are made once, on the first page, each over the fill colour then in force;
        // later pages select them by index. The fill is then put back to gray 0, so the page's
        // real fill matches the model's default.
        if (p == 0) {
            pdfw_set_color(ctx, "fill", "cmyk", 0, 0.2f, 1, 0);
            pdfw_make_spot_color(ctx, spots[0]);
            pdfw_set_color(ctx, "fill", "rgb", 0, 0.5f, 0.5f, 0);
            pdfw_make_spot_color(ctx, spots[1]);
            pdfw_set_color(ctx, "fill", "gray", 0, 0, 0, 0);
        }
        // Grows to at most 10 entries: one for level 0 and nine for the q operators the writer
        // accepts. A restore at level 0 is refused, and the model keeps its single entry.
        std::vector<ModelLevel> stack(1);
        // Reset at each page, as a new page resets the writer's records.
        int fill_rule = 0;
        // mutool's transform includes the page's flip to y downwards.
        const double flip[6] = {1, 0, 0, -1, 0, 400};
        // Takes the top level's width, the colour of the painted half and the matrix. It appends a
        // Paint whose matrix is multiplied by the flip, as mutool reports it.
        auto paint = [&](bool fill) {
            ModelLevel &l = stack.back();
            Paint e;
            e.fill = fill;
            e.winding = fill_rule ? "eofill" : "nonzero";
            e.width = l.width;
            e.color = fill ? l.fill : l.stroke;
            multiply(e.m, l.m, flip);
            paints.push_back(e);
        };
        for (int s = 0; s < steps; ++s) {
            // Chooses the step by percentage: 8 save, 8 restore, 6 transform, 10 width, 4 fill
            // rule, 26 colour, 16 rectangle, 12 polyline, 5 painting outside a path and 5 dash.
            int r = pick(rng);
            ModelLevel &l = stack.back();
            if (r < 8) {
                pdfw_save(ctx);
                if (stack.size() < 10)
                    stack.push_back(stack.back());
            } else if (r < 16) {
                pdfw_restore(ctx);
                if (stack.size() > 1)
                    stack.pop_back();
            } else if (r < 22) {
                random_transform(ctx, rng, l);
            } else if (r < 32) {
                const float widths[] = {1, 2, 0.5f, 3, 0, -1};
                float width = widths[any(6)];
                // The writer drops widths 0 and -1, so the model keeps its width for them.
                pdfw_set_line_width(ctx, width);
                if (width > 0)
                    l.width = width;
            } else if (r < 36) {
                pdfw_set_fill_rule(ctx, any(2));
                // The rule is read back from the writer rather than taken from the random choice.
                fill_rule = pdfw_get_fill_rule(ctx);
            } else if (r < 62) {
                random_color(ctx, rng, spots, l);
            } else if (r < 78) {
                pdfw_rect(ctx, static_cast<float>(any(300)), static_cast<float>(any(300)),
                          static_cast<float>(1 + any(80)), static_cast<float>(1 + any(80)));
                if (any(2)) {
                    pdfw_stroke(ctx);
                    paint(false);
                } else {
                    // mutool traces a fill-and-stroke as a fill_path followed by a stroke_path, so
                    // two paints are recorded in that order.
                    pdfw_fill_stroke(ctx);
                    paint(true);
                    paint(false);
                }
            } else if (r < 90) {
                pdfw_move_to(ctx, static_cast<float>(any(300)), static_cast<float>(any(300)));
                pdfw_line_to(ctx, static_cast<float>(any(300)), static_cast<float>(any(300)));
                pdfw_line_to(ctx, static_cast<float>(any(300)), static_cast<float>(any(300)));
                pdfw_stroke(ctx);
                paint(false);
            } else if (r < 95) {
                // Painting outside a path: reported, nothing happens.
                if (any(2))
                    pdfw_stroke(ctx);
                else
                    pdfw_fill_stroke(ctx);
            } else {
                // Dashes change only the dash pattern, which the comparison does not check, so the
                // model ignores them.
                pdfw_set_dash(ctx, static_cast<float>(any(3)), static_cast<float>(any(3)));
            }
        }
        // Closes any open levels, so each page's content stream is balanced before the next page
        // begins or the document closes.
        while (ctx->save_level > 0)
            pdfw_restore(ctx);
    }
    pdfw_close_document(ctx);
    return paints;
}

}  // namespace

TEST(Graphics, RandomSequencesMatchTheModelInMutool)
{
    if (!testutil::have_tool("mutool") || !testutil::have_tool("qpdf"))
        GTEST_SKIP() << "mutool or qpdf is not installed";
    testutil::TempDir dir;
    // GRAPHICS_SEED replaces the first seed, so a seed printed in a failure message can be run
    // again. The twelve runs use consecutive seeds from there.
    const unsigned seed0 = static_cast<unsigned>(getenv("GRAPHICS_SEED") ? atoi(getenv("GRAPHICS_SEED")) : 20240611);
    for (unsigned run = 0; run < 12; ++run) {
        unsigned seed = seed0 + run;
        std::mt19937 rng(seed);
        std::string file = dir.file("random" + std::to_string(run) + ".pdf");
        pdfw_context *ctx = pdfw_create();
        ASSERT_EQ(pdfw_open_file(ctx, file.c_str()), 1);
        // Odd runs write uncompressed streams and even runs compressed ones, so both forms go
        // through the readers.
        if (run % 2)
            ctx->compression = 0;
        std::vector<Paint> want = random_document(ctx, rng, 3, 250);
        pdfw_delete(ctx);
        // Three pages of 250 steps should reach painting often; more than 150 paints shows that
        // the run exercised the comparison.
        EXPECT_GT(want.size(), 150u) << "seed " << seed;

        auto check = testutil::run("qpdf --check " + testutil::quote(file));
        EXPECT_EQ(check.exit_code, 0) << "seed " << seed << "\n" << check.output;
        auto trace = testutil::run("mutool trace " + testutil::quote(file));
        ASSERT_EQ(trace.exit_code, 0) << trace.output;
        EXPECT_EQ(trace.output.find("warning"), std::string::npos) << "seed " << seed << "\n"
                                                                   << trace.output.substr(0, 2000);

        std::vector<std::string> got;
        std::istringstream lines(trace.output);
        std::string line;
        // rfind at position 0 tests whether the line starts with the element name.
        while (std::getline(lines, line))
            if (line.rfind("<fill_path", 0) == 0 || line.rfind("<stroke_path", 0) == 0)
                got.push_back(line);
        // The counts must match before paints are paired by position. An extra or missing paint
        // would otherwise shift every later comparison.
        ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
        for (size_t i = 0; i < got.size(); ++i) {
            const Paint &w = want[i];
            const std::string &g = got[i];
            std::string where = "seed " + std::to_string(seed) + " paint " + std::to_string(i) + ": " + g;
            ASSERT_EQ(g.rfind(w.fill ? "<fill_path" : "<stroke_path", 0), 0u) << where;
            // Fills are checked for their winding rule, and strokes for their line width.
            if (w.fill)
                EXPECT_EQ(attribute(g, "winding"), w.winding) << where;
            else
                EXPECT_TRUE(close_to(numbers(attribute(g, "linewidth")).at(0), w.width, 1e-6)) << where;
            EXPECT_EQ(attribute(g, "colorspace"), w.color.space) << where;
            std::vector<double> color = numbers(attribute(g, "color"));
            ASSERT_EQ(color.size(), w.color.values.size()) << where;
            for (size_t k = 0; k < color.size(); ++k)
                EXPECT_TRUE(close_to(color[k], w.color.values[k], 1e-4)) << where;
            std::vector<double> m = numbers(attribute(g, "transform"));
            ASSERT_EQ(m.size(), 6u) << where;
            // Transforms are products of several rounded matrices, so they get a looser tolerance
            // than colour values.
            for (int k = 0; k < 6; ++k)
                EXPECT_TRUE(close_to(m[k], w.m[k], 2e-3)) << where << " transform " << k << " want " << w.m[k];
        }
    }
}
