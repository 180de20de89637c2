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
#include "pdfw.h"
#include "pdfw_images.h"
#include "pdfw_objects.h"

namespace rendak {

namespace {

// The samples a PDF is given for an image's pixels: gray where every pixel
// is gray, indexed where an opaque image has at most 256 colours, each with
// as few bits a sample as its values need (1, 2, 4 or 8); else RGB.  The
// colours are not premultiplied, the opacity is beside them.  A scan of
// black and white thus goes in as one bit a pixel, not 24 for the
// compressor to work through.
struct PdfSamples {
    int components = 3;
    int bits = 8;
    std::vector<unsigned char> palette;  // red, green, blue of each index
    std::vector<unsigned char> samples;  // rows of row_bytes
    size_t row_bytes = 0;
    std::vector<unsigned char> alpha;  // a byte a pixel, or empty
};

int bits_for(int values) { return values <= 2 ? 1 : values <= 4 ? 2 : values <= 16 ? 4 : 8; }

// Colours of an opaque image, each given its index in the order first
// met: an open-addressed table of 0xRRGGBB keys, full at 256 colours.
class ColourTable {
public:
    static constexpr int kMost = 256;

    // The colour's index, entered when new; -1 when it would be the 257th.
    int index(uint32_t rgb)
    {
        size_t slot = (rgb * 0x9E3779B1u) >> (32 - kBits);
        while (keys_[slot] != kEmpty) {
            if (keys_[slot] == rgb)
                return values_[slot];
            slot = (slot + 1) & (kSlots - 1);
        }
        if (count_ == kMost)
            return -1;
        keys_[slot] = rgb;
        values_[slot] = static_cast<uint16_t>(count_);
        colours_[count_] = rgb;
        return count_++;
    }
    int count() const { return count_; }
    uint32_t colour(int i) const { return colours_[i]; }

private:
    static constexpr int kBits = 10;
    static constexpr size_t kSlots = size_t {1} << kBits;
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit colour
    std::vector<uint32_t> keys_ = std::vector<uint32_t>(kSlots, kEmpty);
    std::vector<uint16_t> values_ = std::vector<uint16_t>(kSlots, 0);
    uint32_t colours_[kMost] = {};
    int count_ = 0;
};

// Rows of values packed from each byte's high bits, each value's low
// `Bits` bits.
template <int Bits, typename ValueOf> void pack_rows(PdfSamples &out, int width, int height, ValueOf value_of)
{
    constexpr int per_byte = 8 / Bits;
    constexpr unsigned top = (1u << Bits) - 1;
    out.bits = Bits;
    out.row_bytes = (static_cast<size_t>(width) * Bits + 7) / 8;
    out.samples.resize(out.row_bytes * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        unsigned char *row = &out.samples[static_cast<size_t>(y) * out.row_bytes];
        size_t i = static_cast<size_t>(y) * width;
        const size_t end = i + width;
        for (; i + per_byte <= end; i += per_byte) {
            unsigned byte = 0;
            for (int k = 0; k < per_byte; ++k)
                byte = byte << Bits | (value_of(i + k) & top);
            *row++ = static_cast<unsigned char>(byte);
        }
        if (i < end) {
            unsigned byte = 0;
            for (int k = 0; k < per_byte; ++k)
                byte = byte << Bits | (i + k < end ? value_of(i + k) & top : 0);
            *row = static_cast<unsigned char>(byte);
        }
    }
}

template <typename ValueOf> void pack_rows(PdfSamples &out, int width, int height, int bits, ValueOf value_of)
{
    switch (bits) {
    case 1:
        return pack_rows<1>(out, width, height, value_of);
    case 2:
        return pack_rows<2>(out, width, height, value_of);
    case 4:
        return pack_rows<4>(out, width, height, value_of);
    default:
        return pack_rows<8>(out, width, height, value_of);
    }
}

// Whether every pixel is gray, and the fewest bits (1, 2, 4, 8) that hold
// its levels where they lie on their grid (0 and 255; multiples of 0x55;
// of 0x11): a level on the grid of b bits repeats its low b bits.
int gray_bits(const uint32_t *px, int width, int height)
{
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint32_t off_grid = 0;
    for (int y = 0; y < height; ++y) {
        const uint32_t *row = px + static_cast<size_t>(y) * width;
        uint32_t colour = 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x], g = p & 0xFF;
            colour |= (p ^ p >> 8) & 0xFFFF;
            off_grid |= g ^ (g & 1) * 0xFF;
        }
        if (colour != 0)
            return 0;
    }
    if (off_grid == 0)
        return 1;
    uint32_t off2 = 0, off4 = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t g = px[i] & 0xFF;
        off2 |= g ^ (g & 3) * 0x55;
        off4 |= g ^ (g & 15) * 0x11;
    }
    return off2 == 0 ? 2 : off4 == 0 ? 4 : 8;
}

