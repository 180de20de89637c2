// The font table and the font lookup: encoding resolution, reuse, the
// standard and CID fonts, the "MM_" rule, the order of the font sources,
// table growth, the read-outs of the current font and the font metrics.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string.h>
#include <string>
#include <vector>

#include "pdfw_fonts.h"
#include "report_log.h"
#include "test_util.h"

namespace {

// Directory of the AFM fixture files whose header lines the metric test compares with the built-in
// font records. FOLIVANE_SOURCE_DIR has to be defined by the build for this line to compile.
const std::string kAfmDir = std::string(FOLIVANE_SOURCE_DIR) + "/tests/writer/fixtures/afm/";

using testutil::Report;

// A document open in memory, its reports collected.
struct Doc {
    // Owned by this struct: it is created in the constructor and deleted in the destructor.
    // Copying a Doc would therefore hand one context to two destructors.
    pdfw_context *ctx = nullptr;
    testutil::ReportLog log;
    // Binds to this object's own log, which is declared just above, so tests can clear or index
    // the reports directly. The order of these two members matters for the binding.
    std::vector<Report> &reports = log.reports;

    // The version is written into the context before the document opens. Tests pass 12, 13 or 14,
    // and that level decides which CMaps pdfw_findfont accepts.
    explicit Doc(int version = 14)
    {
        ctx = pdfw_create();
        ctx->version = version;
        log.attach(ctx);
        // A null file name opens the document without a file on disk. Every test that builds a Doc
        // relies on this open succeeding.
        EXPECT_EQ(pdfw_open_file(ctx, nullptr), 1);
    }
    // The teardown order is: free the font and encoding tables while the report log is still
    // attached, then detach the log, and only then delete the context.
    ~Doc()
    {
        pdfw_free_tables(ctx);
        log.detach(ctx);
        pdfw_delete(ctx);
    }
    int count_kind(int kind) const { return log.count(kind); }
    bool reported(int kind, const std::string &part) const { return log.has(kind, part); }
};

// Builds a name of the given length by cycling through A to Z. For example, 28 gives "ABC…ZAB".
// The tests use 63 and 64 to sit on both sides of the name-length limit.
std::string long_name(size_t length)
{
    std::string name;
    for (size_t i = 0; i < length; ++i)
        name += static_cast<char>('A' + i % 26);
    return name;
}

// ---- Fake font sources, recording the order of their calls ------------------

struct FakeSources {
    // Each fake call appends a tag here: "R:category:read_file", "enc:file", "afm:name:path",
    // "pfm:name:path", "ttf:name:path-or-dash:embed" or "gdi:face:embed". joined() turns the tags
    // into the expected-order strings.
    std::vector<std::string> log;
    std::map<std::string, std::string> resources;  // "category:key" -> path ("*" key: any)
    // Only an exact match succeeds. Left empty, this makes every AFM load fail.
    std::string afm_succeeds_for;  // working name the AFM loader accepts
    // The kind the AFM fake gives a font it accepts. The embedding cases set it to reach the Type
    // 1 or CID branch.
    int afm_kind = PDFW_FONT_TYPE1;
    bool afm_leaves_junk = false;  // a failing AFM load leaves owned texts behind
    std::string ttf_succeeds_for;  // installed TrueType name accepted
    std::string gdi_succeeds_for;  // face name accepted by the installed-font loader
    int gdi_kind = PDFW_FONT_TRUETYPE;
};

// This is a global because the source callbacks receive no user data of their own. FakeDoc sets it
// and clears it, so only one FakeDoc may exist at a time.
FakeSources *g_fake = nullptr;

// Tries the exact "category:key" first and falls back to "category:*". The returned pointer points
// into the map's string, so it stays valid only while the map is unchanged. Logging read_file
// shows the two lookup passes (0 and 1) apart.
const char *fake_find_resource(pdfw_context *, const char *category, const char *key, int read_file)
{
    g_fake->log.push_back(std::string("R:") + category + ":" + std::to_string(read_file));
    auto it = g_fake->resources.find(std::string(category) + ":" + key);
    if (it == g_fake->resources.end())
        it = g_fake->resources.find(std::string(category) + ":*");
    return it == g_fake->resources.end() ? nullptr : it->second.c_str();
}

// Takes the first empty slot at or after the built-in encodings. It returns -3 when every slot is
// full. The new encoding maps only code 65 to "A", which is enough for the lookup to index it.
int fake_load_encoding(pdfw_context *ctx, const char *file_name, const char *encoding_name)
{
    g_fake->log.push_back(std::string("enc:") + file_name);
    int slot = PDFW_BUILTIN_ENCODING_COUNT;
    while (slot < PDFW_ENCODING_SLOTS && ctx->encodings[slot])
        ++slot;
    if (slot == PDFW_ENCODING_SLOTS)
        return -3;
    pdfw_encoding *e = static_cast<pdfw_encoding *>(pdfw_zalloc(ctx, sizeof(pdfw_encoding)));
    e->name = pdfw_strdup(ctx, encoding_name);
    e->glyph_names[65] = pdfw_strdup(ctx, "A");
    ctx->encodings[slot] = e;
    return slot;
}

// The record is reset before either outcome. With afm_leaves_junk set, a failing call leaves two
// allocated texts in the record, so a test can check that the lookup discards a half-filled slot.
int fake_afm(pdfw_context *ctx, pdfw_font *font, const char *name, int encoding_index, const char *path)
{
    g_fake->log.push_back(std::string("afm:") + name + ":" + path);
    pdfw_init_font_record(font);
    if (g_fake->afm_succeeds_for != name) {
        if (g_fake->afm_leaves_junk) {
            font->name = pdfw_strdup(ctx, "half");
            font->encoding_name = pdfw_strdup(ctx, "half");
        }
        return 0;
    }
    font->name = pdfw_strdup(ctx, name);  // the FontName of the file
    font->encoding_name = pdfw_strdup(ctx, "AdobeStandardEncoding");
    font->encoding_index = encoding_index;
    font->kind = g_fake->afm_kind;
    font->cap_height = 650;
    return 1;
}

// Always fails after logging. The PFM step therefore shows up in the call order but never produces
// a font.
int fake_pfm(pdfw_context *, pdfw_font *, const char *name, int, const char *path)
{
    g_fake->log.push_back(std::string("pfm:") + name + ":" + path);
    return 0;
}

// Succeeds only for a call without a path (the installed TrueType step, shown as "-" in the log)
// and only for ttf_succeeds_for. Four zeroed bytes of font data make the record count as data held
// in memory, which the embedding case needs.
int fake_truetype(pdfw_context *ctx, pdfw_font *font, const char *name, int encoding_index, const char *path, int embed)
{
    g_fake->log.push_back(std::string("ttf:") + name + ":" + (path ? path : "-") + ":" + std::to_string(embed));
    // Any call that carries an outline file path fails here, so the later "ttf:…:/o" steps in the
    // order test never find a font.
    if (path || g_fake->ttf_succeeds_for != name)
        return 0;
    pdfw_init_font_record(font);
    font->name = pdfw_strdup(ctx, name);
    font->kind = PDFW_FONT_TRUETYPE;
    font->encoding_index = encoding_index;
    font->font_data_size = 4;
    font->font_data = static_cast<unsigned char *>(pdfw_zalloc(ctx, 4));
    return 1;
}

// Stands in for the installed-font loader used by pdfw_find_host_font. gdi_kind lets a test return
// a kind that cannot be embedded.
int fake_gdi(pdfw_context *ctx, pdfw_font *font, const char *face_name, int embed)
{
    g_fake->log.push_back(std::string("gdi:") + face_name + ":" + std::to_string(embed));
    if (g_fake->gdi_succeeds_for != face_name)
        return 0;
    pdfw_init_font_record(font);
    font->name = pdfw_strdup(ctx, face_name);
    font->kind = g_fake->gdi_kind;
    font->encoding_index = PDFW_ENC_WINANSI;
    return 1;
}

// Aggregate initialisation, so the fakes must follow the field order of pdfw_font_sources. The
// last entry is left null.
const pdfw_font_sources kFakeSources = {
    fake_find_resource, fake_load_encoding, fake_afm, fake_pfm, fake_truetype, fake_gdi, nullptr,
};

// A document whose non-built-in sources are the fakes.
struct FakeDoc : Doc {
    FakeSources fake;
    // The sources are replaced after the base constructor has already opened the document.
    FakeDoc()
    {
        g_fake = &fake;
        pdfw_set_font_sources(ctx, &kFakeSources);
    }
    // Clears the global before the Doc destructor frees the tables and the context.
    ~FakeDoc() { g_fake = nullptr; }
};

// Every entry, including the last, gets a newline, so expected strings end in "\n". An empty log
// gives "".
std::string joined(const std::vector<std::string> &log)
{
    std::string text;
    for (const std::string &line : log)
        text += line + "\n";
    return text;
}

// Header values of an AFM file: key -> rest of the line.
std::map<std::string, std::string> afm_header(const std::string &path)
{
    std::map<std::string, std::string> header;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line) && line.rfind("StartCharMetrics", 0) != 0) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string key, rest;
        words >> key;
        std::getline(words >> std::ws, rest);
        header[key] = rest;
    }
    return header;
}

}  // namespace

