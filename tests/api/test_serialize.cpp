// Parsed objects written back as PDF text: exact texts for each kind, a
// round trip through pikepdf's parser, and page-box inheritance.
#include <gtest/gtest.h>

#include "test_util.h"

#include "api/pdf_copy.h"
#include "api/pdf_serialize.h"
#include "reader/pdf_reader.h"
#include "reader/reader_globals.h"

#include "pdfw.h"

#include <Object.h>
#include <Array.h>
#include <Catalog.h>
#include <Dict.h>
#include <XRef.h>
#include <goo/GooString.h>

#include <functional>
#include <string>

using testutil::quote;
using testutil::run;

namespace {

using namespace vexil;

// Owns one pdfw context for a test: created with defaults and its document state reset on
// construction; on destruction its tables are freed and the scope set to object before the context
// is deleted, in that order.
struct Writer {
    pdfw_context *ctx = pdfw_create_default();
    Writer() { pdfw_reset_document(ctx); }
    ~Writer()
    {
        pdfw_free_tables(ctx);
        pdfw_set_scope(ctx, PDFW_SCOPE_OBJECT);
        pdfw_delete(ctx);
    }
};

// Writes one object into a fresh buffer with no reader. The strlen check makes any zero byte
// inside the written text fail the test, so strings holding a zero byte must come out in hex form.
std::string serialized(Object &object, int mode = 0, int lengthIndex = 0)
{
    Writer w;
    TextBuffer buffer;
    EXPECT_EQ(initTextBuffer(w.ctx, &buffer, TEXT_BUFFER_STEP), 1);
    serializeObject(nullptr, w.ctx, &object, &buffer, mode, lengthIndex);
    std::string text(buffer.data, buffer.length);
    EXPECT_EQ(strlen(buffer.data), buffer.length);  // zero-terminated
    freeTextBuffer(w.ctx, &buffer);
    return text;
}

// The size is passed so embedded zero bytes stay part of the string.
Object str(const std::string &bytes) { return Object(new GooString(bytes.data(), bytes.size())); }

// Values come from functions because a poppler Object cannot be copied out of an initializer list;
// entries are added in the order given, which the expected texts keep.
Object dictOf(std::initializer_list<std::pair<const char *, std::function<Object()>>> entries)
{
    Object d(new Dict(static_cast<XRef *>(nullptr)));
    for (const auto &e : entries)
        d.dictAdd(e.first, e.second());
    return d;
}

// lengthIndex goes to serializeObject unchanged; 0 gives plain output, while -1 and 2 change how
// integers are written, as the cases show.
struct TextCase {
    const char *name;
    std::function<Object()> make;
    int lengthIndex;
    const char *expected;
};

class SerializeText : public ::testing::TestWithParam<TextCase> { };

}  // namespace

TEST_P(SerializeText, ExactText)
{
    const TextCase &c = GetParam();
    Object o = c.make();
    // Every case uses mode 0, so references keep their numbers.
    EXPECT_EQ(serialized(o, 0, c.lengthIndex), std::string(c.expected));
}

