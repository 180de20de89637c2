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
#include "api/document_state.h"
#include "fuzz_common.h"
#include "fuzz_input.h"
#include "pdfw_info.h"
#include "pdfw_internal.h"

namespace {

using namespace vexil;

// A file name kept the way the writer keeps it.
void put_name(pdfw_context *ctx, const std::string &text)
{
    pdfw_free(ctx, ctx->output_name);
    ctx->output_name = nullptr;
    if (text.empty())
        return;
    ctx->output_name = static_cast<char *>(pdfw_zalloc(ctx, text.size() + 2));
    if (ctx->output_name)
        memcpy(ctx->output_name, text.data(), text.size());
}

// An information text set through the writer with its length (UTF-16BE
// when it begins FE FF).
void put_info(pdfw_context *ctx, int which, const std::string &text)
{
    if (text.empty())
        pdfw_set_info(ctx, which, nullptr);
    else
        pdfw_set_info_len(ctx, which, text.data(), text.size());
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
    if (!ctx)
        return 0;
    if (pdfw_open_file(ctx, nullptr) != 1) {
        pdfw_delete(ctx);
        return 0;
    }
    stampLayout(ctx).pageNumber = page;
    ctx->existing_page_count = count;
    put_info(ctx, PDFW_INFO_TITLE, title);
    put_info(ctx, PDFW_INFO_AUTHOR, author);
    put_info(ctx, PDFW_INFO_SUBJECT, subject);
    put_name(ctx, file);

    const size_t guard = 32;
    std::vector<char> buffer(room + guard, '#');
    expandStampMacros(ctx, templ.c_str(), buffer.data(), room);
    FUZZ_CHECK(memchr(buffer.data(), 0, room) != nullptr, "the expansion is terminated inside its buffer");
    for (size_t i = room; i < buffer.size(); ++i)
        FUZZ_CHECK(buffer[i] == '#', "nothing is written past the buffer");

    put_name(ctx, std::string());
    pdfw_delete(ctx);
    return 0;
}
