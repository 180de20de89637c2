// Merging a page's colour spaces and patterns into the resource dictionary
// text of an existing page: the three shapes of the resource entry (absent,
// direct dictionary, indirect object), strings, comments and nested
// dictionaries that hold the same key, malformed texts, and the merged
// results read back by qpdf and pikepdf.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pdfw_content.h"
#include "pdfw_document.h"
#include "pdfw_graphics.h"
#include "report_log.h"
#include "test_util.h"

namespace {

// A document with an open page and `spots` separations, all used on the page.
class Doc {
public:
    // Sets up a context with an open 100 by 100 page and makes the spot colours S0, S1 and so on.
    // Clearing the log last means the tests only see reports from their own merge calls.
    explicit Doc(int spots = 2)
    {
        ctx = pdfw_create();
        log.attach(ctx);
        pdfw_open_file(ctx, "");
        pdfw_begin_page(ctx, 100, 100, 0);
        for (int i = 0; i < spots; ++i)
            pdfw_make_spot_color(ctx, ("S" + std::to_string(i)).c_str());
        log.clear();
    }
    ~Doc() { pdfw_delete(ctx); }
    // Copies are deleted because the destructor deletes ctx, so two copies would delete the same
    // context twice.
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;

    std::string tag() const { return ctx->resource_tag; }
    // "/CS<tag>0 12 0 R /CS<tag>1 13 0 R " for the first n entries.
    std::string entries(int n, const char *prefix = "CS") const
    {
        std::string e;
        for (int i = 0; i < n; ++i) {
            // The first letter of the prefix picks the table: "CS" reads the colour space entries
            // and any other prefix, such as "P", reads the pattern entries.
            int object = prefix[0] == 'C' ? ctx->colorspaces[i].object : ctx->patterns[i].object;
            // Each entry ends with a space. For example, with tag "T", entry 0 and object 12, this
            // appends "/CST0 12 0 R ".
            e += "/" + std::string(prefix) + tag() + std::to_string(i) + " " + std::to_string(object) + " 0 R ";
        }
        return e;
    }
    void add_patterns(int n)
    {
        // Stops at pattern_capacity, so asking for more patterns than there is room for adds
        // fewer. Each added entry gets a fresh object number and is marked used, which gives
        // merge_patterns something to add.
        for (int i = 0; i < n && ctx->pattern_count < ctx->pattern_capacity; ++i) {
            pdfw_pattern_entry &e = ctx->patterns[ctx->pattern_count++];
            e.object = pdfw_alloc_object_number(ctx);
            e.paint_type = 1;
            e.used = 1;
        }
    }
    // The tests use this to tell whether a merge cleared the colour spaces' used flags. A text
    // merge clears them; an indirect result leaves them set.
    bool any_colorspace_used() const
    {
        for (int i = 0; i < ctx->colorspace_count; ++i)
            if (ctx->colorspaces[i].used)
                return true;
        return false;
    }

    // Holds the return code, the merged text (empty when no buffer came back) and the object
    // number that the merge reports for an indirect resource entry.
    struct Result {
        int code;
        std::string text;
        int object;
    };
    Result merge_colorspaces(const std::string &resources)
    {
        char *merged = nullptr;
        size_t length = 0;
        int object = 0;
        // Passes the text as a pointer and a byte count. The merged text, its length and the
        // object number come back through the three out parameters.
        int code = pdfw_merge_colorspace_resources(ctx, resources.data(), resources.size(), &merged, &length, &object);
        // Copies the returned buffer into a std::string before the buffer is freed on the next
        // line, using the returned length rather than a terminator.
        Result r {code, merged ? std::string(merged, length) : std::string(), object};
        pdfw_free(ctx, merged);
        return r;
    }
    Result merge_patterns(const std::string &resources)
    {
        char *merged = nullptr;
        size_t length = 0;
        int object = 0;
        int code = pdfw_merge_pattern_resources(ctx, resources.data(), resources.size(), &merged, &length, &object);
        Result r {code, merged ? std::string(merged, length) : std::string(), object};
        pdfw_free(ctx, merged);
        return r;
    }

