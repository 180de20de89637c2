// Stamp text macros: the expansion of a template into a bounded buffer with
// the page numbers, counters, information strings and file name of the
// input.
//
// Input: page number and count (two bytes each), the buffer size (two
// bytes), then title, author, subject and file name separated by 0x01, and
// the template.
#include <cstring>
#include <string>
#include <vector>

#include "api/pdf_page.h"
#include "fuzz_common.h"
#include "fuzz_input.h"
#include "pdfw_internal.h"

namespace {

void put_text(pdfw_context *ctx, char *&slot, const std::string &text)
{
    pdfw_free(ctx, slot);
    slot = text.empty() ? nullptr : pdfw_strdup(ctx, text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    int page = static_cast<int16_t>(in.u16());
    int count = in.u16();
    size_t room = 1 + in.u16() % 8192;
    std::string title = in.text(0x01, 2048), author = in.text(0x01, 2048), subject = in.text(0x01, 2048),
                file = in.text(0x01, 1024);
    std::string templ = in.rest();
    templ = templ.substr(0, strnlen(templ.c_str(), templ.size()));

    pdfw_context *ctx = pdfw_create();
    ctx->stamp_page_number = page;
    ctx->existing_page_count = count;
    put_text(ctx, ctx->info[PDFW_INFO_TITLE], title);
    put_text(ctx, ctx->info[PDFW_INFO_AUTHOR], author);
    put_text(ctx, ctx->info[PDFW_INFO_SUBJECT], subject);
    put_text(ctx, ctx->output_name, file);

    const size_t guard = 32;
    std::vector<char> buffer(room + guard, '#');
    expandStampMacros(ctx, templ.c_str(), buffer.data(), room);
    FUZZ_CHECK(memchr(buffer.data(), 0, room) != nullptr, "the expansion is terminated inside its buffer");
    for (size_t i = room; i < buffer.size(); ++i)
        FUZZ_CHECK(buffer[i] == '#', "nothing is written past the buffer");

    for (char *&s : ctx->info)
        put_text(ctx, s, std::string());
    put_text(ctx, ctx->output_name, std::string());
    pdfw_delete(ctx);
    return 0;
}