// ---- pdfw_findfont: a table of requests --------------------------------------

struct FindCase {
    const char *label;
    const char *name;
    const char *encoding;
    // 0 and 1 are the accepted values. The "embed 2" case expects an argument report.
    int embed;
    // Passed to Doc and written into ctx->version. 12 refuses every CID font, and 13 refuses CMaps
    // newer than itself.
    int version;
    bool found;
    // Expected entry when found.
    const char *entry_name;
    int encoding_index;
    int kind;
    // Compared with the entry's collection field. Standard fonts expect 0 here.
    int collection;
    const char *encoding_name;
    // Expected report when not found (kind, part of the text), or 0.
    int report_kind;
    const char *report_part;
};

TEST(FontsFindfont, TableOfRequests)
{
    // Each case runs in a fresh Doc, so a found font must be handle 0 with the next object number.
    // A null name stands for the 64-character name built below.
    const FindCase cases[] = {
        {"standard text font, host = winansi", "Times-Roman", "host", 0, 14, true, "Times-Roman", 0, 0, 5,
         "AdobeStandardEncoding", 0, nullptr},
        {"standard text font, winansi", "Helvetica", "winansi", 0, 14, true, "Helvetica", 0, 0, 5,
         "AdobeStandardEncoding", 0, nullptr},
        {"standard name in another case is the standard font", "times-roman", "host", 0, 14, true, "Times-Roman", 0, 0,
         5, "AdobeStandardEncoding", 0, nullptr},
        {"upper-case standard name", "HELVETICA-BOLDOBLIQUE", "winansi", 0, 14, true, "Helvetica-BoldOblique", 0, 0, 5,
         "AdobeStandardEncoding", 0, nullptr},
        {"macroman is not a standard font entry", "Times-Roman", "macroman", 0, 14, false, nullptr, 0, 0, 0, nullptr,
         PDFW_REPORT_LIMIT, "Times-Roman"},
        {"ebcdic is not a standard font entry", "Courier", "ebcdic", 0, 14, false, nullptr, 0, 0, 0, nullptr,
         PDFW_REPORT_LIMIT, "Courier"},
        {"text font with builtin", "Helvetica", "builtin", 0, 14, false, nullptr, 0, 0, 0, nullptr, PDFW_REPORT_LIMIT,
         "Helvetica"},
        {"Symbol with builtin", "Symbol", "builtin", 0, 14, true, "Symbol", -1, 0, 5, "FontSpecific", 0, nullptr},
        {"ZapfDingbats with builtin", "ZapfDingbats", "builtin", 0, 14, true, "ZapfDingbats", -1, 0, 5, "FontSpecific",
         0, nullptr},
        {"Symbol with host goes on to other sources", "Symbol", "host", 0, 14, false, nullptr, 0, 0, 0, nullptr,
         PDFW_REPORT_LIMIT, "Symbol"},
        {"zapfdingbats in lower case with builtin", "zapfdingbats", "builtin", 0, 14, true, "ZapfDingbats", -1, 0, 5,
         "FontSpecific", 0, nullptr},
        {"encoding names compare exactly", "Times-Roman", "WinAnsi", 0, 14, false, nullptr, 0, 0, 0, nullptr,
         PDFW_REPORT_LIMIT, "WinAnsi"},
        {"unknown encoding", "Times-Roman", "klingon", 0, 14, false, nullptr, 0, 0, 0, nullptr, PDFW_REPORT_LIMIT,
         "klingon"},
        {"standard font with embedding needs a font file", "Times-Roman", "host", 1, 14, false, nullptr, 0, 0, 0,
         nullptr, PDFW_REPORT_LIMIT, "Times-Roman"},
        {"installed fonts are not built: not found", "Arial", "host", 0, 14, false, nullptr, 0, 0, 0, nullptr,
         PDFW_REPORT_LIMIT, "Arial"},
        // CID fonts: the encoding is a CMap name.
        {"CMap gives a CID font", "STSong-Light", "UniGB-UCS2-H", 0, 14, true, "STSong-Light", -2, 6, 0, "UniGB-UCS2-H",
         0, nullptr},
        {"UniJIS CMap", "HeiseiMin-W3", "UniJIS-UCS2-H", 0, 14, true, "HeiseiMin-W3", -2, 6, 2, "UniJIS-UCS2-H", 0,
         nullptr},
        {"CID name without regard to case keeps the requested name", "stsong-light", "UniGB-UCS2-H", 0, 14, true,
         "stsong-light", -2, 6, 0, "UniGB-UCS2-H", 0, nullptr},
        {"CMap of another collection is reported and accepted", "HeiseiMin-W3", "GB-EUC-H", 0, 14, true, "HeiseiMin-W3",
         -2, 6, 2, "GB-EUC-H", 0, nullptr},
        {"unknown CID font name takes the generic record", "NoSuchMincho", "90ms-RKSJ-H", 0, 14, true, "NoSuchMincho",
         -2, 6, 0, "90ms-RKSJ-H", 0, nullptr},
        {"Identity CMap", "MSung-Light", "Identity-H", 0, 13, true, "MSung-Light", -2, 6, 1, "Identity-H", 0, nullptr},
        {"CMap newer than the document", "STSong-Light", "GBKp-EUC-H", 0, 13, false, nullptr, 0, 0, 0, nullptr,
         PDFW_REPORT_LIMIT, "GBKp-EUC-H"},
        {"builtin never makes a CID font", "STSong-Light", "builtin", 0, 14, false, nullptr, 0, 0, 0, nullptr,
         PDFW_REPORT_LIMIT, "STSong-Light"},
        // Version 1.2 refuses CID fonts.
        {"PDF 1.2: CMap of version 1.2 refused", "STSong-Light", "GB-EUC-H", 0, 12, false, nullptr, 0, 0, 0, nullptr,
         PDFW_REPORT_LIMIT, "GB-EUC-H"},
        {"PDF 1.2: CMap of version 1.3 is no CMap", "STSong-Light", "UniGB-UCS2-H", 0, 12, false, nullptr, 0, 0, 0,
         nullptr, PDFW_REPORT_LIMIT, "UniGB-UCS2-H"},
        {"PDF 1.2: standard fonts still work", "Courier", "host", 0, 12, true, "Courier", 0, 0, 5,
         "AdobeStandardEncoding", 0, nullptr},
        // Multiple master names.
        {"MM_ instance with embedding", "MyriadMM_400_600_", "host", 1, 14, false, nullptr, 0, 0, 0, nullptr,
         PDFW_REPORT_ARGUMENT, "MyriadMM_400_600_"},
        {"MM_ instance without a source", "MyriadMM_400_600_", "host", 0, 14, false, nullptr, 0, 0, 0, nullptr,
         PDFW_REPORT_LIMIT, "MyriadMM_400_600_"},
        // Arguments.
        {"64-byte name", nullptr, "host", 0, 14, false, nullptr, 0, 0, 0, nullptr, PDFW_REPORT_ARGUMENT, "too long"},
        {"empty name", "", "host", 0, 14, false, nullptr, 0, 0, 0, nullptr, PDFW_REPORT_ARGUMENT, "name"},
        {"empty encoding", "Courier", "", 0, 14, false, nullptr, 0, 0, 0, nullptr, PDFW_REPORT_ARGUMENT, "encoding"},
        {"null encoding", "Courier", nullptr, 0, 14, false, nullptr, 0, 0, 0, nullptr, PDFW_REPORT_ARGUMENT,
         "encoding"},
        {"embed 2", "Courier", "host", 2, 14, false, nullptr, 0, 0, 0, nullptr, PDFW_REPORT_ARGUMENT, "embed"},
    };
    // Built once outside the loop so its c_str() pointer stays valid for every case that uses it.
    const std::string name64 = long_name(64);
    for (const FindCase &c : cases) {
        SCOPED_TRACE(c.label);
        Doc doc(c.version);
        const char *name = c.name ? c.name : name64.c_str();
        // Snapshot of the object counter. A found font must take exactly one new object number,
        // and a refused one none.
        int objects = doc.ctx->highest_object;
        int handle = pdfw_findfont(doc.ctx, name, c.encoding, c.embed);
        if (!c.found) {
            EXPECT_EQ(handle, -1);
            // No orphan entry: nothing taken into the table, no object number.
            EXPECT_EQ(pdfw_get_font_count(doc.ctx), 0);
            EXPECT_EQ(doc.ctx->highest_object, objects);
            if (c.report_kind) {
                EXPECT_TRUE(doc.reported(c.report_kind, c.report_part)) << "expected report " << c.report_kind;
            }
            continue;
        }
        ASSERT_EQ(handle, 0);
        ASSERT_EQ(pdfw_get_font_count(doc.ctx), 1);
        const pdfw_font *f = pdfw_font_at(doc.ctx, handle);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->name, c.entry_name);
        EXPECT_EQ(f->encoding_index, c.encoding_index);
        EXPECT_EQ(f->kind, c.kind);
        EXPECT_EQ(f->collection, c.collection);
        EXPECT_STREQ(f->encoding_name, c.encoding_name);
        // No case here embeds, so every found entry has embed 0 and no font file.
        EXPECT_EQ(f->embed, 0);
        EXPECT_EQ(f->font_file, nullptr);
        EXPECT_EQ(f->object, objects + 1);
        EXPECT_EQ(doc.ctx->highest_object, objects + 1);
        // Success may still report under another kind. The collection-mismatch case reports under
        // PDFW_REPORT_ARGUMENT, so only LIMIT reports must be absent.
        EXPECT_EQ(doc.count_kind(PDFW_REPORT_LIMIT), 0);
    }
}

