// Fixtures of the conversion tests: PDFs written by our writer and small
// hand-built PDFs whose every byte the test controls.
#pragma once

#include "pdfw.h"

#include "pdf_objects.h"
#include "test_util.h"

#include <stdio.h>

#include <string>
#include <vector>

namespace convtest {

// A PDF of `pages` pages of width x height written by the writer: on each
// page a grey frame, a coloured block and two text lines ("Page N of M",
// and a line with a non-ASCII character).
inline bool writeWriterPdf(const std::string &path, int pages, float width = 612, float height = 792)
{
    pdfw_context *ctx = pdfw_create();
    if (!ctx)
        return false;
    if (pdfw_open_file(ctx, path.c_str()) != 1) {
        pdfw_delete(ctx);
        return false;
    }
    pdfw_set_info(ctx, PDFW_INFO_TITLE, "Conversion fixture");
    for (int i = 1; i <= pages; ++i) {
        pdfw_begin_page(ctx, width, height, 0);
        pdfw_set_color(ctx, "both", "rgb", 0.2f * (float)(i % 5), 0.4f, 0.8f, 0);
        pdfw_rect(ctx, width * 0.1f, height * 0.1f, width * 0.5f, height * 0.3f);
        pdfw_fill_stroke(ctx);
        int font = pdfw_findfont(ctx, "Helvetica", "winansi", 0);
        pdfw_set_color(ctx, "both", "gray", 0, 0, 0, 0);
        pdfw_set_font(ctx, font, 24);
        pdfw_set_text_pos(ctx, 50, height - 80);
        char line[64];
        snprintf(line, sizeof line, "Page %d of %d", i, pages);
        pdfw_show(ctx, line);
        pdfw_set_font(ctx, font, 14);
        pdfw_set_text_pos(ctx, 50, height - 120);
        pdfw_show(ctx, "Caf\xE9 na\xEFve r\xE9sum\xE9");
        pdfw_set_text_pos(ctx, 300, height - 160);
        pdfw_show(ctx, "right column text");
        pdfw_end_page(ctx);
    }
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    return true;
}

using pdf_objects::pdfFromObjects;

// A one-page PDF built by hand: Helvetica text "Hello <world> & more", and
// an information dictionary with the given entries (raw PDF object text).
inline std::string handPdf(const std::string &infoEntries)
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
        ">>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "",
        "<< " + infoEntries + " >>",
    };
    std::string content = "BT /F1 12 Tf 20 150 Td (Hello <world> & more) Tj ET\n";
    objects[4] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
    return pdfFromObjects(objects, "/Info 6 0 R");
}

// A corpus file, or empty when the corpus is absent.
inline std::string corpusFile(const std::string &relative)
{
    std::filesystem::path dir = testutil::shared_dir();
    if (dir.empty())
        return {};
    std::filesystem::path p = dir / "corpus" / "pdf" / relative;
    std::error_code ec;
    return std::filesystem::exists(p, ec) ? p.string() : std::string();
}

// Runs a tool function on a vector of words (argv[0] is the empty name).
template <typename Tool> int runTool(Tool tool, const std::vector<std::string> &words, int *currentPage = nullptr)
{
    std::vector<std::string> copies = words;
    std::vector<char *> argv;
    static char empty[1] = "";
    argv.push_back(empty);
    for (std::string &w : copies)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return tool((int)copies.size() + 1, argv.data(), currentPage);
}

}  // namespace convtest
