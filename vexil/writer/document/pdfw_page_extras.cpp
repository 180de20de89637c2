// Resource entries that the caller composes for the page being written
// (pdfw_objects.h): held with the page, each key once, and written into its
// resources dictionary, merged into the writer's own entries of the same
// key (core/pdfw_page_resources.cpp), the rest after them.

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

// What is left of the caller's entries once the writer's own took theirs.
void write_resources(pdfw_context *ctx)
{
    // The held text is "<<", the entries, ">>".
    const char *t = ctx->page_extra_resources;
    size_t from = 2, to = ctx->page_extra_length;
    if (!t || to < 4)
        return;
    to -= 2;
    while (from < to && t[from] == ' ')
        ++from;
    while (to > from && t[to - 1] == ' ')
        --to;
    if (from < to) {
        pdfw_write(ctx, t + from, to - from);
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
        pdfw_output_incomplete(ctx);
        return;
    }
    pdfw_hold_page_resources(ctx, entries, length);
}
