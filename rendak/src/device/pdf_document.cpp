// pdf_document.cpp - PdfDocumentWriter, the PDF document the direct device
// writes: the writer's context, and the images, fonts and graphics states
// its pages share.
#include "pdf_document.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pdf_content.h"
#include "pdf_image_samples.h"
#include "pdfw.h"
#include "pdfw_images.h"
#include "pdfw_objects.h"

namespace rendak {

PdfDocumentWriter::~PdfDocumentWriter()
{
    if (ctx_ != nullptr)
        pdfw_delete(ctx_);
}

void PdfDocumentWriter::report(pdfw_context *ctx, int kind, const char *text)
{
    auto *self = static_cast<PdfDocumentWriter *>(pdfw_get_opaque(ctx));
    if (self != nullptr && kind != PDFW_REPORT_WARNING && self->failure_.empty())
        self->failure_ = std::string("PDF writer: ") + (text != nullptr ? text : "failure");
}

size_t PdfDocumentWriter::write_out(pdfw_context *ctx, const void *bytes, size_t count)
{
    auto *self = static_cast<PdfDocumentWriter *>(pdfw_get_opaque(ctx));
    return self != nullptr && self->out_ != nullptr ? std::fwrite(bytes, 1, count, self->out_) : 0;
}

bool PdfDocumentWriter::open(FILE *out, const PdfSecurity &security, std::string &error)
{
    out_ = out;
    ctx_ = pdfw_create_with_callbacks(nullptr, nullptr, nullptr, nullptr, this);
    if (ctx_ == nullptr) {
        error = "out of memory";
        return false;
    }
    pdfw_set_report_hook(ctx_, report);
    if (pdfw_open_file(ctx_, nullptr) != 1) {
        error = failure_.empty() ? "cannot start the PDF" : failure_;
        return false;
    }
    pdfw_set_io_callbacks(ctx_, write_out, nullptr, nullptr, nullptr);
    // Deflate's fastest level: content and font streams come out some 5-10 %
    // larger than at the default level 6, still well under what other
    // compressing writers make of the same pages, for a third of the time
    // the compression took at level 6.
    pdfw_set_value(ctx_, "compress", 1);
    if (security.enabled) {
        pdfw_set_encryption(ctx_, PDFW_ENCRYPT_RC4, security.p, security.key_bits == 40 ? 5 : 16,
                            security.owner_password.c_str(), security.user_password.c_str());
        pdfw_set_encryption_revision(ctx_, 3);
    }
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    return true;
}

bool PdfDocumentWriter::close(std::string &error)
{
    for (auto &f : fonts_) {
        FontUse &u = *f.second;
        // The text fixed for each glyph, else its character in the font's
        // map; then the glyphs of the further fonts.
        std::vector<std::vector<unsigned>> chars;
        size_t count = u.used.size();
        for (size_t k = 1; k < u.text.size(); ++k)
            count += u.text[k].size();
        chars.reserve(count);  // the glyphs point into it
        std::vector<pdfw_glyph_text> glyphs;
        auto add = [&](unsigned g, std::vector<unsigned> text, int further) {
            chars.push_back(std::move(text));
            glyphs.push_back(pdfw_glyph_text {g, chars.back().data(), chars.back().size(), further});
        };
        for (unsigned g : u.used) {
            auto t = u.text[0].find(g);
            auto c = u.unicode.find(g);
            if (t != u.text[0].end())
                add(g, std::vector<unsigned>(t->second.begin(), t->second.end()), 0);
            else
                add(g, c != u.unicode.end() ? std::vector<unsigned> {c->second} : std::vector<unsigned> {}, 0);
        }
        for (size_t k = 1; k < u.text.size(); ++k)
            for (const auto &t : u.text[k])
                add(t.first, std::vector<unsigned>(t.second.begin(), t.second.end()), u.further[k - 1]);
        if (pdfw_write_glyph_font_text(ctx_, u.object, u.data, u.size, u.face_index, u.name.c_str(), glyphs.data(),
                                       glyphs.size()) == 0 &&
            failure_.empty())
            failure_ = "font " + u.name + " cannot be embedded";
    }
    pdfw_close_document(ctx_);
    const bool failed = pdfw_output_failed(ctx_) != 0;
    pdfw_delete(ctx_);
    ctx_ = nullptr;
    if (failed) {
        write_failed_ = true;
        error = "cannot write the PDF";
        return false;
    }
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    return true;
}

int PdfDocumentWriter::write_object(const std::string &text)
{
    return pdfw_write_object(ctx_, 0, text.data(), text.size());
}

int PdfDocumentWriter::write_stream(const std::string &entries, const std::string &data, bool compress)
{
    return pdfw_write_stream_object(ctx_, 0, entries.data(), entries.size(), data.data(), data.size(),
                                    compress ? 1 : 0);
}

namespace {

// What the objects written once keep of their bytes: an object larger than
// the first bound is written each time, and once the second is reached
// each new object is.
constexpr size_t kMaxSharedObject = size_t(1) << 20;
constexpr size_t kMaxSharedBytes = size_t(64) << 20;

}  // namespace

int PdfDocumentWriter::shared_object(const std::string &text) { return shared(text, nullptr, false); }

int PdfDocumentWriter::shared_stream(const std::string &entries, const std::string &data, bool compress)
{
    return shared(entries, &data, compress);
}

int PdfDocumentWriter::shared(const std::string &entries, const std::string *data, bool compress)
{
    // The key: "o" and an object's text, or "s", whether it is compressed,
    // the length of a stream's entries, its entries and its data.
    std::string key;
    const size_t size = entries.size() + (data != nullptr ? data->size() : 0);
    if (size <= kMaxSharedObject) {
        if (data == nullptr) {
            key = "o" + entries;
        } else {
            key = std::string("s") + (compress ? "z" : "-") + std::to_string(entries.size()) + ":";
            key.reserve(key.size() + size);
            key += entries;
            key += *data;
        }
        auto it = shared_.find(key);
        if (it != shared_.end())
            return it->second;
    }
    const int n = data == nullptr ? write_object(entries) : write_stream(entries, *data, compress);
    if (!key.empty() && n > 0 && shared_bytes_ + key.size() <= kMaxSharedBytes) {
        shared_bytes_ += key.size();
        shared_.emplace(std::move(key), n);
    }
    return n;
}

int PdfDocumentWriter::ext_gstate(const std::string &entries) { return shared_object("<<" + entries + ">>"); }

int PdfDocumentWriter::pixel_image(const DecodedImage &img)
{
    const PdfSamples pdf = pdf_samples(img);
    return pdfw_open_image_packed(ctx_, img.width, img.height, pdf.components, pdf.bits,
                                  pdf.palette.empty() ? nullptr : pdf.palette.data(),
                                  static_cast<int>(pdf.palette.size() / 3), pdf.rows(), pdf.row_bytes,
                                  pdf.alpha.empty() ? nullptr : pdf.alpha.data(), 0);
}

int PdfDocumentWriter::image(const std::shared_ptr<const DecodedImage> &image)
{
    // An image is written once however often it is drawn, and its pixels
    // are not kept: by its part name, or (without one) by the image itself.
    const std::string key = image->id.empty() ? std::string() : "part:" + image->id;
    if (!key.empty()) {
        auto named = named_images_.find(key);
        if (named != named_images_.end())
            return named->second;
    } else {
        auto it = images_.find(image.get());
        if (it != images_.end())
            return it->second.second;
    }
    int handle = -1;
    // The pixels of a JPEG image with its bytes may be decoded at a reduced
    // scale, only to check it: the file is of the image's own size, and is
    // written as it is when its header says gray or RGB of that size.
    pdfw_jpeg_info info;
    if (image->opaque && !image->jpeg.empty() &&
        pdfw_read_jpeg_info(image->jpeg.data(), image->jpeg.size(), &info) == 1 &&
        (info.components == 1 || info.components == 3) && info.width == image->source_width &&
        info.height == image->source_height) {
        handle = pdfw_open_image_jpeg(ctx_, image->jpeg.data(), image->jpeg.size());
    } else {
        // Else its pixels are written, never fewer than the image's own:
        // those held at a reduced scale are decoded again whole.
        DecodedImage full;
        const DecodedImage *whole = image.get();
        if (image->width != image->source_width || image->height != image->source_height) {
            std::string why;
            if (image->jpeg.empty() || !decode_image(image->jpeg, full, why) || full.width != image->source_width ||
                full.height != image->source_height) {
                if (failure_.empty())
                    failure_ = "image " + image->id + " cannot be written whole" + (why.empty() ? "" : ": " + why);
                return 0;
            }
            whole = &full;
        }
        if (whole->pixels.empty() && whole->gray.empty() && whole->rgb.empty()) {
            // (Only its size kept, and not written before.)
            if (failure_.empty())
                failure_ = "image " + image->id + " has no pixels to write";
            return 0;
        }
        handle = pixel_image(*whole);
    }
    int object = 0;
    if (handle >= 0) {
        // The XObject stays in the document; the writer's handle is not needed.
        object = pdfw_image_object(ctx_, handle);
        pdfw_close_image(ctx_, handle);
    }
    if (!key.empty())
        named_images_[key] = object;
    else
        images_[image.get()] = {image, object};
    return object;
}

PdfDocumentWriter::FontUse *PdfDocumentWriter::font(const Font &font, std::string &why)
{
    std::lock_guard<std::mutex> lock(Font::freetype_mutex());
    FT_Face face = font.face();
    // A part may hold several faces (a collection).
    const std::string key = font.name() + "#" + std::to_string(face != nullptr ? face->face_index : 0);
    auto it = fonts_.find(key);
    if (it != fonts_.end())
        return it->second.get();
    // TrueType outlines (glyf) or CFF or CFF2 outlines (the writer embeds
    // each as a subset by glyph index).
    FT_ULong length = 0;
    if (face == nullptr || !FT_IS_SFNT(face) ||
        (FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &length) != 0 &&
         FT_Load_Sfnt_Table(face, TTAG_CFF, 0, nullptr, &length) != 0 &&
         FT_Load_Sfnt_Table(face, TTAG_CFF2, 0, nullptr, &length) != 0) ||
        face->stream == nullptr || face->stream->base == nullptr || face->units_per_EM == 0) {
        why = "a font without TrueType, CFF or CFF2 outlines";
        return nullptr;
    }
    auto use = std::make_unique<FontUse>();
    use->object = pdfw_alloc_object_number(ctx_);
    use->holding = font.holding();
    use->data = face->stream->base;
    use->size = face->stream->size;
    use->face_index = static_cast<int>(face->face_index & 0xFFFF);
    use->units_per_em = face->units_per_EM;
    // Characters from the font's Unicode map, for the text of the PDF.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        FT_UInt g = 0;
        FT_ULong c = FT_Get_First_Char(face, &g);
        size_t steps = 0;
        while (g != 0 && ++steps < 200000) {
            use->unicode.emplace(g, static_cast<unsigned>(c));
            c = FT_Get_Next_Char(face, c, &g);
        }
    }
    std::string name = face->family_name != nullptr ? face->family_name : "";
    if (face->style_name != nullptr && std::strcmp(face->style_name, "Regular") != 0)
        name += std::string("-") + face->style_name;
    use->name = name;
    FontUse *p = use.get();
    fonts_[key] = std::move(use);
    return p;
}