// The Helvetica entry carries the metrics of the built-in record. Codes 32 to 40 and 127 sample
// its width table.
TEST(FontsFindfont, StandardRecordIsCopiedWithOwnTexts)
{
    Doc doc;
    int h = pdfw_findfont(doc.ctx, "Helvetica", "host", 0);
    ASSERT_EQ(h, 0);
    const pdfw_font *f = pdfw_font_at(doc.ctx, h);
    EXPECT_EQ(f->flags, 0x20);
    EXPECT_EQ(f->cap_height, 718);
    EXPECT_EQ(f->x_height, 523);
    EXPECT_EQ(f->stem_v, 88);
    EXPECT_EQ(f->stem_h, 76);
    EXPECT_EQ(f->underline_position, -100);
    EXPECT_EQ(f->underline_thickness, 50);
    EXPECT_FLOAT_EQ(f->bbox[0], -166);
    EXPECT_FLOAT_EQ(f->bbox[3], 931);
    const int expected[] = {278, 278, 355, 556, 556, 889, 667, 191, 333};
    for (int c = 32; c <= 40; ++c)
        EXPECT_EQ(f->widths[c], expected[c - 32]) << "code " << c;
    EXPECT_EQ(f->widths[127], 350);
    // The table's texts are its own copies, not the constant data.
    EXPECT_NE(f->name, PDFW_CORE14_FONTS[7].name);
    EXPECT_NE(f->encoding_name, PDFW_CORE14_FONTS[7].encoding_name);
    // The built-in record brings no PostScript name, metrics block or font data. These stay null
    // until a loader fills them.
    EXPECT_EQ(f->postscript_name, nullptr);
    EXPECT_EQ(f->metrics, nullptr);
    EXPECT_EQ(f->font_data, nullptr);
}

