// PDF name bodies, the resource configuration and the resource file, and
// encoding files.

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "report_context.h"
#include "pdfw_fonts.h"
#include "pdfw_internal.h"
#include "pdfw_metrics.h"

namespace {

struct Collector {
    std::string bytes;
};

// Output callback that appends each chunk the writer emits to the Collector held as the context's
// opaque pointer; returning count tells the writer every byte was taken.
size_t collect(pdfw_context *ctx, const void *data, size_t count)
{
    Collector *c = static_cast<Collector *>(pdfw_get_opaque(ctx));
    c->bytes.append(static_cast<const char *>(data), count);
    return count;
}

// The name body pdfw_write_name writes for the given bytes.
std::string name_of(const std::string &bytes)
{
    Collector c;
    // No callbacks yet, only the Collector as opaque data, so collect can find it later.
    pdfw_context *ctx = pdfw_create_with_callbacks(nullptr, nullptr, nullptr, nullptr, &c);
    pdfw_reset_output(ctx);
    pdfw_set_io_callbacks(ctx, collect, nullptr, nullptr, nullptr);
    pdfw_write_name(ctx, bytes.data(), bytes.size());
    // The writer buffers its output, so without this flush part of the name could still be held in
    // the context when it is deleted and never reach the Collector.
    pdfw_flush(ctx);
    pdfw_delete(ctx);
    return c.bytes;
}

}  // namespace

// ---- Names ---------------------------------------------------------------------

