// The markup-compatibility rules: every error condition the rules set for a
// consumer fails the page with a message naming the rule (and, converted,
// result 3 and no output), while the markup the rules allow is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "rendak_test_util.h"
#include "package/xps_markup.h"

namespace {

using rendak_test::convert;
using rendak_test::kXpsNs;
using rendak_test::TempDir;

// A page with the compatibility namespace (mc), an unknown namespace (v2)
// and an ignorable one (ign, declared Ignorable on the page) bound; `attrs`
// go on the FixedPage, `body` inside it.  A green square stands where a
// reader that broke the rules would draw.
std::string page(const std::string &body, const std::string &attrs = "")
{
    // The root binds mc, v2, ign and x, so a `body` snippet can use any of these prefixes without
    // declaring it. mc:Ignorable="ign" makes ign ignorable for the whole page. `attrs` is appended
    // straight after xml:lang="und", so it must begin with a space.
    return std::string("<FixedPage xmlns=\"") + kXpsNs +
        "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "xmlns:v2=\"http://example.com/unknown/v2\" xmlns:ign=\"http://example.com/ignorable\" "
        "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" "
        "mc:Ignorable=\"ign\" Width=\"240\" Height=\"240\" xml:lang=\"und\"" +
        attrs + ">" + body + "</FixedPage>";
}

// A filled closed square. Each kept copy adds one Path to the normalized tree, which is how the
// allowed cases below tell which branch survived.
const char kSquare[] = "<Path Data=\"M 0,0 L 100,0 100,100 0,100 Z\" Fill=\"#FF00A000\"/>";

// The content is pasted in verbatim with no checks, so invalid orders such as a Fallback before a
// Choice, or a Path directly inside, can be built. Like page(), a non-empty `attrs` needs its own
// leading space.
std::string alternate(const std::string &inside, const std::string &attrs = "")
{
    return "<mc:AlternateContent" + attrs + ">" + inside + "</mc:AlternateContent>";
}
// `attrs` comes first and has no default because each case either sets Requires or leaves it out
// on purpose. The square is the default content, so a taken Choice shows up as one Path.
std::string choice(const std::string &attrs, const std::string &inside = kSquare)
{
    return "<mc:Choice" + attrs + ">" + inside + "</mc:Choice>";
}
// With no arguments this gives a plain Fallback drawing the square; passing "" as `inside` gives
// an empty one that draws nothing even if taken.
std::string fallback(const std::string &attrs = "", const std::string &inside = kSquare)
{
    return "<mc:Fallback" + attrs + ">" + inside + "</mc:Fallback>";
}

// One row of the failure table. `name` also becomes the gtest parameter name, so it must be unique
// and hold only letters, digits and underscores.
struct Violation {
    const char *name;
    std::string markup;  // the whole page
    // Matched with find(), so only this substring has to appear somewhere in the error text.
    const char *message;  // a part of the message
};

// The cases are grouped by the rule they break. The NotTaken rows put the fault in an alternative
// that is not selected, so the rules must be checked on every branch of an AlternateContent, not
// only the drawn one.
std::vector<Violation> violations()
{
    // x is bound on the page to the resource-dictionary-key namespace, which counts as understood.
    // A Choice requiring it is therefore selected.
    const std::string take = " Requires=\"x\"";  // understood: taken
    // v2 is bound to a namespace the reader does not know, so a Choice requiring it is passed over
    // in favour of a later Choice or the Fallback.
    const std::string skip = " Requires=\"v2\"";  // not understood
    // Every row gets a full page from page(), so the only difference from a valid document is the
    // markup named in the row.
    return {
        // xml: attributes on the compatibility elements.
        {"XmlLangOnAlternateContent", page(alternate(choice(take), " xml:lang=\"en-US\"")),
         "mc:AlternateContent carries xml:lang"},
        {"XmlSpaceOnAlternateContent", page(alternate(choice(take), " xml:space=\"preserve\"")),
         "mc:AlternateContent carries xml:space"},
        {"XmlLangOnChoice", page(alternate(choice(take + " xml:lang=\"en-US\""))), "mc:Choice carries xml:lang"},
        {"XmlLangOnChoiceNotTaken", page(alternate(choice(take) + choice(skip + " xml:lang=\"en-US\""))),
         "mc:Choice carries xml:lang"},
        {"XmlLangOnFallback", page(alternate(choice(skip) + fallback(" xml:lang=\"en-US\""))),
         "mc:Fallback carries xml:lang"},
        {"XmlLangOnFallbackNotTaken", page(alternate(choice(take) + fallback(" xml:lang=\"en-US\""))),
         "mc:Fallback carries xml:lang"},
        {"XmlLangOnProcessedElement",
         page("<ign:Wrap xml:lang=\"en-US\">" + std::string(kSquare) + "</ign:Wrap>",
              " mc:ProcessContent=\"ign:Wrap\""),
         "xml:lang on ign:Wrap"},
        {"XmlSpaceOnProcessedElement",
         page("<Canvas mc:Ignorable=\"v2\" mc:ProcessContent=\"v2:*\"><v2:Wrap xml:space=\"preserve\">" +
              std::string(kSquare) + "</v2:Wrap></Canvas>"),
         "xml:space on v2:Wrap"},
        // Unprefixed and unknown attributes of the compatibility elements.
        {"UnprefixedOnAlternateContent", page(alternate(choice(take), " Ignorable=\"ign\"")),
         "mc:AlternateContent carries the unprefixed attribute Ignorable"},
        {"UnprefixedOnChoice", page(alternate(choice(take + " Name=\"a\""))),
         "mc:Choice carries the unprefixed attribute Name"},
        {"UnprefixedOnFallback", page(alternate(choice(skip) + fallback(" Requires=\"x\""))),
         "mc:Fallback carries the unprefixed attribute Requires"},
        {"PrefixedRequires", page(alternate(choice(take + " mc:Requires=\"x\""))),
         "unknown markup-compatibility attribute mc:Requires"},
        {"UnknownCompatAttribute", page(alternate(choice(take)), " mc:Strict=\"1\""),
         "unknown markup-compatibility attribute mc:Strict"},
        {"UnknownNamespaceAttributeOnChoice", page(alternate(choice(take + " v2:Level=\"3\""))),
         "mc:Choice carries the attribute v2:Level of the namespace http://example.com/unknown/v2"},
        {"UnknownNamespaceAttributeOnAlternateContent", page(alternate(choice(take), " v2:Level=\"3\"")),
         "mc:AlternateContent carries the attribute v2:Level"},
        {"UnrecognisedAttributeOnChoice", page(alternate(choice(take + " x:Key=\"k\""))),
         "mc:Choice carries the attribute x:Key, which it does not define"},
        {"MustUnderstandOnChoice", page(alternate(choice(take + " mc:MustUnderstand=\"v2\""))),
         "requires the namespace http://example.com/unknown/v2 (mc:MustUnderstand)"},
        {"MustUnderstandOnFallback", page(alternate(choice(skip) + fallback(" mc:MustUnderstand=\"v2\""))),
         "(mc:MustUnderstand)"},
        {"MustUnderstandUndeclared", page(kSquare, " mc:MustUnderstand=\"v9\""),
         "mc:MustUnderstand names the undeclared prefix v9"},
        // Structure of AlternateContent.
        {"TwoFallbacks", page(alternate(choice(skip) + fallback() + fallback())),
         "mc:AlternateContent holds a second mc:Fallback"},
        {"FallbackBeforeChoice", page(alternate(fallback() + choice(take))),
         "mc:AlternateContent holds an mc:Choice after its mc:Fallback"},
        {"NestedAlternateContent", page(alternate(alternate(choice(take)))),
         "mc:AlternateContent directly inside another"},
        {"XpsElementInAlternateContent", page(alternate(std::string(kSquare) + choice(take))),
         "mc:AlternateContent holds Path"},
        {"UnknownElementInAlternateContent", page(alternate("<v2:Shape/>" + choice(take))),
         "mc:AlternateContent holds v2:Shape"},
        {"UnknownCompatElement", page("<mc:Alternative/>"), "unknown markup-compatibility element mc:Alternative"},
        {"ChoiceOutside", page(choice(take)), "mc:Choice outside mc:AlternateContent"},
        {"ChoiceWithoutRequires", page(alternate(choice(""))), "mc:Choice without Requires"},
        {"ChoiceWithEmptyRequires", page(alternate(choice(" Requires=\" \""))), "mc:Choice with an empty Requires"},
        {"ChoiceRequiringUndeclared", page(alternate(choice(" Requires=\"v9\""))),
         "mc:Choice requires the undeclared prefix v9"},
        // The lists of the compatibility-rule attributes.
        {"IgnorableUndeclared", page("<Canvas mc:Ignorable=\"v9\"/>"), "mc:Ignorable names the undeclared prefix v9"},
        {"PreserveElementsNotIgnorable", page(kSquare, " mc:PreserveElements=\"v2:Shape\""),
         "mc:PreserveElements names v2:Shape of the namespace http://example.com/unknown/v2"},
        {"PreserveAttributesNotIgnorable", page(kSquare, " mc:PreserveAttributes=\"v2:*\""),
         "mc:PreserveAttributes names v2:*"},
        {"PreserveIgnorableOnlyFurtherOut",
         page("<Canvas mc:PreserveElements=\"ign:Note\">" + std::string(kSquare) + "</Canvas>"),
         "which mc:Ignorable of the same element does not declare ignorable"},
        {"ProcessContentNotIgnorable", page(kSquare, " mc:ProcessContent=\"v2:Wrap\""),
         "mc:ProcessContent names v2:Wrap"},
        {"ProcessContentUndeclared", page(kSquare, " mc:ProcessContent=\"v9:Wrap\""),
         "mc:ProcessContent names the undeclared prefix v9"},
        // A compatibility attribute outside its namespace.
        {"UnprefixedIgnorable", page(kSquare, " xmlns:v3=\"http://example.com/unknown/v3\" Ignorable=\"v3\""),
         "the attribute Ignorable of FixedPage lacks the markup-compatibility prefix"},
        {"UnprefixedProcessContent", page("<Canvas ProcessContent=\"ign:Wrap\">" + std::string(kSquare) + "</Canvas>"),
         "the attribute ProcessContent of Canvas lacks the markup-compatibility prefix"},
        // Namespaces that are neither understood nor ignorable.
        {"UnknownElement", page("<v2:Shape/>"), "the page uses the namespace http://example.com/unknown/v2"},
        {"UnknownAttribute", page("<Path Data=\"M 0,0 L 1,1\" Stroke=\"#FF000000\" v2:Glow=\"1\"/>"),
         "(attribute Glow)"},
        {"MustUnderstandOnPage", page(kSquare, " mc:MustUnderstand=\"v2\""), "(mc:MustUnderstand)"},
    };
}

// Holds no state of its own; each test reads its row through GetParam().
class MarkupViolations : public ::testing::TestWithParam<Violation> { };

TEST_P(MarkupViolations, FailWithTheRule)
{
    std::string error;
    // On failure parse_markup gives no tree and fills `error`; both outcomes are checked.
    EXPECT_EQ(rendak::parse_markup(GetParam().markup, error), nullptr);
    // The whole error is printed on a mismatch, so a changed wording shows what the message now
    // says.
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << "message: " << error;
}

// The same rows, run end to end through the converter once for each output device.
TEST_P(MarkupViolations, FailTheConversionWithoutOutput)
{
    TempDir dir;
    // Packages the page as the only page of in.xps inside the temporary folder.
    rendak_test::write_xps(dir.file("in.xps"), GetParam().markup);
    for (bool pdf : {true, false}) {
        // Each device gets its own output name, so a file left by the PDF run cannot hide a fault
        // in the BMP run, or the other way round.
        const std::string out = dir.file(pdf ? "out.pdf" : "out.bmp");
        // convert returns the exit status; every violation must give 3 on both devices.
        EXPECT_EQ(convert({pdf ? "-sDEVICE=pdfwrite" : "-sDEVICE=bmp16m", "-sOutputFile=" + out, dir.file("in.xps")}),
                  3)
            << (pdf ? "pdf" : "bmp");
        // Failure must leave nothing at the requested name, not even a partial file.
        EXPECT_FALSE(rendak_test::file_exists(out));
    }
}

// Names each instance after its row, for example
// Table/MarkupViolations.FailWithTheRule/TwoFallbacks.
INSTANTIATE_TEST_SUITE_P(Table, MarkupViolations, ::testing::ValuesIn(violations()),
                         [](const ::testing::TestParamInfo<Violation> &info) { return std::string(info.param.name); });

// What the rules allow: each page normalizes to a FixedPage holding
// `paths` paths.
struct Allowed {
    const char *name;
    std::string markup;
    // The expected number of Path elements anywhere in the normalized tree; 0 means nothing is
    // drawn.
    size_t paths;
};

// Counts Path elements depth-first over the whole tree, so the recursion is as deep as the tree.
size_t count_paths(const rendak::XmlNode &n)
{
    // Text nodes keep their text in `name` (see dump), so without the is_text test a text node
    // reading "Path" would be counted. The && binds before ?:.
    size_t k = !n.is_text && n.name == "Path" ? 1 : 0;
    for (const auto &c : n.children)
        k += count_paths(*c);
    return k;
}

// How the counts follow. In FirstChoiceTaken the second Choice and the Fallback are empty, so 1
// proves the first Choice was used. NoAlternativeTaken has no Fallback, so it gives 0. In
// ProcessContentOnSameElement the content of v2:Wrap is kept and v2:Other is dropped whole, so 1.
// In IgnorableResetsProcessContent only the outer ign:Wrap keeps its square, so 1.
std::vector<Allowed> allowed()
{
    // Same meanings as in violations(): x is understood, v2 is not.
    const std::string take = " Requires=\"x\"";
    const std::string skip = " Requires=\"v2\"";
    return {
        {"FallbackAlone", page(alternate(fallback())), 1},
        {"EmptyAlternateContent", page(alternate("") + kSquare), 1},
        {"ChoiceNotTakenThenFallback", page(alternate(choice(skip) + fallback())), 1},
        {"FirstChoiceTaken", page(alternate(choice(take) + choice(take, "") + fallback(""))), 1},
        {"NoAlternativeTaken", page(alternate(choice(skip))), 0},
        {"IgnoredAttributesOnAlternatives",
         page(alternate(choice(take + " ign:Level=\"1\"") + fallback(" ign:Level=\"2\""), " ign:Level=\"0\"")), 1},
        {"IgnoredElementInAlternateContent", page(alternate("<ign:Note/>" + choice(take))), 1},
        {"CompatAttributesOnAlternatives",
         page(alternate(choice(take +
                                   " xmlns:v3=\"http://example.com/unknown/v3\" mc:Ignorable=\"v3\" "
                                   "mc:ProcessContent=\"v3:Wrap\" mc:PreserveElements=\"v3:*\" "
                                   "mc:PreserveAttributes=\"v3:Level\"",
                               "<v3:Wrap v3:Level=\"1\">" + std::string(kSquare) + "</v3:Wrap>") +
                        fallback(" mc:MustUnderstand=\"x\""))),
         1},
        {"ChoiceRequiresBlankSeparated", page(alternate(choice(" Requires=\" x\t mc \""))), 1},
        {"ProcessContentOnSameElement",
         page("<Canvas mc:Ignorable=\"v2\" mc:ProcessContent=\"v2:Wrap\"><v2:Wrap>" + std::string(kSquare) +
              "</v2:Wrap><v2:Other>" + kSquare + "</v2:Other></Canvas>"),
         1},
        // Declared ignorable again further in, the namespace's content is no
        // longer processed.
        {"IgnorableResetsProcessContent",
         page("<Canvas><ign:Wrap>" + std::string(kSquare) + "</ign:Wrap><Canvas mc:Ignorable=\"ign\"><ign:Wrap>" +
                  kSquare + "</ign:Wrap></Canvas></Canvas>",
              " mc:ProcessContent=\"ign:Wrap\""),
         1},
        // An understood namespace declared ignorable is still read.
        {"UnderstoodNamespaceIgnorable",
         page(std::string("<Canvas xmlns:p=\"") + kXpsNs +
              "\" mc:Ignorable=\"p\"><p:Path Data=\"M 0,0 L 1,1\" "
              "Stroke=\"#FF000000\"/></Canvas>"),
         1},
        {"EmptyCompatLists", page(kSquare, " mc:MustUnderstand=\"\" mc:ProcessContent=\" \""), 1},
        {"XmlLangOnIgnoredElementNotProcessed",
         page("<ign:Note xml:lang=\"en-US\">" + std::string(kSquare) + "</ign:Note>"), 0},
    };
}

// Holds no state of its own; each test reads its row through GetParam().
class MarkupAllowed : public ::testing::TestWithParam<Allowed> { };

TEST_P(MarkupAllowed, Normalizes)
{
    std::string error;
    std::unique_ptr<rendak::XmlNode> root = rendak::parse_markup(GetParam().markup, error);
    // ASSERT rather than EXPECT stops the test before a null root is dereferenced.
    ASSERT_NE(root, nullptr) << error;
    // Compatibility elements vanish during normalization, but the page root itself must remain.
    EXPECT_EQ(root->name, "FixedPage");
    EXPECT_EQ(count_paths(*root), GetParam().paths);
}

// Names each instance after its row, as for the violations.
INSTANTIATE_TEST_SUITE_P(Table, MarkupAllowed, ::testing::ValuesIn(allowed()),
                         [](const ::testing::TestParamInfo<Allowed> &info) { return std::string(info.param.name); });

// A tree as text: each element with its attributes in order, text in quotes.
std::string dump(const rendak::XmlNode &n)
{
    // Text is quoted so it can be told apart from an element with the same name.
    if (n.is_text)
        return "'" + n.name + "'";
    // Each attribute is written as name=value followed by a space, then the children in order. Two
    // trees give the same string only if names, attribute order, values and child order all match.
    std::string s = n.name + "(";
    for (const auto &a : n.attrs)
        s += a.name() + "=" + a.value + " ";
    for (const auto &c : n.children)
        s += dump(*c);
    return s + ")";
}

// Attributes keep their order and values; their names lose the prefixes of
// the XPS namespaces, keys and xml: attributes take their fixed names, and
// namespace declarations, compatibility attributes and attributes of ignored
// namespaces go.
TEST(MarkupNormalized, AttributesRenamedInPlace)
{
    // XPS elements use the prefix p and the key uses k, so normalization must strip p, turn k:Key
    // into x:Key, and turn p:Height into plain Height. ign:Level and the whole ign:Note element
    // must vanish, xml:lang stays, and the text node stays between Canvas's attributes and Path.
    const std::string markup = std::string("<p:FixedPage xmlns:p=\"") + kXpsNs +
        "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "xmlns:ign=\"http://example.com/ignorable\" xmlns:k=\"http://schemas.microsoft.com/xps/2005/06/"
        "resourcedictionary-key\" mc:Ignorable=\"ign\" Width=\"240\" p:Height=\"120\" xml:lang=\"en\">"
        "<p:Canvas ign:Level=\"1\" k:Key=\"c\" Opacity=\"0.5\">text<Path Data=\"M 0,0 L 1,1\"/></p:Canvas>"
        "<ign:Note Width=\"3\"/></p:FixedPage>";
    std::string error;
    std::unique_ptr<rendak::XmlNode> root = rendak::parse_markup(markup, error);
    ASSERT_NE(root, nullptr) << error;
    // Note the space after each attribute value, including the last one of Path.
    EXPECT_EQ(dump(*root),
              "FixedPage(Width=240 Height=120 xml:lang=en Canvas(x:Key=c Opacity=0.5 'text'Path(Data=M 0,0 L 1,1 )))");
}

// Markup fed in pieces, however small and wherever they split it (a byte
// order mark among them), gives the tree of the whole; a fault is found
// whichever piece holds it.
TEST(MarkupNormalized, PiecesParseAsTheWhole)
{
    // The UTF-8 byte order mark sits in front of an ordinary page, so piece sizes 1 and 2 split
    // the mark itself across feeds.
    const std::string whole = "\xEF\xBB\xBF" + page("<Canvas Opacity=\"0.5\">" + std::string(kSquare) + "</Canvas>");
    std::string error;
    // The reference tree is parsed in a single call. Each chunked parse must dump to the same
    // text.
    std::unique_ptr<rendak::XmlNode> expected = rendak::parse_xml(whole, error);
    ASSERT_NE(expected, nullptr) << error;
    // Sizes 1, 2 and 5 cut through names, attributes and the mark, 64 gives a few large pieces,
    // and whole.size() feeds everything at once.
    for (size_t piece : {size_t(1), size_t(2), size_t(5), size_t(64), whole.size()}) {
        rendak::XmlParser parser;
        // The last piece is shortened by min(). For example, 100 bytes in pieces of 64 are fed as
        // 64 and then 36.
        for (size_t at = 0; at < whole.size(); at += piece)
            ASSERT_TRUE(parser.feed(whole.data() + at, std::min(piece, whole.size() - at))) << piece;
        // The tree is only available from finish(), after the last piece.
        std::unique_ptr<rendak::XmlNode> root = parser.finish(error);
        ASSERT_NE(root, nullptr) << piece << ": " << error;
        EXPECT_EQ(dump(*root), dump(*expected)) << piece;
    }
    // The fault sits in the final two bytes, so with pieces of 1 it only arrives in the very last
    // feed.
    const std::string bad = whole.substr(0, whole.size() - 2) + "X>";  // </FixedPagX>
    for (size_t piece : {size_t(1), size_t(7), bad.size()}) {
        rendak::XmlParser parser;
        // Feeding stops at the first refusal. finish() must then still fail, so a parser that has
        // already refused cannot return a tree later.
        for (size_t at = 0; at < bad.size(); at += piece)
            if (!parser.feed(bad.data() + at, std::min(piece, bad.size() - at)))
                break;
        // Clearing stops the message of an earlier piece size from satisfying the non-empty check.
        error.clear();
        EXPECT_EQ(parser.finish(error), nullptr) << piece;
        EXPECT_FALSE(error.empty()) << piece;
    }
    // A parser that was given no bytes at all must fail with a message rather than return an empty
    // root.
    rendak::XmlParser empty;
    error.clear();
    EXPECT_EQ(empty.finish(error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