TEST(FontsFindfont, ReuseMakesNoEntryAndNoObject)
{
    Doc doc;
    int first = pdfw_findfont(doc.ctx, "Times-Roman", "host", 0);
    ASSERT_EQ(first, 0);
    // Taken after the first entry, so the six repeat requests below must add no object at all.
    int objects = doc.ctx->highest_object;
    // "host" and "winansi" are the same encoding; any spelling of the name is the same font.
    for (const char *name : {"Times-Roman", "TIMES-ROMAN", "times-roman"})
        for (const char *encoding : {"host", "winansi"}) {
            SCOPED_TRACE(std::string(name) + " " + encoding);
            EXPECT_EQ(pdfw_findfont(doc.ctx, name, encoding, 0), first);
        }
    EXPECT_EQ(pdfw_get_font_count(doc.ctx), 1);
    EXPECT_EQ(doc.ctx->highest_object, objects);

    // Another encoding of the same name is another entry.
    int symbol = pdfw_findfont(doc.ctx, "Symbol", "builtin", 0);
    // "Symbol" is a new name, so it becomes the second entry. Its repeat returns the same handle.
    EXPECT_EQ(symbol, 1);
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Symbol", "builtin", 0), symbol);

    // CID fonts are reused by name and CMap.
    int cid = pdfw_findfont(doc.ctx, "STSong-Light", "UniGB-UCS2-H", 0);
    EXPECT_EQ(cid, 2);
    EXPECT_EQ(pdfw_findfont(doc.ctx, "STSong-Light", "UniGB-UCS2-H", 0), cid);
    // The same CID font with another CMap is a separate entry, handle 3, which makes four entries
    // in all.
    EXPECT_EQ(pdfw_findfont(doc.ctx, "STSong-Light", "UniGB-UCS2-V", 0), 3);
    EXPECT_EQ(pdfw_get_font_count(doc.ctx), 4);
}

// The table starts at PDFW_FONT_TABLE_INITIAL entries. Fourteen standard names and two CID fonts
// fill 16, and the 17th request doubles the capacity to 32.
TEST(FontsFindfont, SeventeenthFontDoublesTheTable)
{
    Doc doc;
    EXPECT_EQ(doc.ctx->font_capacity, PDFW_FONT_TABLE_INITIAL);
    const int first_object = doc.ctx->highest_object + 1;
    std::vector<std::string> names;
    // The name list ends in a null pointer. Handles follow its order, so entry i is name i.
    for (int i = 0; PDFW_STANDARD_FONT_NAMES[i]; ++i) {
        std::string name = PDFW_STANDARD_FONT_NAMES[i];
        // Symbol and ZapfDingbats are only built-in records with "builtin". With "host" they would
        // go on to the other sources and fail.
        bool symbolic = name == "Symbol" || name == "ZapfDingbats";
        EXPECT_EQ(pdfw_findfont(doc.ctx, name.c_str(), symbolic ? "builtin" : "host", 0), i) << name;
        names.push_back(name);
    }
    for (const char *cid : {"MHei-Medium", "HYGoThic-Medium"}) {
        EXPECT_EQ(pdfw_findfont(doc.ctx, cid, "Identity-H", 0), static_cast<int>(names.size()));
        names.push_back(cid);
    }
    ASSERT_EQ(pdfw_get_font_count(doc.ctx), 16);
    EXPECT_EQ(doc.ctx->font_capacity, 16);

    EXPECT_EQ(pdfw_findfont(doc.ctx, "HeiseiKakuGo-W5", "UniJIS-UCS2-H", 0), 16);
    names.push_back("HeiseiKakuGo-W5");
    EXPECT_EQ(doc.ctx->font_capacity, 32);
    ASSERT_EQ(pdfw_get_font_count(doc.ctx), 17);
    // Handles 0 to 15 stay valid and keep their fonts; new entries start clear.
    for (int i = 0; i < 17; ++i) {
        const pdfw_font *f = pdfw_font_at(doc.ctx, i);
        ASSERT_NE(f, nullptr);
        // Compares the entry's char pointer with a std::string, so the text is compared, not the
        // address.
        EXPECT_EQ(f->name, names[i]);
        // Object numbers stay consecutive from the first one, so growing the table renumbers
        // nothing.
        EXPECT_EQ(f->object, first_object + i);
    }
    // Slots past the count but inside the new capacity must read as zero. Growth has to clear the
    // added part, not just move the old entries.
    for (int i = 17; i < 32; ++i) {
        const pdfw_font &f = doc.ctx->fonts[i];
        EXPECT_EQ(f.charset, 0);
        EXPECT_EQ(f.gdi_tables, nullptr);
        EXPECT_EQ(f.used_glyphs, nullptr);
        EXPECT_EQ(f.used_chars, nullptr);
    }
    // Index 17 equals the count, so it is rejected even though the capacity is 32.
    EXPECT_EQ(pdfw_font_at(doc.ctx, 17), nullptr);
    // Lookups of old entries still work after the move.
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Courier", "host", 0), 0);
}

TEST(FontsFindfont, PdfOneTwoCidRefusalLeavesNothingToWrite)
{
    // At version 12 every CMap is refused, including Identity-H and a CMap of another collection.
    Doc doc(12);
    const int objects = doc.ctx->highest_object;
    for (const char *cmap : {"GB-EUC-H", "Identity-H", "90ms-RKSJ-H"})
        EXPECT_EQ(pdfw_findfont(doc.ctx, "HeiseiMin-W3", cmap, 0), -1) << cmap;
    EXPECT_EQ(pdfw_get_font_count(doc.ctx), 0);
    EXPECT_EQ(doc.ctx->highest_object, objects);
    // The next font gets handle 0 and the next object number.
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Courier", "host", 0), 0);
    // The refusals consumed no object number, so Courier takes the very next one.
    EXPECT_EQ(pdfw_font_at(doc.ctx, 0)->object, objects + 1);
}

TEST(FontsFindfont, CollectionMismatchIsReportedKindNine)
{
    Doc doc;
    // HeiseiMin-W3 belongs to the Japan1 collection but GB-EUC-H to another. The request still
    // succeeds, reports an argument problem naming the CMap, and keeps the font's own collection.
    int h = pdfw_findfont(doc.ctx, "HeiseiMin-W3", "GB-EUC-H", 0);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(doc.reported(PDFW_REPORT_ARGUMENT, "GB-EUC-H"));
    EXPECT_EQ(pdfw_font_at(doc.ctx, h)->collection, PDFW_CID_JAPAN1);
    // Identity CMaps fit every collection.
    doc.reports.clear();
    EXPECT_GE(pdfw_findfont(doc.ctx, "HeiseiMin-W3", "Identity-V", 0), 0);
    EXPECT_EQ(doc.count_kind(PDFW_REPORT_ARGUMENT), 0);
}

