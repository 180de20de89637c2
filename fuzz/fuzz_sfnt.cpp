// TrueType and OpenType fonts: the font-file reader through the lookup (the
// font used on a page, embedded or not, and written at close), the
// installed-font loader over the same bytes with its subset program, and the
// same bytes as a font by glyph index (a TrueType or CFF subset).
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "fuzz_writer.h"
#include "pdfw_objects.h"
#include "pdfw_truetype.h"

// The input is used three ways: as a font file on disk found through the resource table, as a font
// by glyph index, and as an installed-font reader over memory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint32_t choice = fuzz::input_hash(data, size);
    std::string path = fuzz::write_scratch("font.ttf", data, size);
    // The table is cleared so that entries from an earlier run (such as another category) do not
    // stay; every lookup of FontOutline then gives this run's file.
    fuzz::font_resources().clear();
    fuzz::font_resources()["FontOutline"] = path;
    static const char *const encodings[] = {"winansi", "builtin", "macroman", "ebcdic"};
    {
        fuzz::MemoryDocument doc(choice);
        if (!doc.ctx)
            return 0;
        doc.ctx->no_host_fonts = 1;
        // The encoding comes from the low two bits of the hash and the last argument from bit 2;
        // the document is closed when it leaves scope, which writes the font.
        int font = pdfw_findfont(doc.ctx, "FuzzOutline", encodings[choice % 4], (choice >> 2) & 1);
        doc.text_page(font, fuzz::sample_text());
    }

    {
        fuzz::MemoryDocument doc(choice >> 5);
        if (!doc.ctx)
            return 0;
        // Glyph 300 and choice % 70000 may lie past the font's glyphs; the latter can even exceed
        // 65535.
        const pdfw_glyph_use glyphs[] = {{0, 0},    {1, 'A'}, {2, 'B'},           {3, 0x4E2D},
                                         {41, 'H'}, {300, 0}, {choice % 70000, 0}};
        // Or the same glyphs with texts of several characters, one of them
        // also through a further font.
        static const unsigned fi[] = {'f', 'i'}, odd[] = {0xD800, 0x1F600, 0};
        // Counts pick how many characters are read: {1, odd, 2} takes only the surrogate and
        // U+1F600, and {300, fi, 1} only 'f'.
        const pdfw_glyph_text texts[] = {{0, nullptr, 0, 0}, {1, fi, 2, 0},   {2, odd, 3, 0},
                                         {1, odd, 2, 0},     {300, fi, 1, 0}, {choice % 70000, fi, 2, 0},
                                         {1, odd, 3, 0}};
        const int face = static_cast<int>(choice % 3);
        int font;
        if (choice & 0x40) {
            // A local copy, so the static table is untouched; only the last entry gets a freshly
            // allocated object number as its font.
            pdfw_glyph_text with_further[sizeof texts / sizeof texts[0]];
            std::memcpy(with_further, texts, sizeof texts);
            with_further[6].font = pdfw_alloc_object_number(doc.ctx);
            font = pdfw_write_glyph_font_text(doc.ctx, 0, data, size, face, "Fuzz Glyphs", with_further,
                                              sizeof texts / sizeof texts[0]);
        } else {
            font = pdfw_write_glyph_font(doc.ctx, 0, data, size, face, "Fuzz Glyphs", glyphs,
                                         sizeof glyphs / sizeof glyphs[0]);
        }
        pdfw_begin_page(doc.ctx, 200, 200, 0);
        // Resources and content are added only for a positive font number; the content shows
        // glyphs 1 and 2 as two-byte codes.
        if (font > 0) {
            const std::string res = "/Font <</F " + std::to_string(font) + " 0 R>>",
                              text = "BT /F 12 Tf <00010002> Tj ET";
            pdfw_add_page_resources(doc.ctx, res.data(), res.size());
            pdfw_write_page_content(doc.ctx, text.data(), text.size());
        }
        pdfw_end_page(doc.ctx);
    }

    pdfw_memory_font memory;
    if (!pdfw_memory_font_open(&memory, data, size))
        return 0;
    pdfw_font_data_reader reader = {pdfw_memory_font_read, &memory};
    static const int charsets[] = {0, 2, 128, 134};
    fuzz::MemoryDocument doc(choice >> 3);
    if (!doc.ctx)
        return 0;
    pdfw_font font;
    // Zeroed so that the release below sees a known record whether or not the read succeeds.
    memset(&font, 0, sizeof font);
    if (pdfw_read_gdi_font_from(doc.ctx, &reader, "FuzzFace", &font, charsets[(choice >> 4) % 4])) {
        pdfw_used_char chars[6] = {{'A'}, {'g'}, {0xE9}, {0x20AC}, {0xF041}, {0x4E2D}};
        // The used characters point at a local array and are reset before the release, so the
        // record no longer refers to it.
        font.used_chars = chars;
        font.used_char_count = 6;
        pdfw_write_truetype_subset(doc.ctx, &font);
        font.used_chars = nullptr;
        font.used_char_count = 0;
    }
    pdfw_release_font_record(doc.ctx, &font);
    // The reader stays usable after the release because memory lives until the function returns.
    pdfw_gdi_unicode_to_glyph(&reader, 'A');
    return 0;
}