TEST(NameWriter, EscapesDelimitersHashAndBytesOutsidePrintableRange)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Bytes outside 33..126, the delimiters and '#' itself become '#' plus two uppercase hex
    // digits: a space gives "#20", '/' gives "#2F", 0xE9 gives "#E9"; "!" (33) and "~" (126) are
    // the edge bytes that pass through unchanged.
    const Case cases[] = {
        {"", ""},
        {"Times-Roman", "Times-Roman"},
        {"A B/C", "A#20B#2FC"},
        {"()<>[]{}/%#", "#28#29#3C#3E#5B#5D#7B#7D#2F#25#23"},
        {std::string("\x00\x01\x1f\x20", 4), "#00#01#1F#20"},
        {"!~", "!~"},  // 33 and 126 stay
        {"\x7f\x80\xfe\xff", "#7F#80#FE#FF"},
        {"Caf\xe9 Bold", "Caf#E9#20Bold"},
        {"a#b", "a#23b"},
        {"x\ty\nz", "x#09y#0Az"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(name_of(c.in), c.out) << "input " << c.in;
}

TEST(NameWriter, EveryByteRoundTripsThroughTheEscapes)
{
    // Every byte value 0..255 once, including NUL, which std::string holds fine.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // Three copies make 768 input bytes, and at most three output bytes each, so escapes also have
    // to survive the writer's chunk boundaries.
    std::string body = name_of(all + all + all);  // longer than the writer's chunk
    std::string decoded;
    for (size_t i = 0; i < body.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        // Each output byte, escaped or not, must lie in the printable range 33..126.
        ASSERT_GE(c, 33);
        ASSERT_LE(c, 126);
        ASSERT_EQ(strchr("()<>[]{}/%", c), nullptr) << "unescaped delimiter at " << i;
        if (c == '#') {
            // An escape needs two more bytes after the '#': with i at the '#', i + 2 must still be
            // an index inside the body.
            ASSERT_LE(i + 2, body.size() - 1);
            // Decodes the two hex digits back to the byte, for example "#E9" gives 233, so the
            // output can be compared with the input.
            decoded += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            // The hex digits must already be uppercase: the pair is compared with an uppercased
            // copy of itself, so "#e9" would fail here.
            EXPECT_EQ(body.substr(i + 1, 2), [&] {
                std::string h = body.substr(i + 1, 2);
                for (char &ch : h)
                    ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
                return h;
            }());
            // Skips the two digits; the loop's own ++i then moves past the escape.
            i += 2;
        } else {
            decoded += static_cast<char>(c);
        }
    }
    // A decoded body equal to the input shows that no byte was dropped or doubled at chunk edges.
    EXPECT_EQ(decoded, all + all + all);
}

TEST(NameWriter, NullContextOrBytesWriteNothing)
{
    // A null context must be tolerated with no crash; there is nothing to collect.
    pdfw_write_name(nullptr, "A", 1);
    EXPECT_EQ(name_of(""), "");
    Collector c;
    pdfw_context *ctx = pdfw_create_with_callbacks(nullptr, nullptr, nullptr, nullptr, &c);
    pdfw_reset_output(ctx);
    pdfw_set_io_callbacks(ctx, collect, nullptr, nullptr, nullptr);
    // Null bytes with a nonzero length must write nothing rather than read from the null pointer.
    pdfw_write_name(ctx, nullptr, 5);
    pdfw_flush(ctx);
    pdfw_delete(ctx);
    EXPECT_EQ(c.bytes, "");
}

// ---- Resource configuration ------------------------------------------------------

namespace {

using testutil::Report;

// A context (no document unless asked) with its reports collected.
struct Ctx : testutil::ReportingContext {
    // Reports raised on this context land in reports and are checked with reported and count_kind;
    // encoding loads below always use a context with a document open.
    explicit Ctx(bool open_document = false) : ReportingContext(open_document) { }
};

// Unique scratch directory under /tmp, removed with everything in it when the object goes out of
// scope.
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/pdfw_res_XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl; the result is copied into path before the local
        // array goes away.
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Creates or truncates the file (mode "wb") and returns its full path, so writing the same
    // name again replaces the old contents, which the mutation run relies on.
    std::string write(const std::string &name, const std::string &bytes) const
    {
        std::string file = path + "/" + name;
        FILE *f = fopen(file.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return file;
    }
};

// Maps a null lookup result to "(none)" so the result can be compared as a string; read is passed
// through and decides whether the lookup may read the resource file.
std::string find(pdfw_context *ctx, const char *category, const char *key, int read = 0)
{
    const char *v = pdfw_find_resource(ctx, category, key, read);
    return v ? v : "(none)";
}

// The logical lines of a text, as pdfw_read_resource_line gives them.
std::vector<std::string> logical_lines(const std::string &text)
{
    Ctx c;
    std::vector<std::string> lines;
    // fmemopen gives a FILE over the string's bytes; the const_cast only fits its signature, since
    // mode "r" never writes the buffer.
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (!f)
        return lines;
    // Reads until a null line; each line is freed with the same context that returned it.
    while (char *line = pdfw_read_resource_line(c.ctx, f)) {
        lines.push_back(line);
        pdfw_free(c.ctx, line);
    }
    fclose(f);
    return lines;
}

}  // namespace

TEST(ResourceLines, CommentsBlanksAndContinuation)
{
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::string> lines;
    };
    // A backslash at the end of a line joins the next line, keeping any blank before it ("a b
    // \\\nc" gives "a b c"); an empty or comment-only line ends the joining, so "a\\\n\nb" gives
    // "a" and "b".
    const Case cases[] = {
        {"plain", "a\nb\n", {"a", "b"}},
        {"no final line end", "a\nb", {"a", "b"}},
        {"comment only and blanks skipped", "% note\n   \n\t\nx=1 % tail\n", {"x=1"}},
        {"escaped percent stays", "50\\%=half % real comment\n", {"50\\%=half"}},
        {"trailing blanks and CR", "a \t\r\nb\r\n", {"a", "b"}},
        {"join keeps the blank", "a b \\\nc\n", {"a b c"}},
        {"join without blank", "b\\\nc\n", {"bc"}},
        {"three lines joined", "a\\\nb\\\nc\nd\n", {"abc", "d"}},
        {"empty line ends the joining", "a\\\n\nb\n", {"a", "b"}},
        {"comment line ends the joining", "a\\\n% only a comment\nb\n", {"a", "b"}},
        {"continuation at the end of the file", "a\\", {"a"}},
        {"leading blanks stay", "  x\n", {"  x"}},
        {"percent at the start", "%\n%%\n", {}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(logical_lines(k.text), k.lines) << k.what;
}

TEST(ResourceLines, LongPhysicalLinesAreCut)
{
    // One physical line of 3000 bytes: only its first PDFW_RESOURCE_LINE_MAX bytes come back, and
    // the rest of it does not show up as an extra line, so exactly two lines result.
    std::string text = std::string(3000, 'a') + "\nnext\n";
    std::vector<std::string> lines = logical_lines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(PDFW_RESOURCE_LINE_MAX, 'a'));
    EXPECT_EQ(lines[1], "next");
    // Joined lines may be longer than one physical line.
    std::string joined;
    // Five pieces of 1000 bytes, each ending in a continuation, plus "end": 5 * 1000 + 3 = 5003
    // bytes in one logical line.
    for (int i = 0; i < 5; ++i)
        joined += std::string(1000, static_cast<char>('a' + i)) + "\\\n";
    joined += "end\n";
    lines = logical_lines(joined);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 5003u);
}