TEST(FontsFindfont, FontWarningSwitchSilencesNotFound)
{
    Doc doc;
    EXPECT_EQ(pdfw_get_font_warnings(doc.ctx), 1);
    // With warnings off, neither the unknown font nor the unknown encoding leaves a LIMIT report,
    // though both requests still return -1.
    pdfw_set_font_warnings(doc.ctx, 0);
    EXPECT_EQ(pdfw_get_font_warnings(doc.ctx), 0);
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Arial", "host", 0), -1);
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Courier", "klingon", 0), -1);
    EXPECT_EQ(doc.count_kind(PDFW_REPORT_LIMIT), 0);
    pdfw_set_font_warnings(doc.ctx, 1);
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Arial", "host", 0), -1);
    // Back on, one failed request gives exactly one LIMIT report.
    EXPECT_EQ(doc.count_kind(PDFW_REPORT_LIMIT), 1);
}

TEST(FontsFindfont, DeadContextsAndNoDocument)
{
    EXPECT_EQ(pdfw_findfont(nullptr, "Courier", "host", 0), -1);
    EXPECT_EQ(pdfw_find_host_font(nullptr, "Courier", 0), -1);
    // A zeroed context is rejected by both lookups with -1.
    pdfw_context dead;
    memset(&dead, 0, sizeof dead);
    EXPECT_EQ(pdfw_findfont(&dead, "Courier", "host", 0), -1);
    EXPECT_EQ(pdfw_find_host_font(&dead, "Courier", 0), -1);

    // A context without an open document has no table: reported scope, -1.
    pdfw_context *ctx = pdfw_create();
    testutil::ReportLog log(ctx);
    EXPECT_EQ(pdfw_findfont(ctx, "Courier", "host", 0), -1);
    EXPECT_EQ(pdfw_find_host_font(ctx, "Courier", 0), -1);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].kind, PDFW_REPORT_SCOPE);
    pdfw_delete(ctx);
}

// Closing the document must release the table (a null pointer, count 0). qpdf checks the written
// file only where that tool is installed.
TEST(FontsFindfont, TableIsFreshAfterTheDocumentCloses)
{
    testutil::TempDir dir;
    std::string path = dir.file("fonts.pdf");
    pdfw_context *ctx = pdfw_create();
    ASSERT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    EXPECT_EQ(pdfw_findfont(ctx, "Helvetica", "host", 0), 0);
    EXPECT_EQ(pdfw_findfont(ctx, "STSong-Light", "UniGB-UCS2-H", 0), 1);
    pdfw_begin_page(ctx, 200, 200, 0);
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    EXPECT_EQ(ctx->fonts, nullptr);
    EXPECT_EQ(pdfw_get_font_count(ctx), 0);
    if (testutil::have_tool("qpdf")) {
        EXPECT_EQ(testutil::run("qpdf --check " + testutil::quote(path)).exit_code, 0);
    }

    // A second document starts again from the initial capacity and handle 0. The encoding slots
    // hold only the three built-ins, so slot 3 is empty again.
    ASSERT_EQ(pdfw_open_file(ctx, dir.file("second.pdf").c_str()), 1);
    EXPECT_EQ(pdfw_get_font_count(ctx), 0);
    EXPECT_EQ(ctx->font_capacity, PDFW_FONT_TABLE_INITIAL);
    EXPECT_EQ(pdfw_findfont(ctx, "STSong-Light", "UniGB-UCS2-H", 0), 0);
    EXPECT_EQ(ctx->encodings[0], &PDFW_ENCODING_WINANSI);
    EXPECT_EQ(ctx->encodings[1], &PDFW_ENCODING_MACROMAN);
    EXPECT_EQ(ctx->encodings[2], &PDFW_ENCODING_EBCDIC);
    EXPECT_EQ(ctx->encodings[3], nullptr);
    pdfw_free_tables(ctx);
    pdfw_delete(ctx);
}

// ---- The font sources, through fakes ----------------------------------------

TEST(FontsSources, FixedOrder)
{
    struct OrderCase {
        const char *label;
        bool no_host_fonts;
        const char *expected;
    };
    // Every resource matches "*", so each loader is reached and fails. The first pass (read_file
    // 0) asks AFM, PFM, the installed TrueType source and the outline file. The second pass
    // (read_file 1) repeats all of these except the installed TrueType step. With no_host_fonts
    // that pathless "ttf:Foo:-" step disappears. The installed-font loader is never asked by
    // pdfw_findfont.
    const OrderCase cases[] = {
        {"all sources", false,
         "R:FontAFM:0\nafm:Foo:/a\nR:FontPFM:0\npfm:Foo:/p\nttf:Foo:-:0\nR:FontOutline:0\nttf:Foo:/o:0\n"
         "R:FontAFM:1\nafm:Foo:/a\nR:FontPFM:1\npfm:Foo:/p\nR:FontOutline:1\nttf:Foo:/o:0\n"},
        {"no installed fonts", true,
         "R:FontAFM:0\nafm:Foo:/a\nR:FontPFM:0\npfm:Foo:/p\nR:FontOutline:0\nttf:Foo:/o:0\n"
         "R:FontAFM:1\nafm:Foo:/a\nR:FontPFM:1\npfm:Foo:/p\nR:FontOutline:1\nttf:Foo:/o:0\n"},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.label);
        FakeDoc doc;
        // Set directly on the context field rather than through a setter.
        doc.ctx->no_host_fonts = c.no_host_fonts;
        doc.fake.resources = {{"FontAFM:*", "/a"}, {"FontPFM:*", "/p"}, {"FontOutline:*", "/o"}};
        EXPECT_EQ(pdfw_findfont(doc.ctx, "Foo", "host", 0), -1);
        EXPECT_EQ(joined(doc.fake.log), c.expected);
        EXPECT_TRUE(doc.reported(PDFW_REPORT_LIMIT, "Foo"));
    }
}

TEST(FontsSources, StandardFontsComeFirstAndMissingResourcesSkipLoaders)
{
    FakeDoc doc;
    doc.fake.resources = {{"FontAFM:*", "/a"}};
    // A standard name is answered from the built-in record before any source is asked, so even the
    // resource lookup is skipped.
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Courier", "host", 0), 0);
    EXPECT_TRUE(doc.fake.log.empty()) << joined(doc.fake.log);

    doc.fake.log.clear();
    doc.fake.resources.clear();
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Bar", "host", 0), -1);
    // Without resources, each file loader is skipped after its lookup returns null. Only the
    // lookups and the pathless TrueType call remain.
    EXPECT_EQ(joined(doc.fake.log),
              "R:FontAFM:0\nR:FontPFM:0\nttf:Bar:-:0\nR:FontOutline:0\n"
              "R:FontAFM:1\nR:FontPFM:1\nR:FontOutline:1\n");
}

