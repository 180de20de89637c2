// The metrics readers (AFM or PFM, chosen by FUZZ_METRICS_KIND): the parser
// over the bytes in memory, then the font found through the lookup, used on
// a page and written at the document's close.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "fuzz_writer.h"
#include "pdfw_metrics.h"

#ifndef FUZZ_METRICS_KIND
#  error "FUZZ_METRICS_KIND is \"afm\" or \"pfm\""
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Fixed by the macro, so the string comparison runs only once.
    static const bool afm = strcmp(FUZZ_METRICS_KIND, "afm") == 0;
    uint32_t choice = fuzz::input_hash(data, size);
    {
        // The parser pass sits in its own block, so this document is destroyed before the second
        // one is made.
        fuzz::MemoryDocument doc(0);
        if (!doc.ctx)
            return 0;
        pdfw_font font;
        memset(&font, 0, sizeof font);
        pdfw_init_font_record(&font);
        if (afm) {
            // fmemopen exposes the input as a FILE for the AFM parser; the PFM parser takes the
            // bytes directly.
            FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "r");
            if (file) {
                pdfw_parse_afm(doc.ctx, file, &font);
                fclose(file);
            }
        } else {
            pdfw_parse_pfm(doc.ctx, data, size, &font);
        }
        // Released whether or not parsing succeeded.
        pdfw_release_font_record(doc.ctx, &font);
    }

    std::string path = fuzz::write_scratch(afm ? "font.afm" : "font.pfm", data, size);
    // Only this input's metrics file stays registered, replacing the previous input's entry.
    fuzz::font_resources().clear();
    fuzz::font_resources()[afm ? "FontAFM" : "FontPFM"] = path;
    static const char *const encodings[] = {"winansi", "builtin", "macroman", "host"};
    fuzz::MemoryDocument doc(choice);
    if (!doc.ctx)
        return 0;
    doc.ctx->no_host_fonts = 1;
    int font = pdfw_findfont(doc.ctx, "FuzzMetrics", encodings[choice % 4], 0);
    if (font >= 0) {
        float value = 0;
        // Reads every metric id from CAPHEIGHT to DESCENDER inclusive.
        for (int which = PDFW_FONT_METRIC_CAPHEIGHT; which <= PDFW_FONT_METRIC_DESCENDER; ++which)
            pdfw_get_font_metric(doc.ctx, which, font, &value);
    }
    // Runs even when the lookup failed, passing the negative handle on.
    doc.text_page(font, fuzz::sample_text());
    return 0;
}