TEST(ResourceLines, StripCommentInPlace)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // A comment starts at the first '%' that has no backslash right before it, and trailing
    // blanks, CR and LF go too; "a\\\\%b" (a, two backslashes, %, b) stays whole because the '%'
    // still follows a backslash.
    const Case cases[] = {{"abc % x", "abc"}, {"a\\%b%c", "a\\%b"},  {"%", ""},
                          {"  \t\r\n", ""},   {"x\r\n", "x"},        {"", ""},
                          {"\\%", "\\%"},     {"a\\\\%b", "a\\\\%b"}};
    for (const Case &k : cases) {
        char buffer[64];
        strcpy(buffer, k.in);
        pdfw_strip_resource_comment(buffer);
        EXPECT_STREQ(buffer, k.out) << k.in;
    }
    // A null buffer must be ignored.
    pdfw_strip_resource_comment(nullptr);
}

TEST(ResourceConfig, AddWithPrefixesAndCategories)
{
    struct Case {
        const char *category;
        const char *key;
        const char *value;
        const char *prefix;
        const char *stored;  // null: dropped
    };
    // A prefix's first character is dropped and the rest joined with '/': "/C:/fonts" + "a.afm"
    // gives "C:/fonts/a.afm", "//usr/share/fonts" keeps one leading slash, and "/./rel" gives
    // "rel/d.pfm". A value's leading "./" goes only when there is no prefix. "UPR" and the
    // lowercase "fontafm" are dropped.
    const Case cases[] = {
        {"FontAFM", "Times-Bold", "C:/fonts/tib.afm", nullptr, "C:/fonts/tib.afm"},
        {"FontAFM", "A", "a.afm", "/C:/fonts", "C:/fonts/a.afm"},
        {"FontAFM", "B", "./b.afm", nullptr, "b.afm"},
        {"FontAFM", "C", "./c.afm", "/C:/fonts", "C:/fonts/./c.afm"},
        {"FontPFM", "D", "d.pfm", "/./rel", "rel/d.pfm"},
        {"FontPFM", "E", "e.pfm", "/", "e.pfm"},
        {"FontOutline", "F", "f.pfb", "//usr/share/fonts", "/usr/share/fonts/f.pfb"},
        {"Encoding", "G", "g.enc", "/./", "g.enc"},
        {"FontOutline", "H", "", nullptr, ""},
        {"UPR", "I", "i", nullptr, nullptr},
        {"fontafm", "J", "j", nullptr, nullptr},
    };
    Ctx c;
    for (const Case &k : cases)
        pdfw_add_resource(c.ctx, k.category, k.key, k.value, k.prefix);
    // Lookups here pass read 0, so only the entries added above are searched.
    for (const Case &k : cases)
        EXPECT_EQ(find(c.ctx, k.category, k.key), k.stored ? k.stored : "(none)") << k.key;
    // Categories in the order of their first entry; entries in order added.
    std::vector<std::string> names;
    // Categories form a singly linked list; the four names in it also show that the two dropped
    // categories created no node.
    for (pdfw_resource_category *cat = c.ctx->resource_categories; cat; cat = cat->next)
        names.push_back(cat->name);
    EXPECT_EQ(names, (std::vector<std::string> {"FontAFM", "FontPFM", "FontOutline", "Encoding"}));
    // The first entry of a key wins.
    pdfw_add_resource(c.ctx, "FontAFM", "A", "other.afm", nullptr);
    EXPECT_EQ(find(c.ctx, "FontAFM", "A"), "C:/fonts/a.afm");
    // Exact comparison of categories and keys.
    EXPECT_EQ(find(c.ctx, "FontAFM", "a"), "(none)");
    EXPECT_EQ(find(c.ctx, "FontAfm", "A"), "(none)");
    // Null arguments are ignored.
    pdfw_add_resource(c.ctx, nullptr, "K", "v", nullptr);
    pdfw_add_resource(c.ctx, "FontAFM", nullptr, "v", nullptr);
    pdfw_add_resource(c.ctx, "FontAFM", "K", nullptr, nullptr);
    pdfw_add_resource(nullptr, "FontAFM", "K", "v", nullptr);
    EXPECT_EQ(find(c.ctx, "FontAFM", "K"), "(none)");
    EXPECT_EQ(pdfw_find_resource(c.ctx, nullptr, "A", 0), nullptr);
    EXPECT_EQ(pdfw_find_resource(c.ctx, "FontAFM", nullptr, 1), nullptr);
    EXPECT_EQ(pdfw_find_resource(nullptr, "FontAFM", "A", 1), nullptr);
    // Neither the dropped entries nor the null calls raise a report.
    EXPECT_TRUE(c.reports.empty());
}

