// Page selections ("1,3,5-9,12-"): parsing, expansion, duplicates and the
// pages handed out.
//
// Input: the page count (two bytes), the duplicates switch (one byte), then
// the selection text.
#include <string>
#include <vector>

#include "api/page_range.h"
#include "fuzz_common.h"
#include "fuzz_input.h"

using namespace vexil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    int max_page = 1 + in.u16() % 5000;
    int keep = in.byte() & 1;
    std::string text = in.rest();
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);

    PageRangeParser parser;
    if (!parser.parse(buffer.data(), max_page, keep)) {
        FUZZ_CHECK(parser.getMessage()[0] != 0, "a refused selection says why");
        return 0;
    }
    int count = parser.getPageCount();
    FUZZ_CHECK(count >= 0 && count <= parser.getTotal(), "the page count is within the expanded list");
    int handed = 0;
    for (int page; (page = parser.nextPage()) != 0;) {
        FUZZ_CHECK(page >= 1 && page <= max_page, "every page handed out is a page of the document");
        FUZZ_CHECK(++handed <= count, "no more pages are handed out than were counted");
    }
    FUZZ_CHECK(handed == count, "every counted page is handed out");
    trimSpaces(buffer.data());
    return 0;
}