    pdfw_context *ctx;
    testutil::ReportLog log;
};

// Each search resumes after the text just inserted, so characters of `to` are never matched again.
std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A small PDF whose only page has the resource dictionary resources (object
// 1004); objects listed in extra are added as given, and every number from 1
// to filler that is not taken holds the name /DeviceGray, so that each
// reference of a merged entry leads somewhere.
std::string minimal_pdf(const std::string &resources, const std::map<int, std::string> &extra, int filler)
{
    // The std::map keeps the objects sorted by number, so they are written to the file in
    // ascending order.
    std::map<int, std::string> objects = extra;
    objects[1001] = "1001 0 obj <</Type/Catalog/Pages 1002 0 R>> endobj\n";
    objects[1002] = "1002 0 obj <</Type/Pages/Kids[1003 0 R]/Count 1>> endobj\n";
    objects[1003] = "1003 0 obj <</Type/Page/Parent 1002 0 R/MediaBox[0 0 100 100]/Resources 1004 0 R>> endobj\n";
    objects[1004] = "1004 0 obj " + resources + " endobj\n";
    // The filler objects make every reference in the merged entries resolve, so qpdf --check does
    // not fail on references to missing objects.
    for (int n = 1; n <= filler; ++n)
        if (!objects.count(n))
            objects[n] = std::to_string(n) + " 0 obj /DeviceGray endobj\n";
    // The map always holds 1001 to 1004, so it is never empty and highest is at least 1004.
    int highest = objects.rbegin()->first;
    std::string pdf = "%PDF-1.4\n";
    // The offsets are indexed by object number. A slot left at -1 has no object and becomes a free
    // entry in the cross-reference table.
    std::vector<long> offsets(static_cast<size_t>(highest) + 1, -1);
    for (const auto &o : objects) {
        offsets[static_cast<size_t>(o.first)] = static_cast<long>(pdf.size());
        pdf += o.second;
        pdf += "\n";
    }
    long xref = static_cast<long>(pdf.size());
    // The section starts at object 0 and has highest + 1 entries. Entry 0 is the head of the free
    // list, with generation 65535.
    pdf += "xref\n0 " + std::to_string(highest + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (int n = 1; n <= highest; ++n) {
        if (offsets[static_cast<size_t>(n)] >= 0)
            snprintf(line, sizeof line, "%010ld 00000 n \n", offsets[static_cast<size_t>(n)]);
        else
            snprintf(line, sizeof line, "0000000000 00000 f \n");
        pdf += line;
    }
    // Size matches the count of cross-reference entries, and startxref gives the byte offset where
    // "xref" begins.
    pdf += "trailer <</Size " + std::to_string(highest + 1) + "/Root 1001 0 R>>\nstartxref\n" + std::to_string(xref) +
        "\n%%EOF\n";
    return pdf;
}

// For every direct dictionary reached from the page's resources, the path of
// each /ColorSpace and /Pattern dictionary with its sorted keys.
const char *kSignatureScript = R"(
import sys, pikepdf
def walk(d, path, out):
    for key in sorted(d.keys()):
        v = d.get(key)
        if isinstance(v, pikepdf.Dictionary) and (v.is_indirect is False or path == ''):
            if key in ('/ColorSpace', '/Pattern'):
                out.append(path + key + '=' + ','.join(sorted(v.keys())))
            walk(v, path + key, out)
for name in sys.argv[1:]:
    pdf = pikepdf.open(name)
    out = []
    walk(pdf.pages[0].Resources, '', out)
    print(' '.join(out))
)";

// Writes each PDF to its own file and requires qpdf --check to pass on every one. It then runs the
// pikepdf script once over all the files, which prints one line per file in order. Callers
// therefore build the expected text as one line per case, each ending in "\n". The script walks
// indirect values only at the top level of the resources.
std::string signatures(const testutil::TempDir &dir, const std::vector<std::string> &pdfs)
{
    std::string args;
    for (size_t i = 0; i < pdfs.size(); ++i) {
        std::string file = dir.file("merged" + std::to_string(i) + ".pdf");
        testutil::write_file(file, pdfs[i]);
        auto check = testutil::run("qpdf --check " + testutil::quote(file));
        EXPECT_EQ(check.exit_code, 0) << "case " << i << "\n" << check.output;
        args += " " + testutil::quote(file);
    }
    auto out = testutil::run_python(kSignatureScript, args);
    EXPECT_EQ(out.exit_code, 0) << out.output;
    return out.output;
}

}  // namespace

TEST(ResourceMerge, ColourSpacesIntoEveryShape)
{
    // As the cases show, a missing /ColorSpace key gets "/ColorSpace << E >> " right after the
    // opening "<<". In a direct dictionary, the entries go just before the top-level value's
    // closing ">>", with no separator added, as in "7 0 RE>>". /ColorSpace keys inside nested
    // dictionaries, strings, hex strings and comments are passed over, and a longer key such as
    // /ColorSpaces does not match.
    struct Case {
        const char *name;
        const char *resources;
        const char *want;  // "E" stands for the two new entries
        const char *signature;  // "@" stands for the resource tag
    } cases[] = {
        {"absent, beside a font dictionary", "<</Font<</F1 5 0 R>>/ProcSet[/PDF/Text]>>",
         "<</ColorSpace << E >> /Font<</F1 5 0 R>>/ProcSet[/PDF/Text]>>", "/ColorSpace=/CS@0,/CS@1"},
        {"direct dictionary", "<< /ColorSpace << /CS0 7 0 R >> /Font << /F1 5 0 R >> >>",
         "<< /ColorSpace << /CS0 7 0 R E>> /Font << /F1 5 0 R >> >>", "/ColorSpace=/CS0,/CS@0,/CS@1"},
        {"nested inline dictionary only", "<</XObject<</Fm0<</ColorSpace<</Q 8 0 R>>>>>>>>",
         "<</ColorSpace << E >> /XObject<</Fm0<</ColorSpace<</Q 8 0 R>>>>>>>>",
         "/ColorSpace=/CS@0,/CS@1 /XObject/Fm0/ColorSpace=/Q"},
        {"nested inline dictionary before the top-level one",
         "<</Pattern<</P0<</Resources<</ColorSpace<</Q 8 0 R>>>>>>>>/ColorSpace<</CS0 7 0 R>>>>",
         "<</Pattern<</P0<</Resources<</ColorSpace<</Q 8 0 R>>>>>>>>/ColorSpace<</CS0 7 0 RE>>>>",
         "/ColorSpace=/CS0,/CS@0,/CS@1 /Pattern=/P0 /Pattern/P0/Resources/ColorSpace=/Q"},
        {"top-level one before a nested one",
         "<</ColorSpace<</CS0 7 0 R>>/XObject<</Fm0<</ColorSpace<</Q 8 0 R>>>>>>>>",
         "<</ColorSpace<</CS0 7 0 RE>>/XObject<</Fm0<</ColorSpace<</Q 8 0 R>>>>>>>>",
         "/ColorSpace=/CS0,/CS@0,/CS@1 /XObject/Fm0/ColorSpace=/Q"},
        {"value holding a dictionary and an array",
         "<</ColorSpace<</CS0[/Indexed/DeviceRGB 1<00FF00 FF0000>]/CS1<</Gamma 2>>>>/Font 5 0 R>>",
         "<</ColorSpace<</CS0[/Indexed/DeviceRGB 1<00FF00 FF0000>]/CS1<</Gamma 2>>E>>/Font 5 0 R>>",
         "/ColorSpace=/CS0,/CS1,/CS@0,/CS@1"},
        {"strings, hex strings and comments",
         "<</Note(/ColorSpace << \\) >> \\( (x))/Hex<3e3e>% /ColorSpace << >>\n/ColorSpace<<>>>>",
         "<</Note(/ColorSpace << \\) >> \\( (x))/Hex<3e3e>% /ColorSpace << >>\n/ColorSpace<<E>>>>",
         "/ColorSpace=/CS@0,/CS@1"},
        {"escaped key", "<</Color#53pace<</CS0 7 0 R>>>>", "<</Color#53pace<</CS0 7 0 RE>>>>",
         "/ColorSpace=/CS0,/CS@0,/CS@1"},
        {"longer key is another key", "<</ColorSpaces<</A 7 0 R>>>>",
         "<</ColorSpace << E >> /ColorSpaces<</A 7 0 R>>>>", "/ColorSpace=/CS@0,/CS@1"},
        {"empty dictionary", "<<>>", "<</ColorSpace << E >> >>", "/ColorSpace=/CS@0,/CS@1"},
        {"leading blanks and a comment", "  % resources\r\n<</Font 5 0 R>>",
         "  % resources\r\n<</ColorSpace << E >> /Font 5 0 R>>", "/ColorSpace=/CS@0,/CS@1"},
    };
    testutil::TempDir dir;
    std::vector<std::string> pdfs;
    std::string want_signatures;
    for (const Case &c : cases) {
        // Each case gets a new document, so both spot colours are marked used again before the
        // merge.
        Doc doc;
        auto r = doc.merge_colorspaces(c.resources);
        ASSERT_EQ(r.code, PDFW_MERGE_TEXT) << c.name;
        EXPECT_EQ(r.text, replace_all(c.want, "E", doc.entries(2))) << c.name;
        EXPECT_TRUE(doc.log.kinds().empty()) << c.name;
        // A successful text merge clears the used flags. This is why the second merge at the end
        // of the loop has nothing to add.
        EXPECT_FALSE(doc.any_colorspace_used()) << c.name << ": flags cleared";
        // Every merged text is wrapped into its own file so that qpdf and pikepdf can read it
        // back.
        pdfs.push_back(minimal_pdf(r.text, {}, 20));
        // Replaces the @ placeholder with this document's own tag, because each Doc has its own
        // tag.
        want_signatures += replace_all(c.signature, "@", doc.tag()) + "\n";
        // A second merge on the same page has nothing left to add.
        EXPECT_EQ(doc.merge_colorspaces(c.resources).code, PDFW_MERGE_UNCHANGED);
    }
    EXPECT_EQ(signatures(dir, pdfs), want_signatures);
}

TEST(ResourceMerge, ShortTextReceivesManyEntries)
{
    testutil::TempDir dir;
    std::vector<std::string> pdfs;
    std::string want;
    for (const char *resources : {"<<>>", "<</ColorSpace<<>>>>"}) {
        // With 300 spot colours, the merged text is many times longer than the input of four or
        // eighteen bytes.
        Doc doc(300);
        auto r = doc.merge_colorspaces(resources);
        ASSERT_EQ(r.code, PDFW_MERGE_TEXT);
        std::string entries = doc.entries(300);
        EXPECT_EQ(r.text,
                  std::string(resources) == "<<>>" ? "<</ColorSpace << " + entries + " >> >>"
                                                   : "<</ColorSpace<<" + entries + ">>>>");
        // The filler runs to 400 so that the object numbers of all 300 entries resolve.
        pdfs.push_back(minimal_pdf(r.text, {}, 400));
        std::vector<std::string> keys;
        for (int i = 0; i < 300; ++i)
            keys.push_back("/CS" + doc.tag() + std::to_string(i));
        // The script sorts keys as strings, so "/CS<tag>10" comes before "/CS<tag>2". The expected
        // line is sorted the same way.
        std::sort(keys.begin(), keys.end());
        std::string line = "/ColorSpace=";
        for (size_t i = 0; i < keys.size(); ++i)
            line += (i ? "," : "") + keys[i];
        want += line + "\n";
    }
    EXPECT_EQ(signatures(dir, pdfs), want);
}

TEST(ResourceMerge, IndirectColourSpaceObjectIsExtended)
{
    Doc doc;
    std::string resources = "<</ColorSpace 12 0 R/Font 5 0 R>>";
    // A /ColorSpace value that is a reference cannot be extended in the page's text. The merge
    // instead reports the object number to rewrite.
    auto r = doc.merge_colorspaces(resources);
    EXPECT_EQ(r.code, PDFW_MERGE_INDIRECT);
    EXPECT_EQ(r.object, 12);
    EXPECT_TRUE(r.text.empty()) << "the page's text stays as it is";
    EXPECT_TRUE(doc.any_colorspace_used()) << "the entries still wait for the object";

    std::string object = "12 0 obj\n<</CS0 3 0 R/Note(>>)/Nested<</A 1>>>>\nendobj";
    size_t length = 0;
    // Appends the entries before the object's outermost ">>". It passes over the ">>" inside the
    // string (>>) and the one that closes /Nested.
    char *text = pdfw_append_colorspace_entries(doc.ctx, object.data(), object.size(), &length);
    ASSERT_NE(text, nullptr);
    std::string merged(text, length);
    pdfw_free(doc.ctx, text);
    std::string entries = doc.entries(2);
    EXPECT_EQ(merged, "12 0 obj\n<</CS0 3 0 R/Note(>>)/Nested<</A 1>>" + entries + ">>\nendobj");
    // The used flags are cleared only once the entries have been written into the object.
    EXPECT_FALSE(doc.any_colorspace_used());

    // The page keeps its text; the object is written again with the entries.
    testutil::TempDir dir;
    std::string want = "/ColorSpace=/CS0,/CS" + doc.tag() + "0,/CS" + doc.tag() + "1,/Nested,/Note\n";
    // The page's resources still point at object 12, and object 12 is replaced by the merged text.
    // The script follows this top-level reference, so the keys of object 12, /Nested and /Note
    // included, appear under /ColorSpace.
    EXPECT_EQ(signatures(dir, {minimal_pdf(resources, {{12, merged + "\n"}}, 20)}), want);
}

TEST(ResourceMerge, MalformedTextsStayUntouched)
{
    const char *cases[] = {
        "<</Font<</F1 5 0 R>>",  // outer dictionary not closed
        "<</ColorSpace<</CS0 7 0 R>>",  // outer dictionary not closed after the key's value
        "<</ColorSpace<</CS0 7 0 R",  // value not closed
        "<</Title(unterminated>>",  // string runs to the end
        "<</Hex<41 Z>>>",  // bad hex string
        "<</ColorSpace>>",  // key without a value
        "<</ColorSpace null>>",  // neither a dictionary nor a reference
        "<</ColorSpace 0 0 R>>",  // no object 0
        "<<(key) 1>>",  // key that is not a name
        "[/PDF /Text]",  // not a dictionary
        "",  // nothing
        "<< >",  // a lone ">"
    };
    for (const char *resources : cases) {
        Doc doc;
        auto r = doc.merge_colorspaces(resources);
        // Every malformed text leaves the merge unchanged with no text, and produces exactly one
        // report of kind 9.
        EXPECT_EQ(r.code, PDFW_MERGE_UNCHANGED) << resources;
        EXPECT_TRUE(r.text.empty()) << resources;
        EXPECT_EQ(doc.log.kinds(), std::vector<int> {9}) << resources;
    }
    // Deep nesting is refused without exhausting the stack.
    std::string deep;
    // The 100000 openers are never closed.
    for (int i = 0; i < 100000; ++i)
        deep += "<</A";
    Doc doc;
    auto r = doc.merge_colorspaces(deep);
    EXPECT_EQ(r.code, PDFW_MERGE_UNCHANGED);
    EXPECT_EQ(doc.log.kinds(), std::vector<int> {9});

    // An object text without its closing ">>" gives nothing back.
    std::string object = "12 0 obj <</CS0 3 0 R endobj";
    // length starts at 7 to show that a failed append resets it to 0.
    size_t length = 7;
    EXPECT_EQ(pdfw_append_colorspace_entries(doc.ctx, object.data(), object.size(), &length), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(ResourceMerge, NothingUsedMeansNothingChanges)
{
    Doc doc(0);
    // With no spot colours and no patterns, the merge returns unchanged without any report. In
    // contrast, the malformed texts above each produce one report.
    auto r = doc.merge_colorspaces("<</Font 5 0 R>>");
    EXPECT_EQ(r.code, PDFW_MERGE_UNCHANGED);
    EXPECT_TRUE(doc.log.kinds().empty());
    r = doc.merge_patterns("<</Font 5 0 R>>");
    EXPECT_EQ(r.code, PDFW_MERGE_UNCHANGED);
    EXPECT_TRUE(doc.log.kinds().empty());
}

TEST(ResourceMerge, PatternsIntoEveryShape)
{
    testutil::TempDir dir;
    std::vector<std::string> pdfs;
    std::string want;
    {
        Doc doc(0);
        doc.add_patterns(2);
        // With no /Pattern key, the new dictionary goes right after the opening "<<", before the
        // existing /ColorSpace.
        auto r = doc.merge_patterns("<</ColorSpace<</CS0 7 0 R>>>>");
        ASSERT_EQ(r.code, PDFW_MERGE_TEXT);
        EXPECT_EQ(r.text, "<</Pattern << " + doc.entries(2, "P") + " >> /ColorSpace<</CS0 7 0 R>>>>");
        pdfs.push_back(minimal_pdf(r.text, {}, 20));
        want += "/ColorSpace=/CS0 /Pattern=/P" + doc.tag() + "0,/P" + doc.tag() + "1\n";
    }
    {
        Doc doc(0);
        doc.add_patterns(2);
        // The /Pattern inside /XObject/X is passed over. The new entries follow "/P0 8 0 R" in the
        // top-level /Pattern dictionary.
        auto r = doc.merge_patterns("<</XObject<</X<</Pattern<</Z 9 0 R>>>>>>/Pattern<</P0 8 0 R>>>>");
        ASSERT_EQ(r.code, PDFW_MERGE_TEXT);
        EXPECT_EQ(r.text, "<</XObject<</X<</Pattern<</Z 9 0 R>>>>>>/Pattern<</P0 8 0 R" + doc.entries(2, "P") + ">>>>");
        pdfs.push_back(minimal_pdf(r.text, {}, 20));
        want += "/Pattern=/P0,/P" + doc.tag() + "0,/P" + doc.tag() + "1 /XObject/X/Pattern=/Z\n";
    }
    {
        Doc doc(0);
        doc.add_patterns(1);
        // The indirect case for patterns, with a single pattern entry.
        auto r = doc.merge_patterns("<</Pattern 15 0 R>>");
        EXPECT_EQ(r.code, PDFW_MERGE_INDIRECT);
        EXPECT_EQ(r.object, 15);
        std::string object = "15 0 obj <<>> endobj";
        size_t length = 0;
        char *text = pdfw_append_pattern_entries(doc.ctx, object.data(), object.size(), &length);
        ASSERT_NE(text, nullptr);
        // An empty object dictionary "<<>>" gets the entry between its brackets.
        EXPECT_EQ(std::string(text, length), "15 0 obj <<" + doc.entries(1, "P") + ">> endobj");
        pdfw_free(doc.ctx, text);
        // As with colour spaces, the flag is cleared once the entry is in the object.
        EXPECT_EQ(doc.ctx->patterns[0].used, 0);
    }
    EXPECT_EQ(signatures(dir, pdfs), want);
}
