// The page-markup pre-pass of the XPS interpreter: glyph origins of -1 in
// fixed pages.
//
// Input: one byte choosing the part name, then the part's bytes.
#include <string>

#include "fuzz_common.h"
#include "fuzz_input.h"
#include "xps_fixups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const names[] = {"Documents/1/Pages/1.fpage", "/Documents/1/Pages/2.FPage",
                                        "Documents/1/Resources/Fonts/a.odttf", "FixedDocumentSequence.fdseq"};
    fuzz::Input in(data, size);
    std::string name = names[in.byte() % 4];
    std::string part = in.rest();
    std::string before = part;
    int fixed = rendak::fix_glyph_origins(name, part);
    FUZZ_CHECK(fixed >= 0, "a count of rewritten values");
    if (fixed == 0)
        FUZZ_CHECK(part == before, "a part without rewrites stays as it was");
    else
        FUZZ_CHECK(part.find("-1.000000000001") != std::string::npos, "rewritten values hold their replacement");
    return 0;
}