TEST(ResourceFile, CategoriesPrefixesAndEscapes)
{
    TempDir dir;
    // Everything up to the first "." line is a header and is skipped. After it, each section is an
    // optional "/prefix" line, a category name, then "key=value" lines up to "."; "==" takes the
    // value as written with no prefix, "\=" keeps an '=' inside a key, and lines without '=' are
    // skipped.
    std::string file = dir.write("res.upr",
                                 "PS-Resources-1.0\n"
                                 "FontAFM\n"
                                 "FontOutline\n"
                                 ".\n"
                                 "% entries\n"
                                 "FontAFM\n"
                                 "Times-Bold==C:/fonts/tib.afm\n"
                                 "Plain=./plain.afm\n"
                                 "a\\=b=key with escaped equals\n"
                                 "no equals sign here\n"
                                 "=empty key\n"
                                 ".\n"
                                 "/C:/fonts\n"
                                 "FontAFM\n"
                                 "Prefixed=a.afm\n"
                                 "Doubled==/abs/b.afm\n"
                                 "Long=part1/\\\n"
                                 "part2.afm\n"
                                 ".\n"
                                 "Unknown\n"
                                 "X=y\n"
                                 ".\n"
                                 "/./other\n"
                                 "Encoding\n"
                                 "enc=e.enc % comment\n"
                                 "FontPFM\n"
                                 "Last=last.pfm\n");
    Ctx c;
    // Only records the file name; the file is read later, by a lookup that may read.
    pdfw_set_resource_file(c.ctx, file.c_str());
    struct Case {
        const char *category;
        const char *key;
        const char *value;
    };
    // Worked traces: "Long=part1/\\" joins "part2.afm", and prefix "/C:/fonts" turns it into
    // "C:/fonts/part1/part2.afm"; prefix "/./other" gives "other/e.enc" and, with no "." line
    // before "FontPFM", also "other/last.pfm" under Encoding.
    const Case cases[] = {
        {"FontAFM", "Times-Bold", "C:/fonts/tib.afm"},
        {"FontAFM", "Plain", "plain.afm"},
        {"FontAFM", "a\\=b", "key with escaped equals"},
        {"FontAFM", "", "empty key"},
        {"FontAFM", "Prefixed", "C:/fonts/a.afm"},
        {"FontAFM", "Doubled", "/abs/b.afm"},
        {"FontAFM", "Long", "C:/fonts/part1/part2.afm"},
        {"Encoding", "enc", "other/e.enc"},
        // "FontPFM" is read as an entry line of "Encoding" (no "." before it).
        {"Encoding", "Last", "other/last.pfm"},
        {"FontPFM", "Last", "(none)"},
        {"FontAFM", "no equals sign here", "(none)"},
        {"Unknown", "X", "(none)"},
    };
    EXPECT_EQ(find(c.ctx, "FontAFM", "Times-Bold", 0), "(none)");  // not read without asking
    EXPECT_EQ(c.ctx->resource_file_read, 0);
    // The first lookup with read 1 reads the whole file; later ones find the entries already
    // stored.
    for (const Case &k : cases)
        EXPECT_EQ(find(c.ctx, k.category, k.key, 1), k.value) << k.category << " " << k.key;
    EXPECT_EQ(c.ctx->resource_file_read, 1);
    // Missing categories after the file was read: kind 10, with the key.
    EXPECT_TRUE(c.reported(PDFW_REPORT_INTERNAL, "Last"));
    EXPECT_TRUE(c.reported(PDFW_REPORT_INTERNAL, "X"));
    EXPECT_EQ(c.count_kind(PDFW_REPORT_INTERNAL), 2);
    // With font warnings off, a lookup in a missing category adds no further report.
    pdfw_set_font_warnings(c.ctx, 0);
    EXPECT_EQ(find(c.ctx, "Unknown", "X", 1), "(none)");
    EXPECT_EQ(c.count_kind(PDFW_REPORT_INTERNAL), 2);
}

TEST(ResourceFile, HeaderWithoutDotMeansNothingAndTheFileIsReadOnce)
{
    TempDir dir;
    // Its header never ends with a "." line, so every line is taken as header and no category is
    // created.
    std::string no_dot = dir.write("a.upr", "PS-Resources-1.0\nFontAFM\nFontAFM\nA=a.afm\n");
    // "x" is the whole header and the "." ends it, so the next lines form a FontAFM section.
    std::string good = dir.write("b.upr", "x\n.\nFontAFM\nA=a.afm\n.\n");
    {
        Ctx c;
        pdfw_set_resource_file(c.ctx, no_dot.c_str());
        EXPECT_EQ(find(c.ctx, "FontAFM", "A", 1), "(none)");
        EXPECT_EQ(c.ctx->resource_categories, nullptr);
    }
    {
        Ctx c;
        pdfw_set_resource_file(c.ctx, good.c_str());
        EXPECT_EQ(find(c.ctx, "FontAFM", "A", 1), "a.afm");
        // A second file is never read: the flag stays set.
        std::string later = dir.write("c.upr", "x\n.\nFontAFM\nB=b.afm\n.\n");
        // A new name after a read: the flag left set by the first read stops any further automatic
        // read.
        pdfw_set_resource_file(c.ctx, later.c_str());
        EXPECT_EQ(find(c.ctx, "FontAFM", "B", 1), "(none)");
        EXPECT_TRUE(c.reports.empty());  // the category exists: no report
        // Reads the newly named file even though the flag is set, adding B to the existing FontAFM
        // category.
        pdfw_read_resource_file(c.ctx);  // an explicit read still reads
        EXPECT_EQ(find(c.ctx, "FontAFM", "B", 1), "b.afm");
    }
}