PdfSamples pdf_samples(const DecodedImage &img)
{
    PdfSamples out;
    const size_t n = std::min(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), img.pixels.size());
    const uint32_t *px = img.pixels.data();
    // (Pixels missing at the end are written black, as RGB.)
    const bool complete = n == static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
    // Premultiplied to plain: a channel over its pixel's opacity.
    auto plain = [](uint32_t c, uint32_t a) -> uint32_t { return a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a); };
    if (!img.opaque) {
        out.alpha.resize(static_cast<size_t>(img.width) * img.height);
        for (size_t i = 0; i < n; ++i)
            out.alpha[i] = static_cast<unsigned char>(px[i] >> 24);
    }
    if (const int bits = complete ? gray_bits(px, img.width, img.height) : 0) {
        out.components = 1;
        if (img.opaque)
            pack_rows(out, img.width, img.height, bits, [&](size_t i) { return px[i]; });
        else
            pack_rows<8>(out, img.width, img.height, [&](size_t i) { return plain(px[i] & 0xFF, px[i] >> 24); });
        return out;
    }
    if (img.opaque && complete) {
        ColourTable colours;
        bool few = true;
        for (size_t i = 0; i < n && few; ++i)
            few = (i > 0 && px[i] == px[i - 1]) || colours.index(px[i] & 0xFFFFFF) >= 0;
        if (few) {
            out.components = 1;
            for (int i = 0; i < colours.count(); ++i)
                for (int shift : {16, 8, 0})
                    out.palette.push_back(static_cast<unsigned char>(colours.colour(i) >> shift & 0xFF));
            uint32_t last = px[0] ^ 1;
            int last_index = 0;
            pack_rows(out, img.width, img.height, bits_for(colours.count()), [&](size_t i) {
                if (px[i] != last) {
                    last = px[i];
                    last_index = colours.index(last & 0xFFFFFF);
                }
                return static_cast<unsigned>(last_index);
            });
            return out;
        }
    }
    out.row_bytes = static_cast<size_t>(img.width) * 3;
    out.samples.resize(out.row_bytes * static_cast<size_t>(img.height));
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = px[i] >> 24;
        for (int k = 0; k < 3; ++k) {
            const uint32_t c = px[i] >> (16 - 8 * k) & 0xFF;
            out.samples[3 * i + k] = static_cast<unsigned char>(img.opaque ? c : plain(c, a));
        }
    }
    return out;
}

}  // namespace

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

int PdfDocumentWriter::ext_gstate(const std::string &entries)
{
    auto it = gstates_.find(entries);
    if (it != gstates_.end())
        return it->second;
    const int n = write_object("<<" + entries + ">>");
    gstates_[entries] = n;
    return n;
}

int PdfDocumentWriter::pixel_image(const DecodedImage &img)
{
    const PdfSamples pdf = pdf_samples(img);
    return pdfw_open_image_packed(ctx_, img.width, img.height, pdf.components, pdf.bits,
                                  pdf.palette.empty() ? nullptr : pdf.palette.data(),
                                  static_cast<int>(pdf.palette.size() / 3), pdf.samples.data(), pdf.row_bytes,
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
