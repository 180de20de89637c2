// Whether font lookups may take installed system fonts
// (pdfw_set_installed_fonts, pdfw_fonts_api.h).

#include "pdfw_fonts.h"

namespace {

// The default sources without the loader of installed faces by name.
const pdfw_font_sources *sources_without_installed()
{
    static const pdfw_font_sources sources = [] {
        pdfw_font_sources s = pdfw_default_font_sources;
        s.load_gdi = nullptr;
        return s;
    }();
    return &sources;
}

}  // namespace

extern "C" {

int pdfw_get_installed_fonts(pdfw_context *ctx) { return pdfw_live(ctx) && !ctx->no_host_fonts ? 1 : 0; }

void pdfw_set_installed_fonts(pdfw_context *ctx, int on)
{
    if (!pdfw_live(ctx))
        return;
    ctx->no_host_fonts = on ? 0 : 1;
    // Sources installed by other means keep their loaders.
    const pdfw_font_sources *without = sources_without_installed();
    if (!on && !ctx->font_sources)
        ctx->font_sources = without;
    else if (on && ctx->font_sources == without)
        ctx->font_sources = nullptr;
}

}  // extern "C"