TEST(ResourceFile, LookupWithoutReadingNeverOpensTheFile)
{
    TempDir dir;
    std::string file = dir.write("r.upr", ".\nFontAFM\nA=a.afm\n.\n");
    Ctx c;
    pdfw_set_resource_file(c.ctx, file.c_str());
    // Lookups with read 0 never open the file, however often they run, and raise no report.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(find(c.ctx, "FontAFM", "A", 0), "(none)");
    EXPECT_EQ(c.ctx->resource_file_read, 0);
    EXPECT_TRUE(c.reports.empty());
    // Entries added by hand: a lookup that may read still reads the file
    // when the key is missing.
    pdfw_add_resource(c.ctx, "FontPFM", "P", "p.pfm", nullptr);
    // The key exists already, so even with read 1 the file is not opened and the flag stays 0.
    EXPECT_EQ(find(c.ctx, "FontPFM", "P", 1), "p.pfm");
    EXPECT_EQ(c.ctx->resource_file_read, 0);
    // A missing key with read 1 opens the file, and A is then found in it.
    EXPECT_EQ(find(c.ctx, "FontAFM", "A", 1), "a.afm");
    EXPECT_EQ(c.ctx->resource_file_read, 1);
}

TEST(ResourceFile, UnopenableFileIsKind2AndNoFileIsSilent)
{
    {
        Ctx c;
        pdfw_set_resource_file(c.ctx, "/nonexistent/dir/res.upr");
        EXPECT_EQ(find(c.ctx, "FontAFM", "A", 1), "(none)");
        // The report names the path that failed to open.
        EXPECT_TRUE(c.reported(PDFW_REPORT_FILE, "/nonexistent/dir/res.upr"));
        EXPECT_EQ(c.count_kind(PDFW_REPORT_FILE), 1);
        // The failed attempt still sets the read flag, so the next lookup does not try again and
        // the report count stays 1.
        EXPECT_EQ(find(c.ctx, "FontAFM", "B", 1), "(none)");
        EXPECT_EQ(c.count_kind(PDFW_REPORT_FILE), 1);  // tried once
    }
    // These paths exist but are not regular files; both the resource reader and the encoding
    // loader report them as FILE, and the loader returns -3.
    for (const char *device : {"/dev/zero", "/dev/null", "/tmp"}) {
        Ctx c;
        pdfw_set_resource_file(c.ctx, device);
        EXPECT_EQ(find(c.ctx, "FontAFM", "A", 1), "(none)");
        EXPECT_TRUE(c.reported(PDFW_REPORT_FILE, device));
        Ctx d(true);
        EXPECT_EQ(pdfw_load_encoding_file(d.ctx, device, "dev"), -3);
        EXPECT_TRUE(d.reported(PDFW_REPORT_FILE, device));
    }
    {
        Ctx c;
        // Font warnings off silences the failed open as well.
        pdfw_set_font_warnings(c.ctx, 0);
        pdfw_set_resource_file(c.ctx, "/nonexistent/dir/res.upr");
        EXPECT_EQ(find(c.ctx, "FontAFM", "A", 1), "(none)");
        EXPECT_TRUE(c.reports.empty());
    }
}

TEST(ResourceFile, NameFromTheEnvironment)
{
    TempDir dir;
    std::string file = dir.write("env.upr", ".\nFontAFM\nEnv=env.afm\n.\n");
    // The old value is kept so the variable can be restored and later tests are not affected.
    const char *old = getenv(PDFW_RESOURCE_FILE_VARIABLE);
    std::string saved = old ? old : "";
    setenv(PDFW_RESOURCE_FILE_VARIABLE, file.c_str(), 1);
    {
        Ctx c;
        // The context was given no file name, so the lookup reads the file named by the variable.
        EXPECT_EQ(find(c.ctx, "FontAFM", "Env", 1), "env.afm");
    }
    {
        // The context's own name comes first.
        std::string own = dir.write("own.upr", ".\nFontAFM\nOwn=own.afm\n.\n");
        Ctx c;
        pdfw_set_resource_file(c.ctx, own.c_str());
        EXPECT_EQ(find(c.ctx, "FontAFM", "Own", 1), "own.afm");
        // Only the context's own file is read; the one named by the variable is never opened.
        EXPECT_EQ(find(c.ctx, "FontAFM", "Env", 1), "(none)");
    }
    if (old)
        setenv(PDFW_RESOURCE_FILE_VARIABLE, saved.c_str(), 1);
    else
        unsetenv(PDFW_RESOURCE_FILE_VARIABLE);
}

