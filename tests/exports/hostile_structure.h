// Small PDF files written byte by byte whose structure is legal to read but
// hostile to an update or a copy: a trailer /Info naming another object, a
// page whose /Parent is missing or names something other than its node, a
// flat page tree of many pages that inherit everything from its root.
//
// Every page shows "Page N text" in the font /F1 and its media box is
// 300 x 200, both usually inherited from the tree's root, so a page that
// lost its font, its box or its contents shows in pdftotext and pikepdf.
#ifndef TESTS_EXPORTS_HOSTILE_STRUCTURE_H
#define TESTS_EXPORTS_HOSTILE_STRUCTURE_H

#include <map>
#include <string>
#include <vector>

namespace hostile_structure {

// A PDF with a classic cross-reference table of the given objects (object n
// is objects[n - 1]; an empty text leaves the number free) and the trailer
// entries after /Size and /Root 1 0 R.
inline std::string buildPdf(const std::vector<std::string> &objects, const std::string &trailer)
{
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(objects[i].empty() ? 0 : pdf.size());
        if (!objects[i].empty())
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (size_t offset : offsets) {
        snprintf(entry, sizeof entry, offset ? "%010zu 00000 n \n" : "%010zu 65535 f \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer + " >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

inline std::string contentStream(int page)
{
    std::string text = "BT /F1 18 Tf 20 100 Td (Page " + std::to_string(page) + " text) Tj ET";
    return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

// Objects of the three-page document:
//   1 catalog, 2 the tree's root (media box and resources 7 0 R for all),
//   3 4 5 the pages, 6 the font, 7 the resource dictionary,
//   8 9 10 the contents of pages 1-3, 11 the information dictionary.
enum { kCatalog = 1, kPagesRoot = 2, kPage2 = 4, kFont = 6, kResources = 7, kContents2 = 9, kInfo = 11 };

// The three-page document; `secondPage` replaces the dictionary of page 2
// when given, `info` is the trailer's /Info value.
inline std::string threePages(const std::string &info = "11 0 R", const std::string &secondPage = "")
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 200] /Resources 7 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>",
        secondPage.empty() ? "<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>" : secondPage,
        "<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Font << /F1 6 0 R >> >>",
        contentStream(1),
        contentStream(2),
        contentStream(3),
        "<< /Title (Old title) /Producer (Typed by hand) >>",
    };
    return buildPdf(objects, "/Info " + info);
}

struct Variant {
    std::string name;
    std::string bytes;
};

// The trailer's /Info names the catalog, the tree's root, a page, the font,
// the resource dictionary or a content stream.  (One naming no object makes
// the reading library rebuild the cross-reference table, and a file so read
// takes no update.)
inline std::vector<Variant> foreignInfoVariants()
{
    return {
        {"info-names-catalog", threePages("1 0 R")},   {"info-names-page-tree", threePages("2 0 R")},
        {"info-names-page", threePages("4 0 R")},      {"info-names-font", threePages("6 0 R")},
        {"info-names-resources", threePages("7 0 R")}, {"info-names-contents", threePages("9 0 R")},
    };
}

// Page 2's /Parent is missing, null, not a reference, or names the font
// (which its own resources use as well).
inline std::vector<Variant> brokenParentVariants()
{
    return {
        {"parent-missing", threePages("11 0 R", "<< /Type /Page /Contents 9 0 R >>")},
        {"parent-null", threePages("11 0 R", "<< /Type /Page /Parent null /Contents 9 0 R >>")},
        {"parent-number", threePages("11 0 R", "<< /Type /Page /Parent 2 /Contents 9 0 R >>")},
        {"parent-names-font",
         threePages("11 0 R",
                    "<< /Type /Page /Parent 6 0 R /Resources << /Font << /F1 6 0 R >> >> "
                    "/MediaBox [0 0 300 200] /Contents 9 0 R >>")},
    };
}

// `pages` pages that are all kids of the one root and hold only their
// contents: the media box, /Rotate 90 and the font come from the root.
inline std::string flatTree(int pages)
{
    std::vector<std::string> objects(3);
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    std::string kids;
    for (int p = 1; p <= pages; ++p) {
        int page = static_cast<int>(objects.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) + " 0 R >>");
        objects.push_back(contentStream(p));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
        " /MediaBox [0 0 300 200] /Rotate 90 /Resources << /Font << /F1 3 0 R >> >> >>";
    return buildPdf(objects, "");
}

}  // namespace hostile_structure

#endif