TEST(FontsSources, FailedSourceLeavesNothingBehind)
{
    FakeDoc doc;
    doc.fake.resources = {{"FontAFM:*", "/a"}};
    // The failing AFM fake leaves allocated texts in slot 0. The lookup must free them and clear
    // the slot, so Courier then lands cleanly in handle 0.
    doc.fake.afm_leaves_junk = true;
    int objects = doc.ctx->highest_object;
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Junk", "host", 0), -1);
    EXPECT_EQ(pdfw_get_font_count(doc.ctx), 0);
    EXPECT_EQ(doc.ctx->highest_object, objects);
    EXPECT_EQ(doc.ctx->fonts[0].name, nullptr);  // slot is clear for the next request
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Courier", "host", 0), 0);
    EXPECT_STREQ(pdfw_font_at(doc.ctx, 0)->name, "Courier");
}

// For "MyriadMM_400_600_", the sources see only "MyriadMM", the text up to the "MM" before "_".
// The entry keeps the full name, so each instance is its own entry while loading from the same
// file.
TEST(FontsSources, MultipleMasterInstanceKeepsItsFullName)
{
    FakeDoc doc;
    doc.fake.resources = {{"FontAFM:MyriadMM", "/myriad.afm"}};
    doc.fake.afm_succeeds_for = "MyriadMM";
    doc.fake.afm_kind = PDFW_FONT_MMTYPE1;
    int h = pdfw_findfont(doc.ctx, "MyriadMM_400_600_", "host", 0);
    ASSERT_EQ(h, 0);
    // The AFM loader succeeds at once, so no later source is asked.
    EXPECT_EQ(joined(doc.fake.log), "R:FontAFM:0\nafm:MyriadMM:/myriad.afm\n");
    EXPECT_STREQ(pdfw_font_at(doc.ctx, h)->name, "MyriadMM_400_600_");
    EXPECT_EQ(pdfw_font_at(doc.ctx, h)->kind, PDFW_FONT_MMTYPE1);
    // The same instance again is the same entry; another instance is another.
    EXPECT_EQ(pdfw_findfont(doc.ctx, "MyriadMM_400_600_", "host", 0), h);
    EXPECT_EQ(pdfw_findfont(doc.ctx, "MyriadMM_700_600_", "host", 0), 1);

    // With embedding no source is asked.
    doc.fake.log.clear();
    // An MM_ instance with embedding is refused before any source is asked, and the table keeps
    // its two entries.
    EXPECT_EQ(pdfw_findfont(doc.ctx, "MyriadMM_300_600_", "host", 1), -1);
    EXPECT_TRUE(doc.fake.log.empty());
    EXPECT_EQ(pdfw_get_font_count(doc.ctx), 2);
}

// 63 characters are accepted and 64 refused before any source call. pdfw_find_host_font also
// refuses the 64-character name, even though the fake would accept its first 63 characters. This
// shows the name is refused rather than cut short.
TEST(FontsSources, NameLengthLimit)
{
    FakeDoc doc;
    std::string n63 = long_name(63), n64 = long_name(64);
    doc.fake.afm_succeeds_for = n63;
    doc.fake.resources = {{"FontAFM:*", "/a"}};
    EXPECT_EQ(pdfw_findfont(doc.ctx, n63.c_str(), "host", 0), 0);
    EXPECT_EQ(pdfw_font_at(doc.ctx, 0)->name, n63);
    doc.fake.log.clear();
    EXPECT_EQ(pdfw_findfont(doc.ctx, n64.c_str(), "host", 0), -1);
    EXPECT_TRUE(doc.fake.log.empty());
    doc.fake.gdi_succeeds_for = n63;
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, n64.c_str(), 0), -1);
    EXPECT_TRUE(doc.fake.log.empty());
}

struct EmbedCase {
    const char *label;
    int kind;
    bool outline_resource;
    // When set, the pathless TrueType fake fills the font with in-memory data. Otherwise the AFM
    // fake succeeds.
    bool in_memory;  // the installed TrueType source fills the font
    int expected;  // handle or -1
    const char *font_file;
};

TEST(FontsSources, EmbeddingNeedsAFontFileOrData)
{
    // Type 1 embeds only with an outline resource, which becomes font_file. The CID kind is
    // refused even with one. TrueType data in memory embeds, and font_file holds the last path the
    // resource lookup returned, here the AFM one.
    const EmbedCase cases[] = {
        {"Type 1 with outline resource", PDFW_FONT_TYPE1, true, false, 0, "/outline.pfb"},
        {"Type 1 without outline resource", PDFW_FONT_TYPE1, false, false, -1, nullptr},
        {"CID kind cannot be embedded", PDFW_FONT_CIDFONT, true, false, -1, nullptr},
        {"TrueType in memory takes the last resource", PDFW_FONT_TRUETYPE, false, true, 0, "/metrics.afm"},
    };
    for (const EmbedCase &c : cases) {
        SCOPED_TRACE(c.label);
        FakeDoc doc;
        // Every case has an AFM resource for "Face"; only the loader that succeeds differs.
        // afm_kind matters only when the AFM loader is the one that succeeds.
        doc.fake.resources = {{"FontAFM:Face", "/metrics.afm"}};
        if (c.outline_resource)
            doc.fake.resources["FontOutline:Face"] = "/outline.pfb";
        if (c.in_memory)
            doc.fake.ttf_succeeds_for = "Face";
        else
            doc.fake.afm_succeeds_for = "Face";
        doc.fake.afm_kind = c.kind;
        int objects = doc.ctx->highest_object;
        int h = pdfw_findfont(doc.ctx, "Face", "host", 1);
        EXPECT_EQ(h, c.expected);
        // A refused embedding must take back everything: no entry and no object number.
        if (h < 0) {
            EXPECT_EQ(pdfw_get_font_count(doc.ctx), 0);
            EXPECT_EQ(doc.ctx->highest_object, objects);
            continue;
        }
        const pdfw_font *f = pdfw_font_at(doc.ctx, h);
        EXPECT_EQ(f->embed, 1);
        EXPECT_STREQ(f->font_file, c.font_file);
    }
}