// Each token is followed by one space. Reals keep a decimal (612.0), while 1e-13 and both zeros
// print as 0. With lengthIndex -1, 96 and 100 both become 128 and -5 becomes 32. Parentheses and
// backslash are escaped, CR and LF become \r and \n, and a zero byte switches the string to hex.
// In names '-', space and '/' become #2d, #20 and #2f.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SerializeText,
    ::testing::Values(
        TextCase {"true", [] { return Object(true); }, 0, "true "},
        TextCase {"false", [] { return Object(false); }, 0, "false "},
        TextCase {"integer", [] { return Object(42); }, 0, "42 "},
        TextCase {"raised96", [] { return Object(96); }, -1, "128 "},
        TextCase {"raised100", [] { return Object(100); }, -1, "128 "},
        TextCase {"raisedNegative", [] { return Object(-5); }, -1, "32 "},
        TextCase {"real612", [] { return Object(612.0); }, 0, "612.0 "},
        TextCase {"realSmall", [] { return Object(0.001); }, 0, "0.001 "},
        TextCase {"realNegative", [] { return Object(-0.25); }, 0, "-0.25 "},
        TextCase {"realTiny", [] { return Object(1e-13); }, 0, "0 "},
        TextCase {"realZero", [] { return Object(0.0); }, 0, "0 "},
        TextCase {"realNegativeZero", [] { return Object(-0.0); }, 0, "0 "},
        TextCase {"realNegativeTiny", [] { return Object(-1e-13); }, 0, "0 "},
        TextCase {"realNegativeFraction", [] { return Object(-0.5); }, 0, "-0.5 "},
        TextCase {"literal", [] { return str("a(b)c\\"); }, 0, "(a\\(b\\)c\\\\) "},
        TextCase {"lineEnds", [] { return str("a\rb\nc\r\n"); }, 0, "(a\\rb\\nc\\r\\n) "},
        TextCase {"zeroByte", [] { return str(std::string("a\0\xff", 3)); }, 0, "<6100ff> "},
        TextCase {"name", [] { return Object(objName, "Times-Roman"); }, 0, "/Times#2dRoman "},
        TextCase {"nameSpace", [] { return Object(objName, "A B/c"); }, 0, "/A#20B#2fc "},
        TextCase {"null", [] { return Object(objNull); }, 0, "null "},
        TextCase {"ref",
                  [] {
                      return Object(Ref {7, 2});
                  },
                  0, "7 2 R "},
        TextCase {"array",
                  [] {
                      Object a(new Array(static_cast<XRef *>(nullptr)));
                      a.arrayAdd(Object(1));
                      a.arrayAdd(Object(objName, "A"));
                      a.arrayAdd(Object(Ref {3, 0}));
                      return a;
                  },
                  0, "[ 1 /A 3 0 R ] "},
        TextCase {"lengthEntry",
                  [] {
                      return dictOf({{"Filter", [] { return Object(objName, "FlateDecode"); }},
                                     {"Length", [] { return Object(100); }}});
                  },
                  2, "<< /Filter /FlateDecode /Length 128 >> "},
        TextCase {"lengthIndexOnlyItsEntry",
                  [] {
                      // Both entries hold 100, but only /Length is raised to 128.
                      return dictOf({{"A", [] { return Object(100); }}, {"Length", [] { return Object(100); }}});
                  },
                  2, "<< /A 100 /Length 128 >> "}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

TEST(SerializeModes, PagesLeftOutInCatalogCopy)
{
    Object d = dictOf({{"Type", [] { return Object(objName, "Catalog"); }}, {"Pages", [] {
                                                                                 return Object(Ref {2, 0});
                                                                             }}});
    EXPECT_EQ(serialized(d, 0), "<< /Type /Catalog /Pages 2 0 R >> ");
    // Mode -2 leaves out /Pages entirely, key and value.
    EXPECT_EQ(serialized(d, -2), "<< /Type /Catalog >> ");
}

// Every mode on one dictionary: references kept (0), renumbered through the
// current source's number map (1), renumbered without /Pages (-2), renumbered
// except the parent's (k > 1).  Mode -1 needs a reader: see
// ContentsArrayReferenceInlinedOnlyInPageEditMode.
TEST(SerializeModes, ReferencesKeptOrRenumberedThroughTheSourceMap)
{
    // Object 4 appears both as /Parent and inside /Kids, so each mode's effect on one number shows
    // in two places.
    Object d = dictOf({{"Parent",
                        [] {
                            return Object(Ref {4, 0});
                        }},
                       {"Pages",
                        [] {
                            return Object(Ref {9, 0});
                        }},
                       {"Kids", [] {
                            Object a(new Array(static_cast<XRef *>(nullptr)));
                            a.arrayAdd(Object(Ref {4, 0}));
                            a.arrayAdd(Object(Ref {7, 2}));
                            return a;
                        }}});
    Writer w;
    std::string kept;
    {
        TextBuffer buffer;
        ASSERT_EQ(initTextBuffer(w.ctx, &buffer, TEXT_BUFFER_STEP), 1);
        serializeObject(nullptr, w.ctx, &d, &buffer, 1, 0);  // no source yet: numbers kept
        kept.assign(buffer.data, buffer.length);
        freeTextBuffer(w.ctx, &buffer);
    }
    EXPECT_EQ(kept, "<< /Parent 4 0 R /Pages 9 0 R /Kids [ 4 0 R 7 2 R ] >> ");
    // Registering with 0 creates a.pdf's entry; making it current gives mode 1 a number map to
    // use.
    setCurrentSource(w.ctx, registerSourceDocument(w.ctx, "a.pdf", 0));
    int existed = 0;
    // Each call gives the number the object gets in the written file; the generation stays as it
    // was, as the "%d 2 R" texts show. existed is reused and not checked.
    int n4 = mapObjectNumber(w.ctx, 4, 0, &existed), n9 = mapObjectNumber(w.ctx, 9, 0, &existed),
        n7 = mapObjectNumber(w.ctx, 7, 2, &existed);
    ASSERT_TRUE(n4 > 0 && n9 > 0 && n7 > 0);
    // Four numbers are always passed; snprintf ignores the ones a format does not use, which is
    // why shorter cases pad with 0.
    auto text = [](const char *format, int a, int b, int c, int e) {
        char t[160];
        snprintf(t, sizeof t, format, a, b, c, e);
        return std::string(t);
    };
    // Mode 5 leaves every reference to object 4 as it was and mode 8 every reference to object 7,
    // while the other references are renumbered.
    struct {
        int mode;
        std::string expected;
    } cases[] = {
        {0, "<< /Parent 4 0 R /Pages 9 0 R /Kids [ 4 0 R 7 2 R ] >> "},
        {1, text("<< /Parent %d 0 R /Pages %d 0 R /Kids [ %d 0 R %d 2 R ] >> ", n4, n9, n4, n7)},
        {-2, text("<< /Parent %d 0 R /Kids [ %d 0 R %d 2 R ] >> ", n4, n4, n7, 0)},
        {5, text("<< /Parent 4 0 R /Pages %d 0 R /Kids [ 4 0 R %d 2 R ] >> ", n9, n7, 0, 0)},
        {8, text("<< /Parent %d 0 R /Pages %d 0 R /Kids [ %d 0 R 7 2 R ] >> ", n4, n9, n4, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        TextBuffer buffer;
        ASSERT_EQ(initTextBuffer(w.ctx, &buffer, TEXT_BUFFER_STEP), 1);
        serializeObject(nullptr, w.ctx, &d, &buffer, c.mode, 0);
        EXPECT_EQ(std::string(buffer.data, buffer.length), c.expected);
        freeTextBuffer(w.ctx, &buffer);
    }
    // A second source of another name has a map of its own: new numbers.
    setCurrentSource(w.ctx, registerSourceDocument(w.ctx, "b.pdf", 0));
    TextBuffer buffer;
    ASSERT_EQ(initTextBuffer(w.ctx, &buffer, TEXT_BUFFER_STEP), 1);
    Object ref(Ref {4, 0});
    // Object 4 again, now through b.pdf's map.
    serializeObject(nullptr, w.ctx, &ref, &buffer, 1, 0);
    int other = 0;
    EXPECT_EQ(sscanf(buffer.data, "%d", &other), 1);
    // Above every number a.pdf's map gave out, so the two maps share no numbers.
    EXPECT_GT(other, std::max({n4, n7, n9}));
    freeTextBuffer(w.ctx, &buffer);
    EXPECT_EQ(registerSourceDocument(w.ctx, "a.pdf", 0), 1);  // same name: the first entry
    // a.pdf and b.pdf hold 1 and 2, so the forced new entry is 3.
    EXPECT_EQ(registerSourceDocument(w.ctx, "a.pdf", 1), 3);  // always new
    // Drops the registered sources before the Writer deletes the context.
    forgetCopySources(w.ctx);
}

TEST(SerializeRoundTrip, PikepdfParsesTheText)
{
    // One dictionary combining what the exact-text cases check one by one: escapes, hex with a
    // zero byte, a #-escaped name, a key that itself holds '#', a negative real exact in binary
    // (-12.125) and a nested dictionary.
    Object d = dictOf({{"S", [] { return str("x)y(z\\w"); }},
                       {"H", [] { return str(std::string("\0\x01\xfe", 3)); }},
                       {"N", [] { return Object(objName, "Times-Roman"); }},
                       {"R", [] { return Object(-12.125); }},
                       {"I", [] { return Object(-7); }},
                       {"B", [] { return Object(false); }},
                       {"Z", [] { return Object(objNull); }},
                       {"Odd#Key", [] { return Object(1); }},
                       {"D", [] {
                            return dictOf({{"Inner", [] { return Object(612.0); }}});
                        }}});
    std::string text = serialized(d);
    testutil::TempDir dir;
    std::string path = dir.file("obj.txt");
    testutil::write_file(path, text);
    // Two levels of escaping: "\\\\" in C++ becomes "\\" in the Python source, which is one
    // backslash byte.
    std::string script =
        "import sys, pikepdf\n"
        "o = pikepdf.Object.parse(open(sys.argv[1], 'rb').read())\n"
        "print(bytes(o.S) == b'x)y(z\\\\w', bytes(o.H) == b'\\x00\\x01\\xfe', str(o.N), float(o.R), int(o.I),\n"
        "      bool(o.B), o.get('/Z') is None, int(o['/Odd#Key']), float(o.D.Inner))\n";
    auto r = run(std::string(testutil::python()) + " -c " + quote(script) + " " + quote(path));
    // A null value reads back in pikepdf as an absent entry, so get returns None; the written text
    // is added to the failure message.
    EXPECT_EQ(r.output, "True True /Times-Roman -12.125 -7 False True 1 612.0\n") << text;
}

TEST(SerializePageBox, NearestAncestorBoxWrittenAsMediaBox)
{
    Writer w;
    auto boxOf = [](std::initializer_list<double> values) {
        Object a(new Array(static_cast<XRef *>(nullptr)));
        for (double v : values) {
            // Whole values are stored as integers so the box prints "10" rather than "10.0", the
            // way the real612 case shows reals print.
            if (v == static_cast<int>(v))
                a.arrayAdd(Object(static_cast<int>(v)));
            else
                a.arrayAdd(Object(v));
        }
        return a;
    };
    // The page has no box; its parent has a /CropBox and the grandparent a /MediaBox. The expected
    // text shows the nearest box on the way up, the parent's CropBox, written under the name
    // /MediaBox.
    Object grand = dictOf({{"MediaBox", [&] { return boxOf({0, 0, 612, 792}); }}});
    Object parent(new Dict(static_cast<XRef *>(nullptr)));
    parent.dictAdd("CropBox", boxOf({10, 20, 300.5, 400}));
    parent.dictAdd("Parent", std::move(grand));
    Object page(new Dict(static_cast<XRef *>(nullptr)));
    page.dictAdd("Type", Object(objName, "Page"));
    page.dictAdd("Parent", std::move(parent));

    TextBuffer buffer;
    ASSERT_EQ(initTextBuffer(w.ctx, &buffer, TEXT_BUFFER_STEP), 1);
    appendInheritedMediaBox(w.ctx, page.getDict(), &buffer);
    EXPECT_STREQ(buffer.data, "/MediaBox [ 10 20 300.5 400 ] ");
    // hasPageBox works on text and counts a /CropBox as a page box too.
    EXPECT_EQ(hasPageBox(buffer.data), 1);
    EXPECT_EQ(hasPageBox("<< /Type /Page >>"), 0);
    EXPECT_EQ(hasPageBox("<< /CropBox [0 0 1 1] >>"), 1);
    freeTextBuffer(w.ctx, &buffer);

    Object none = dictOf({{"Type", [] { return Object(objName, "Page"); }}});
    TextBuffer empty;
    ASSERT_EQ(initTextBuffer(w.ctx, &empty, TEXT_BUFFER_STEP), 1);
    appendInheritedMediaBox(w.ctx, none.getDict(), &empty);
    // With no box anywhere up the chain nothing is appended.
    EXPECT_EQ(empty.length, 0u);
    freeTextBuffer(w.ctx, &empty);
}

TEST(SerializeBuffer, GrowsInStepsAndStaysTerminated)
{
    Writer w;
    TextBuffer buffer;
    ASSERT_EQ(initTextBuffer(w.ctx, &buffer, TEXT_BUFFER_STEP), 1);
    std::string big(100000, 'x');
    // 100000 bytes in one call push the buffer far past its first step.
    ASSERT_EQ(appendText(w.ctx, &buffer, big.data(), big.size()), 1);
    EXPECT_EQ(buffer.length, big.size());
    // Capacity stays above length, leaving room for the terminating zero checked below.
    EXPECT_GT(buffer.capacity, buffer.length);
    EXPECT_EQ(buffer.capacity % TEXT_BUFFER_STEP, 0u);
    EXPECT_EQ(buffer.data[buffer.length], 0);
    freeTextBuffer(w.ctx, &buffer);
}

// The fixture's page 3 has /Contents as a reference to an array of two streams. Mode 0 keeps the
// reference, mode -1 writes the array in its place; the expected texts assume generation 0 for
// every reference.
TEST(SerializeModes, ContentsArrayReferenceInlinedOnlyInPageEditMode)
{
    testutil::TempDir dir;
    std::string path = dir.file("f.pdf");
    ASSERT_EQ(run(std::string(testutil::python()) + " " +
                  quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/api/make_update_fixture.py") + " " + quote(path) +
                  " plain")
                  .exit_code,
              0);
    // A reader is needed because mode -1 must fetch the referenced array.
    PdfReader reader(path.c_str(), nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(reader.isOk());
    Ref *ref = reader.getCatalog()->getPageRef(3);
    ASSERT_NE(ref, nullptr);
    Object page = reader.getXRef()->fetch(*ref);
    ASSERT_TRUE(page.isDict());
    // The NF lookup keeps the reference; dictLookup below resolves it to the array.
    const Object &contents = page.dictLookupNF("Contents");
    ASSERT_TRUE(contents.isRef());
    Object array = page.dictLookup("Contents");
    ASSERT_TRUE(array.isArray());
    ASSERT_EQ(array.arrayGetLength(), 2);
    std::string inlined = "/Contents [ " + std::to_string(array.arrayGetNF(0).getRefNum()) + " 0 R " +
        std::to_string(array.arrayGetNF(1).getRefNum()) + " 0 R ] ";
    std::string referenced = "/Contents " + std::to_string(contents.getRefNum()) + " 0 R ";

    Writer w;
    for (int mode : {0, -1}) {
        TextBuffer buffer;
        ASSERT_EQ(initTextBuffer(w.ctx, &buffer, 10 * TEXT_BUFFER_STEP), 1);
        serializeObject(&reader, w.ctx, &page, &buffer, mode, 0);
        std::string text(buffer.data, buffer.length);
        // Only the expected form is searched for; the rest of the page text is not checked.
        EXPECT_NE(text.find(mode == -1 ? inlined : referenced), std::string::npos) << mode << ": " << text;
        freeTextBuffer(w.ctx, &buffer);
    }
}
