// A writer document kept in memory for the font and image targets, with
// font sources that name the target's own files.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "pdfw.h"
#include "pdfw_fonts.h"
#include "pdfw_internal.h"
#include "pdfw_security.h"
#include "pdfw_textops.h"

namespace fuzz {

// Resource category ("FontAFM", "FontPFM", "FontOutline") -> path; every key
// of a category gives the same file.
inline std::map<std::string, std::string> &font_resources()
{
    static std::map<std::string, std::string> table;
    return table;
}

inline const char *find_font_resource(pdfw_context *, const char *category, const char *, int)
{
    auto it = font_resources().find(category ? category : "");
    return it == font_resources().end() ? nullptr : it->second.c_str();
}

// The writer's own readers behind the table above; no installed fonts.
inline const pdfw_font_sources *font_sources()
{
    static pdfw_font_sources sources = [] {
        pdfw_font_sources s = pdfw_default_font_sources;
        s.find_resource = find_font_resource;
        return s;
    }();
    return &sources;
}

// A document in memory; encrypted (RC4 or AES) when `choice` says so.
class MemoryDocument {
public:
    explicit MemoryDocument(uint32_t choice)
    {
        ctx = pdfw_create();
        if (!ctx)
            return;
        if (pdfw_open_file(ctx, nullptr) != 1) {
            pdfw_delete(ctx);
            ctx = nullptr;
            return;
        }
        pdfw_set_font_sources(ctx, font_sources());
        pdfw_set_font_warnings(ctx, 0);
        if (choice & 0x100)
            pdfw_set_encryption(ctx, (choice & 0x200) ? PDFW_ENCRYPT_AES : 1, 0, 16, "owner", "user");
    }
    ~MemoryDocument()
    {
        if (ctx) {
            pdfw_close_document(ctx);
            pdfw_delete(ctx);
        }
    }
    MemoryDocument(const MemoryDocument &) = delete;
    MemoryDocument &operator=(const MemoryDocument &) = delete;

    // A page with a line of text in font (when it is a handle).
    void text_page(int font, const char *text)
    {
        pdfw_begin_page(ctx, 612, 792, 0);
        if (font >= 0) {
            pdfw_set_font(ctx, font, 12);
            pdfw_set_text_pos(ctx, 72, 700);
            pdfw_show(ctx, text);
        }
        pdfw_end_page(ctx);
    }

    pdfw_context *ctx = nullptr;
};

// Latin-1 text with every letter, digits, punctuation and accents.
inline const char *sample_text()
{
    return "The quick brown fox jumps over the lazy dog 0123456789 fi fl AV Wa \xC0\xE9\xF1\xFC \x80\x95\xA9";
}

}  // namespace fuzz
