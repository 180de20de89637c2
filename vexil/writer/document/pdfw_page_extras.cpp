// Resource entries that the caller composes for the page being written
// (pdfw_objects.h): kept with the page and written into its resources
// dictionary after the writer's own entries.

#include <string.h>

#include "pdfw_modules.h"
#include "pdfw_objects.h"

namespace {

void drop(pdfw_context *ctx)
{
    pdfw_free(ctx, ctx->page_extra_resources);
    ctx->page_extra_resources = nullptr;
    ctx->page_extra_length = 0;
}

void write_resources(pdfw_context *ctx)
{
    if (ctx->page_extra_resources && ctx->page_extra_length > 0) {
        pdfw_write(ctx, ctx->page_extra_resources, ctx->page_extra_length);
        pdfw_puts(ctx, " ");
    }
}

}  // namespace

extern const pdfw_module pdfw_page_extras_module = {
    "page extras",
    drop,  // reset
    drop,  // page_begin
    nullptr,  // page_end
    nullptr,  // page_entries
    nullptr,  // page_objects
    write_resources,  // page_resources
    drop,  // page_done
    nullptr,  // close_objects
    nullptr,  // catalog_entries
    nullptr,  // after_catalog
    nullptr,  // final_objects
    drop,  // free_tables
};

extern "C" void pdfw_add_page_resources(pdfw_context *ctx, const char *entries, size_t length)
{
    if (!pdfw_live(ctx) || !entries || length == 0)
        return;
    if (!pdfw_check_scope(ctx, PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, "pdfw_add_page_resources"))
        return;
    if (length > ((size_t)1 << 30) - ctx->page_extra_length) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "page resources too large");
        return;
    }
    size_t total = ctx->page_extra_length + (ctx->page_extra_length ? 1 : 0) + length;
    char *grown =
        static_cast<char *>(ctx->page_extra_resources ? pdfw_realloc(ctx, ctx->page_extra_resources, total + 1)
                                                      : pdfw_alloc(ctx, total + 1));
    if (!grown)
        return;  // reported by the allocator
    if (ctx->page_extra_length)
        grown[ctx->page_extra_length++] = ' ';
    memcpy(grown + ctx->page_extra_length, entries, length);
    grown[total] = 0;
    ctx->page_extra_resources = grown;
    ctx->page_extra_length = total;
}
