// The page-markup pre-pass of the XPS interpreter: glyph origins of -1, then
// the whole rewrite of a fixed page (resources, geometries, brushes, images,
// the bitmap-only changes).
//
// Input: one byte choosing the part name (bits 0-1), whether the page is
// drawn as a bitmap (bit 2) and whether images are known (bit 3), then the
// part's bytes; a line "--part--" splits off a remote resource dictionary
// that every *.dict name the page asks for gets.
#include <string>

#include "fuzz_common.h"
#include "fuzz_input.h"
#include "xps_fixups.h"

namespace {

bool endsWith(const std::string &s, const char *tail)
{
    std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const names[] = {"Documents/1/Pages/1.fpage", "/Documents/1/Pages/2.FPage",
                                        "Documents/1/Resources/Fonts/a.odttf", "FixedDocumentSequence.fdseq"};
    fuzz::Input in(data, size);
    unsigned choice = in.byte();
    std::string name = names[choice % 4];
    std::string part = in.rest();
    std::string before = part;
    int fixed = rendak::fix_glyph_origins(name, part);
    FUZZ_CHECK(fixed >= 0, "a count of rewritten values");
    if (fixed == 0)
        FUZZ_CHECK(part == before, "a part without rewrites stays as it was");
    else
        FUZZ_CHECK(part.find("-1.000000000001") != std::string::npos, "rewritten values hold their replacement");

    if (!rendak::is_fixed_page(name))
        return 0;
    std::string dictionary;
    size_t cut = part.find("\n--part--\n");
    if (cut != std::string::npos) {
        dictionary = part.substr(cut + 10);
        part.resize(cut);
    }
    rendak::PartLookup parts = [&](const std::string &wanted) -> const std::string * {
        return endsWith(wanted, ".dict") ? &dictionary : nullptr;
    };
    rendak::ImageLookup images = nullptr;
    if (choice & 8)
        images = [](const std::string &wanted, double &width, double &height) {
            width = 100;
            height = 50;
            return endsWith(wanted, ".png") || endsWith(wanted, ".jpg") || endsWith(wanted, ".tif");
        };
    rendak::BitmapScale bitmap;
    if (choice & 4)
        bitmap.x = bitmap.y = 40.0 / 96.0;
    std::string error;
    bool drawn = rendak::fix_fixed_page(name, part, parts, error, images, bitmap);
    FUZZ_CHECK(drawn || !error.empty(), "a page that cannot be drawn says why");
    return 0;
}