TEST(ResourceFile, FreedWithTheContextAndFlagKept)
{
    Ctx c;
    pdfw_add_resource(c.ctx, "FontAFM", "A", "a", nullptr);
    // The path need not exist: it is never read, since the flag is set by hand next.
    pdfw_set_resource_file(c.ctx, "/x/y.upr");
    c.ctx->resource_file_read = 1;
    // Frees the categories and the file name but leaves the read flag alone, so a freed context
    // does not read a file again.
    pdfw_free_resources(c.ctx);
    EXPECT_EQ(c.ctx->resource_categories, nullptr);
    EXPECT_EQ(c.ctx->resource_file, nullptr);
    EXPECT_EQ(c.ctx->resource_file_read, 1);
    // Entries can be added after freeing; this one stays in the context until pdfw_delete.
    pdfw_add_resource(c.ctx, "FontAFM", "B", "b", nullptr);  // freed by pdfw_delete (leak check)
    // A null context is ignored.
    pdfw_free_resources(nullptr);
}

// ---- Encoding files -------------------------------------------------------------------

TEST(ResourceEncoding, UnicodeAndGlyphNameForms)
{
    TempDir dir;
    Ctx c(true);
    // Unicode form: a 0x hex Unicode value, then the code in decimal or 0x hex. The glyph name
    // comes from the Unicode value (0x20AC gives "Euro", 0x00e9 gives "eacute"); 0xF8FF has no
    // name and 0x0000 maps to none.
    std::string uni = dir.write("u.enc",
                                "0x0041 65\n0x20AC 0x80\n\n0x00e9 233 % e acute\n0xF8FF 200\n0x0000 201\n"
                                "0x0042 65\n");
    // In a fresh context the first loaded file lands in slot 3.
    int slot = pdfw_load_encoding_file(c.ctx, uni.c_str(), "uni");
    ASSERT_EQ(slot, 3);
    const pdfw_encoding *e = pdfw_font_encoding(c.ctx, 3);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "uni");
    EXPECT_EQ(e->pdf_name, nullptr);
    ASSERT_NE(e->unicode, nullptr);
    EXPECT_STREQ(e->glyph_names[65], "B");  // a later line for the same code wins
    EXPECT_EQ(e->unicode[65], 0x42);
    EXPECT_STREQ(e->glyph_names[0x80], "Euro");
    EXPECT_EQ(e->unicode[0x80], 0x20AC);
    EXPECT_STREQ(e->glyph_names[233], "eacute");
    EXPECT_EQ(e->glyph_names[200], nullptr);  // no glyph name: reported, left empty
    EXPECT_EQ(e->unicode[200], 0xF8FF);
    // The warning for a value with no glyph name shows it as uppercase hex.
    EXPECT_TRUE(c.reported(PDFW_REPORT_WARNING, "F8FF"));
    EXPECT_EQ(e->glyph_names[201], nullptr);
    // Code 66 appears in no line, so it keeps a null name.
    EXPECT_EQ(e->glyph_names[66], nullptr);

    // Glyph-name form: a name, then the code in decimal or 0x hex; blanks and tabs before the name
    // are allowed, and no Unicode table is built.
    std::string names = dir.write("g.enc", "Euro 128\nspace 0x20\n  A\t65\n");
    ASSERT_EQ(pdfw_load_encoding_file(c.ctx, names.c_str(), "names"), 4);
    e = pdfw_font_encoding(c.ctx, 4);
    EXPECT_EQ(e->unicode, nullptr);
    EXPECT_STREQ(e->glyph_names[128], "Euro");
    EXPECT_STREQ(e->glyph_names[32], "space");
    EXPECT_STREQ(e->glyph_names[65], "A");
    EXPECT_EQ(e->glyph_names[0], nullptr);

    // The first line decides: a line of the other form later is read in the
    // first form ("0x41" as a glyph name).
    std::string mixed = dir.write("m.enc", "Euro 128\n0x41 66\n");
    ASSERT_EQ(pdfw_load_encoding_file(c.ctx, mixed.c_str(), "mixed"), 5);
    EXPECT_STREQ(pdfw_font_encoding(c.ctx, 5)->glyph_names[66], "0x41");
}

