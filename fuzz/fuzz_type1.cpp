// Type 1 font programs (PFA and PFB) embedded from the file: the metrics come
// from a fixed AFM text, the program from the input, copied segment by
// segment into the document's font file stream (plain, hexadecimal or
// encrypted).
#include <string>

#include "fuzz_common.h"
#include "fuzz_writer.h"

namespace {

const char kMetrics[] =
    "StartFontMetrics 4.1\n"
    "FontName FuzzType1\nFullName Fuzz Type 1\nFamilyName Fuzz\nWeight Regular\nItalicAngle 0\n"
    "IsFixedPitch false\nFontBBox -166 -225 1000 931\nUnderlinePosition -100\nUnderlineThickness 50\n"
    "EncodingScheme AdobeStandardEncoding\nCapHeight 718\nXHeight 523\nAscender 718\nDescender -207\n"
    "StdHW 76\nStdVW 88\n"
    "StartCharMetrics 6\n"
    "C 32 ; WX 278 ; N space ; B 0 0 0 0 ;\n"
    "C 65 ; WX 667 ; N A ; B 14 0 654 718 ;\n"
    "C 97 ; WX 556 ; N a ; B 36 -15 530 538 ;\n"
    "C 101 ; WX 556 ; N e ; B 40 -15 516 538 ;\n"
    "C 102 ; WX 278 ; N f ; B 14 0 262 728 ; L i fi ;\n"
    "C -1 ; WX 556 ; N eacute ; B 40 -15 516 734 ;\n"
    "EndCharMetrics\nEndFontMetrics\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string metrics = fuzz::write_scratch("type1.afm", kMetrics, sizeof kMetrics - 1);
    uint32_t choice = fuzz::input_hash(data, size);
    std::string path = fuzz::write_scratch("font.pfb", data, size);
    fuzz::font_resources().clear();
    fuzz::font_resources()["FontAFM"] = metrics;
    fuzz::font_resources()["FontOutline"] = path;
    fuzz::MemoryDocument doc(choice);
    if (!doc.ctx)
        return 0;
    doc.ctx->no_host_fonts = 1;
    doc.ctx->hex_font_files = (choice >> 4) & 1;
    int font = pdfw_findfont(doc.ctx, "FuzzType1", "winansi", 1);
    FUZZ_CHECK(font >= 0, "the font with fixed metrics is found");
    doc.text_page(font, "fAae \xE9");
    return 0;
}