// An unknown encoding name is looked up as an "Encoding" resource with read_file 1 before any font
// source. It is loaded into slot 3, the first after the three built-ins.
TEST(FontsSources, EncodingResourceFillsTheNextSlot)
{
    FakeDoc doc;
    doc.fake.resources = {{"Encoding:myenc", "/myenc.enc"}, {"FontAFM:Face", "/face.afm"}};
    doc.fake.afm_succeeds_for = "Face";
    int h = pdfw_findfont(doc.ctx, "Face", "myenc", 0);
    ASSERT_EQ(h, 0);
    EXPECT_EQ(pdfw_font_at(doc.ctx, h)->encoding_index, 3);
    ASSERT_NE(pdfw_font_encoding(doc.ctx, 3), nullptr);
    EXPECT_STREQ(pdfw_font_encoding(doc.ctx, 3)->name, "myenc");
    EXPECT_EQ(joined(doc.fake.log), "R:Encoding:1\nenc:/myenc.enc\nR:FontAFM:0\nafm:Face:/face.afm\n");

    // Once loaded the slot is found by name; no second load.
    doc.fake.log.clear();
    // The second request finds slot 3 by its name, so neither the resource lookup nor the loader
    // runs again.
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Face", "myenc", 0), h);
    EXPECT_TRUE(doc.fake.log.empty()) << joined(doc.fake.log);
    // A second encoding takes slot 4; the built-in slots stay as they are.
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Face", "other", 0), -1);
    doc.fake.resources["Encoding:other"] = "/other.enc";
    EXPECT_EQ(pdfw_findfont(doc.ctx, "Face", "other", 0), 1);
    EXPECT_EQ(pdfw_font_at(doc.ctx, 1)->encoding_index, 4);
    EXPECT_EQ(pdfw_font_encoding(doc.ctx, 0), &PDFW_ENCODING_WINANSI);
    // A negative slot index returns null rather than reading outside the array.
    EXPECT_EQ(pdfw_font_encoding(doc.ctx, -1), nullptr);
    // The loaded encodings are released with the table (checked by the leak checker).
}

// ---- pdfw_find_host_font ------------------------------------------------------

// Off, no lookup reaches the installed fonts (fonts-dejavu-core is installed
// by scripts/install-deps); the built-in fonts stay, and on again finds the face.
TEST(FontsHostFont, InstalledFontsCanBeLeftOut)
{
    // Installed fonts are on by default. Turned off, DejaVu Sans is found by neither lookup, while
    // the standard fonts still resolve. The log description is printed if the final lookup fails.
    Doc doc;
    EXPECT_EQ(pdfw_get_installed_fonts(doc.ctx), 1);
    pdfw_set_installed_fonts(doc.ctx, 0);
    EXPECT_EQ(pdfw_get_installed_fonts(doc.ctx), 0);
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, "DejaVu Sans", 0), -1);
    EXPECT_EQ(pdfw_findfont(doc.ctx, "DejaVu Sans", "winansi", 0), -1);
    EXPECT_GE(pdfw_findfont(doc.ctx, "Helvetica", "winansi", 0), 0);
    pdfw_set_installed_fonts(doc.ctx, 1);
    EXPECT_EQ(pdfw_get_installed_fonts(doc.ctx), 1);
    EXPECT_GE(pdfw_find_host_font(doc.ctx, "DejaVu Sans", 0), 0) << doc.log.describe();
}

TEST(FontsHostFont, ReuseLoadAndRefusals)
{
    FakeDoc doc;
    doc.fake.gdi_succeeds_for = "Arial";

    // A host-font entry starts with an empty used-character buffer of PDFW_USED_CHAR_CAPACITY. The
    // glyph set is only made for embedding.
    int arial = pdfw_find_host_font(doc.ctx, "Arial", 0);
    ASSERT_EQ(arial, 0);
    const pdfw_font *f = pdfw_font_at(doc.ctx, arial);
    EXPECT_EQ(f->used_char_count, 0);
    EXPECT_EQ(f->used_char_capacity, PDFW_USED_CHAR_CAPACITY);
    EXPECT_NE(f->used_chars, nullptr);
    EXPECT_EQ(f->used_glyphs, nullptr);
    EXPECT_EQ(f->embed, 0);
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, "Arial", 1), arial);  // same name, whatever the request

    // An entry made by pdfw_findfont is found whatever its encoding.
    int symbol = pdfw_findfont(doc.ctx, "Symbol", "builtin", 0);
    doc.fake.log.clear();
    // Existing entries are matched by name without regard to case and whatever their encoding, so
    // the Symbol entry from pdfw_findfont is returned.
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, "Symbol", 0), symbol);
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, "SYMBOL", 0), symbol);
    // A standard name never goes to the installed fonts without embedding.
    int courier = pdfw_find_host_font(doc.ctx, "courier", 0);
    EXPECT_EQ(courier, 2);
    EXPECT_STREQ(pdfw_font_at(doc.ctx, courier)->name, "Courier");
    EXPECT_EQ(pdfw_font_at(doc.ctx, courier)->encoding_index, PDFW_ENC_WINANSI);
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, "zapfdingbats", 0), 3);
    EXPECT_EQ(pdfw_font_at(doc.ctx, 3)->encoding_index, PDFW_ENC_BUILTIN);
    EXPECT_TRUE(doc.fake.log.empty()) << joined(doc.fake.log);

    // Embedding: a used-glyph set of 65535 bits.
    doc.fake.gdi_succeeds_for = "Verdana";
    int verdana = pdfw_find_host_font(doc.ctx, "Verdana", 1);
    ASSERT_EQ(verdana, 4);
    f = pdfw_font_at(doc.ctx, verdana);
    EXPECT_EQ(f->embed, 1);
    ASSERT_NE(f->used_glyphs, nullptr);
    // The first int of the glyph set holds its bit count. memcpy reads it without assuming the
    // buffer's alignment.
    int bits = 0;
    memcpy(&bits, f->used_glyphs, sizeof bits);
    EXPECT_EQ(bits, PDFW_USED_GLYPH_BITS);
    // Embedding from an installed font needs no font file, so the path stays null.
    EXPECT_EQ(f->font_file, nullptr);

    // A kind that cannot be embedded, an unknown face, an MM_ instance with embedding.
    int count = pdfw_get_font_count(doc.ctx);
    int objects = doc.ctx->highest_object;
    doc.fake.gdi_succeeds_for = "Odd";
    // The loader succeeds but returns a CID kind, which cannot be embedded, so the request fails
    // anyway.
    doc.fake.gdi_kind = PDFW_FONT_CIDFONT;
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, "Odd", 1), -1);
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, "Nowhere", 0), -1);
    EXPECT_TRUE(doc.reported(PDFW_REPORT_LIMIT, "Nowhere"));
    doc.fake.log.clear();
    // An MM_ instance with embedding is refused before the installed-font loader is called.
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, "FooMM_1_", 1), -1);
    EXPECT_TRUE(doc.fake.log.empty());
    EXPECT_EQ(pdfw_get_font_count(doc.ctx), count);
    EXPECT_EQ(doc.ctx->highest_object, objects);

    // MM_ without embedding: looked up by the base name, entry keeps the full name.
    doc.fake.gdi_succeeds_for = "FooMM";
    doc.fake.gdi_kind = PDFW_FONT_TRUETYPE;
    int mm = pdfw_find_host_font(doc.ctx, "FooMM_1_", 0);
    ASSERT_EQ(mm, count);
    EXPECT_STREQ(pdfw_font_at(doc.ctx, mm)->name, "FooMM_1_");
    EXPECT_EQ(doc.fake.log.back(), "gdi:FooMM:0");
}