int PdfDocumentWriter::font_for_text(FontUse &use, unsigned glyph, const std::u32string &chars)
{
    // A glyph rarely stands for more than two texts: a few fonts at most.
    static const size_t kMostFonts = 8;
    for (size_t k = 0; k < use.text.size(); ++k) {
        auto it = use.text[k].emplace(glyph, chars).first;
        if (it->second == chars)
            return k == 0 ? use.object : use.further[k - 1];
    }
    if (use.text.size() >= kMostFonts)
        return 0;
    const int object = pdfw_alloc_object_number(ctx_);
    if (object == 0)
        return 0;
    use.further.push_back(object);
    use.text.emplace_back();
    use.text.back().emplace(glyph, chars);
    return object;
}

void PdfDocumentWriter::FontUse::note_fonts_character(unsigned glyph)
{
    auto it = unicode.find(glyph);
    if (it != unicode.end())
        text[0].emplace(glyph, std::u32string(1, static_cast<char32_t>(it->second)));
}

double PdfDocumentWriter::glyph_width(FontUse &use, const Font &font, unsigned glyph)
{
    auto it = use.widths.find(glyph);
    if (it != use.widths.end())
        return it->second;
    // The writer's /W: thousandths of the em to three decimals.
    const double v = static_cast<double>(font.advance(glyph, false)) * 1000000.0 / use.units_per_em;
    const double w = std::round(v) / 1000;
    use.widths[glyph] = w;
    use.used.insert(glyph);
    return w;
}

}  // namespace rendak