TEST(ResourceEncoding, BadLinesDiscardTheEncoding)
{
    struct Case {
        const char *what;
        std::string text;
        int line;  // reported line number
    };
    const Case cases[] = {
        {"code above 255", "Euro 256\n", 1},
        {"negative code", "A 65\nB -1\n", 2},
        {"no code", "A 65\nB\n", 2},
        {"code not a number", "A 65\nB x\n", 2},
        {"unicode form without code", "0x41 65\n0x42\n", 2},
        {"unicode form, hex code too big", "0x41 0x100\n", 1},
        {"unicode form, second line not a number", "0x41 65\nA 66\n", 2},
        {"long glyph name", "A 65\n" + std::string(200, 'g') + " 66\n", 2},
        {"huge number", "A 99999999999999999999999\n", 1},
        {"line after comments", "% one\n% two\nA 65\nbad\n", 2},
    };
    TempDir dir;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Ctx c(true);
        std::string path = dir.write("bad.enc", k.text);
        EXPECT_EQ(pdfw_load_encoding_file(c.ctx, path.c_str(), "bad"), -3);
        // Nothing of the bad file is kept: slot 3 stays empty.
        EXPECT_EQ(pdfw_font_encoding(c.ctx, 3), nullptr);
        // The report names the failing line as "line N " followed by more text.
        EXPECT_TRUE(c.reported(PDFW_REPORT_FILE, "line " + std::to_string(k.line) + " ")) << c.reports.size();
        // Without font warnings the failure is silent.
        pdfw_set_font_warnings(c.ctx, 0);
        size_t before = c.reports.size();
        EXPECT_EQ(pdfw_load_encoding_file(c.ctx, path.c_str(), "bad"), -3);
        // The quiet retry fails the same way with no new report.
        EXPECT_EQ(c.reports.size(), before);
    }
}

TEST(ResourceEncoding, MissingFileFullSlotsAndEmptyFile)
{
    TempDir dir;
    Ctx c(true);
    EXPECT_EQ(pdfw_load_encoding_file(c.ctx, "/nonexistent/e.enc", "x"), -3);
    EXPECT_TRUE(c.reported(PDFW_REPORT_FILE, "/nonexistent/e.enc"));
    // A null path or a null name fails with -3 too.
    EXPECT_EQ(pdfw_load_encoding_file(c.ctx, nullptr, "x"), -3);
    EXPECT_EQ(pdfw_load_encoding_file(c.ctx, "/nonexistent/e.enc", nullptr), -3);

    std::string empty = dir.write("empty.enc", "% nothing\n\n");
    // A file holding only a comment and a blank line still loads, as an empty encoding with no
    // Unicode table.
    EXPECT_EQ(pdfw_load_encoding_file(c.ctx, empty.c_str(), "empty"), 3);
    EXPECT_EQ(pdfw_font_encoding(c.ctx, 3)->unicode, nullptr);

    std::string one = dir.write("one.enc", "A 65\n");
    // Fills every slot from 4 up to PDFW_ENCODING_SLOTS - 1, each load returning its slot number.
    for (int slot = 4; slot < PDFW_ENCODING_SLOTS; ++slot)
        ASSERT_EQ(pdfw_load_encoding_file(c.ctx, one.c_str(), ("e" + std::to_string(slot)).c_str()), slot);
    size_t before = c.reports.size();
    // With no slot free the load fails with -3 and exactly one INTERNAL report.
    EXPECT_EQ(pdfw_load_encoding_file(c.ctx, one.c_str(), "full"), -3);
    EXPECT_EQ(c.count_kind(PDFW_REPORT_INTERNAL), 1);
    EXPECT_GT(c.reports.size(), before);
}