TEST(FontsHostFont, DefaultSourcesFindNoInstalledFont)
{
    Doc doc;
    // Installed face names have at most 31 characters.
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, "ArialArialArialArialArialArialAr", 0), -1);
    EXPECT_EQ(pdfw_get_font_count(doc.ctx), 0);
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, "Helvetica", 0), 0);  // a standard font all the same
}

// ---- Read-outs ---------------------------------------------------------------------

TEST(FontsMetrics, CapHeightAscenderDescenderFromTheAfmData)
{
    Doc doc;
    for (int i = 0; PDFW_STANDARD_FONT_NAMES[i]; ++i) {
        std::string name = PDFW_STANDARD_FONT_NAMES[i];
        SCOPED_TRACE(name);
        bool symbolic = name == "Symbol" || name == "ZapfDingbats";
        int h = pdfw_findfont(doc.ctx, name.c_str(), symbolic ? "builtin" : "host", 0);
        ASSERT_EQ(h, i);
        std::map<std::string, std::string> afm = afm_header(kAfmDir + name + ".afm");
        // Confirms the fixture file belongs to this font before its numbers are trusted.
        ASSERT_EQ(afm["FontName"], name);
        // Fonts whose AFM has no such line carry the record defaults.
        struct {
            int which;
            const char *key;
            int fallback;
        } metrics[] = {{PDFW_FONT_METRIC_CAPHEIGHT, "CapHeight", 700},
                       {PDFW_FONT_METRIC_ASCENDER, "Ascender", 800},
                       {PDFW_FONT_METRIC_DESCENDER, "Descender", -200}};
        for (auto &m : metrics) {
            int units = afm.count(m.key) ? std::stoi(afm[m.key]) : m.fallback;
            float value = -1;
            ASSERT_EQ(pdfw_get_font_metric(doc.ctx, m.which, h, &value), 1);
            EXPECT_FLOAT_EQ(value, units / 1000.0f) << m.key;
        }
    }
    float value = 0;
    // Handle 7 is Helvetica and handle 9 is Times-Roman, by the order of the standard name list.
    ASSERT_EQ(pdfw_get_font_metric(doc.ctx, PDFW_FONT_METRIC_CAPHEIGHT, 7, &value), 1);  // Helvetica
    EXPECT_EQ(value, 0.718f);
    ASSERT_EQ(pdfw_get_font_metric(doc.ctx, PDFW_FONT_METRIC_CAPHEIGHT, 9, &value), 1);  // Times-Roman
    EXPECT_EQ(value, 0.662f);
    ASSERT_EQ(pdfw_get_font_metric(doc.ctx, PDFW_FONT_METRIC_DESCENDER, 9, &value), 1);
    EXPECT_EQ(value, -0.217f);
    // None of these valid read-outs may leave an argument report.
    EXPECT_EQ(doc.count_kind(PDFW_REPORT_ARGUMENT), 0);
}

TEST(FontsMetrics, IndexOutsideTheTable)
{
    Doc doc;
    ASSERT_EQ(pdfw_findfont(doc.ctx, "Helvetica", "host", 0), 0);
    struct {
        int which;
        int index;
        const char *report;
    } cases[] = {{PDFW_FONT_METRIC_CAPHEIGHT, 1, "1 capheight"},
                 {PDFW_FONT_METRIC_ASCENDER, -1, "-1 ascender"},
                 {PDFW_FONT_METRIC_DESCENDER, 16, "16 descender"},
                 {7, 0, "font metric 7"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.report);
        doc.reports.clear();
        float value = 5;
        EXPECT_EQ(pdfw_get_font_metric(doc.ctx, c.which, c.index, &value), 0);
        EXPECT_EQ(value, 0.0f);
        ASSERT_EQ(doc.reports.size(), 1u);
        EXPECT_EQ(doc.reports[0].kind, PDFW_REPORT_ARGUMENT);
        EXPECT_EQ(doc.reports[0].text, c.report);
    }
    float value = 5;
    // With no context there is nowhere to report, but the value is still zeroed.
    EXPECT_EQ(pdfw_get_font_metric(nullptr, PDFW_FONT_METRIC_CAPHEIGHT, 0, &value), 0);
    EXPECT_EQ(value, 0.0f);
}

TEST(FontsCurrent, CurrentFontAndSize)
{
    // Missing or dead context: -1, not the valid handle 0.
    EXPECT_EQ(pdfw_get_current_font(nullptr), -1);
    pdfw_context dead;
    memset(&dead, 0, sizeof dead);
    EXPECT_EQ(pdfw_get_current_font(&dead), -1);
    EXPECT_EQ(pdfw_get_current_fontsize(&dead), 0.0f);
    EXPECT_EQ(pdfw_get_current_fontsize(nullptr), 0.0f);

    Doc doc;
    // No font yet: reported, -1.
    doc.ctx->tstate[doc.ctx->save_level].font = -1;
    EXPECT_EQ(pdfw_get_current_font(doc.ctx), -1);
    EXPECT_EQ(doc.count_kind(PDFW_REPORT_LIMIT), 1);
    pdfw_get_current_fontsize(doc.ctx);
    EXPECT_EQ(doc.count_kind(PDFW_REPORT_LIMIT), 2);

    // The text state of the current save level holds the font.
    ASSERT_EQ(pdfw_findfont(doc.ctx, "Courier", "host", 0), 0);
    ASSERT_EQ(pdfw_findfont(doc.ctx, "Helvetica", "host", 0), 1);
    doc.reports.clear();
    // Both read-outs take their values from the current save level's text state, with no report.
    doc.ctx->tstate[doc.ctx->save_level].font = 1;
    doc.ctx->tstate[doc.ctx->save_level].font_size = 12.5f;
    EXPECT_EQ(pdfw_get_current_font(doc.ctx), 1);
    EXPECT_EQ(pdfw_get_current_fontsize(doc.ctx), 12.5f);
    EXPECT_TRUE(doc.reports.empty());

    // A handle outside the table is never passed on.
    doc.ctx->tstate[doc.ctx->save_level].font = 7;
    EXPECT_EQ(pdfw_get_current_font(doc.ctx), -1);
    EXPECT_EQ(doc.count_kind(PDFW_REPORT_LIMIT), 1);
}