TEST(ResourceEncoding, FindFontLoadsAnEncodingResourceOnce)
{
    TempDir dir;
    // Swaps the two letters: code 66 gets U+0041 ("A") and code 65 gets U+0042 ("B").
    std::string enc = dir.write("e.enc", "0x0041 66\n0x0042 65\n");
    Ctx c(true);
    c.ctx->no_host_fonts = 1;  // an installed Times-Roman would be taken first
    // Findfont looks the encoding name up in the Encoding category to find this file.
    pdfw_add_resource(c.ctx, "Encoding", "swapped", enc.c_str(), nullptr);
    int a = pdfw_findfont(c.ctx, "Times-Roman", "swapped", 0);
    // No AFM for Times-Roman is configured: the encoding is loaded but the
    // font is not found.
    EXPECT_EQ(a, -1);
    ASSERT_NE(pdfw_font_encoding(c.ctx, 3), nullptr);
    // The encoding stays loaded in slot 3 even though the font lookup failed.
    EXPECT_STREQ(pdfw_font_encoding(c.ctx, 3)->glyph_names[66], "A");
    std::string afm = std::string(FOLIVANE_SOURCE_DIR) + "/tests/writer/fixtures/afm/Times-Roman.afm";
    pdfw_add_resource(c.ctx, "FontAFM", "Times-Roman", afm.c_str(), nullptr);
    int b = pdfw_findfont(c.ctx, "Times-Roman", "swapped", 0);
    ASSERT_GE(b, 0);
    // The second findfont reuses slot 3 instead of loading the file again.
    EXPECT_EQ(pdfw_font_at(c.ctx, b)->encoding_index, 3);
    // Widths follow the encoding: code 66 now names A, so it gets A's width from the AFM.
    EXPECT_EQ(pdfw_font_at(c.ctx, b)->widths[66], 722);  // A
    EXPECT_EQ(pdfw_font_at(c.ctx, b)->widths[65], 667);  // B
    EXPECT_EQ(pdfw_font_encoding(c.ctx, 4), nullptr);  // loaded once
    // An "Encoding" name that no resource gives: kind 3.
    EXPECT_EQ(pdfw_findfont(c.ctx, "Times-Roman", "nosuch", 0), -1);
    EXPECT_TRUE(c.reported(PDFW_REPORT_LIMIT, "nosuch"));
}

// ---- Mutation run -------------------------------------------------------------------

TEST(ResourceMalformed, MutatedResourceAndEncodingFilesNeverCrash)
{
    // Valid seeds for the resource file and both encoding forms, with prefixes, "==", an escaped
    // '=', a continuation and comments, so edits land near each parser feature.
    const std::string res_seed = "PS-Resources-1.0\nFontAFM\n.\n/C:/fonts\nFontAFM\nA=a.afm\nB==/b.afm\nk\\=x=v\n"
                                 "long=1\\\n2 % c\n.\nEncoding\ne=e.enc\n.\n";
    const std::string enc_seed = "0x0041 65\n0x20AC 0x80\n% c\n0x00e9 233\n";
    const std::string names_seed = "Euro 128\nspace 0x20\nA 65\n";
    // Tokens that change parsing: continuation, comment, '=' forms, section end, prefix, hex
    // marker, sign, an overflowing number and line ends.
    const char *tokens[] = {"\\", "%", "=", "==", ".", "/", "\n", "0x", "-", "99999999999", " ", "\r"};
    // A fixed seed makes each of the 200 runs the same every time the test runs.
    std::mt19937 rng(99);
    TempDir dir;
    std::string res_path = dir.path + "/m.upr";
    std::string enc_path = dir.path + "/m.enc";
    for (int run = 0; run < 200; ++run) {
        // The resource seed is edited every run; the encoding seed switches between the Unicode
        // form (odd runs) and the glyph-name form (even runs).
        std::string seeds[2] = {res_seed, run % 2 ? enc_seed : names_seed};
        for (std::string &t : seeds) {
            int edits = 1 + static_cast<int>(rng() % 6);
            // Stops when the text is empty, since rng() % t.size() would then divide by zero.
            for (int e = 0; e < edits && !t.empty(); ++e) {
                size_t at = rng() % t.size();
                // Four kinds of edit: overwrite a byte with a random value, erase up to 10 bytes,
                // insert a token, or insert up to 2999 'x' bytes to go past the line limit.
                switch (rng() % 4) {
                case 0:
                    t[at] = static_cast<char>(rng());
                    break;
                case 1:
                    t.erase(at, 1 + rng() % 10);
                    break;
                case 2:
                    t.insert(at, tokens[rng() % (sizeof tokens / sizeof tokens[0])]);
                    break;
                default:
                    t.insert(at, std::string(rng() % 3000, 'x'));
                    break;
                }
            }
        }
        dir.write("m.upr", seeds[0]);
        dir.write("m.enc", seeds[1]);
        // A fresh context each run, so the read-once flag and the encoding slots start over.
        Ctx c(true);
        pdfw_set_resource_file(c.ctx, res_path.c_str());
        pdfw_find_resource(c.ctx, "FontAFM", "A", 1);
        pdfw_find_resource(c.ctx, "Encoding", "e", 1);
        int slot = pdfw_load_encoding_file(c.ctx, enc_path.c_str(), "m");
        // A mutated encoding file either loads into the first slot or is rejected with -3; nothing
        // else is accepted.
        ASSERT_TRUE(slot == -3 || slot == 3);
    }
}
