// parts.cpp - the parts of the package as drawing reads them: each
// inflated and checked when first used, and the images, fonts and remote
// dictionaries made of them kept for later use.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "document_limits.h"
#include "graphics/image_decode.h"
#include "interpreter.h"
#include "package/obfuscated_font.h"
#include "package/part_checks.h"
#include "package/xps_markup.h"
#include "values.h"

namespace rendak {

namespace {

// The bytes an image will take decoded at 1/`reduce`, as far as its header
// tells (0 when it does not).
uint64_t decoded_size(const std::string &data, int reduce)
{
    reduce = std::max(reduce, 1);
    const unsigned char *d = reinterpret_cast<const unsigned char *>(data.data());
    int w = 0, h = 0;
    double uw = 0, uh = 0;
    if (jpeg_size(data, w, h, uw, uh))
        return uint64_t((w + reduce - 1) / reduce) * uint64_t((h + reduce - 1) / reduce) * 4;
    if (data.size() >= 24 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
        auto be = [&](size_t i) {
            return uint64_t(d[i]) << 24 | uint64_t(d[i + 1]) << 16 | uint64_t(d[i + 2]) << 8 | d[i + 3];
        };
        return be(16) * be(20) * 4;
    }
    return 0;
}

}  // namespace

bool XpsInterpreter::read_part(const std::string &name, std::string &out, std::string &error)
{
    error.clear();
    const std::string key = lower(name);
    if (!recent_name_.empty() && key == recent_name_) {
        out.swap(recent_);
        recent_name_.clear();
        std::string().swap(recent_);
        return true;
    }
    auto it = slots_.find(key);
    if (it == slots_.end())
        return false;
    PartSlot &slot = it->second;
    if (held_parts_) {
        out = held_[slot.index];
        return true;
    }
    const std::string &part_name = package_.name(slot.index);
    if (!package_.inflate(slot.index, out, error))
        return false;
    deobfuscate_font(part_name, out);
    if (!slot.checked) {
        if (!check_part(part_name, out, error, &slot.key_applied))
            return false;
        slot.checked = true;
    } else if (slot.key_applied) {
        xor_font_key(part_name, out);
    }
    return true;
}

bool XpsInterpreter::jpeg_header(const std::string &name, int &width, int &height, double &unit_width,
                                 double &unit_height)
{
    auto it = jpeg_headers_.find(name);
    if (it == jpeg_headers_.end()) {
        std::string data, e;
        JpegHeader h;
        if (read_part(name, data, e)) {
            h.jpeg = jpeg_size(data, h.width, h.height, h.unit_width, h.unit_height);
            // The image is most likely decoded next.
            recent_name_ = lower(name);
            recent_.swap(data);
        }
        it = jpeg_headers_.emplace(name, h).first;
    }
    width = it->second.width;
    height = it->second.height;
    unit_width = it->second.unit_width;
    unit_height = it->second.unit_height;
    return it->second.jpeg;
}

bool XpsInterpreter::check_unread_parts(std::string &error)
{
    std::string().swap(recent_);
    recent_name_.clear();
    if (held_parts_)
        return true;
    // Their sizes and checksums only: images no page draws are not decoded
    // nor fonts no glyph uses parsed.  In the order of the archive, so that
    // the first damaged part is named.
    std::vector<bool> unread(package_.size(), false);
    for (const auto &entry : slots_)
        if (!entry.second.checked)
            unread[entry.second.index] = true;
    for (size_t i = 0; i < unread.size(); ++i)
        if (unread[i] && !package_.verify(i, error))
            return false;
    return true;
}

std::shared_ptr<const DecodedImage> XpsInterpreter::image(const std::string &name, std::string &error, int reduce,
                                                          bool keep_jpeg)
{
    // Part names hold no line breaks: the key of a reduced decoding cannot
    // be a part's name.
    const std::string key = reduce == 1 ? name : name + "\n" + std::to_string(reduce);
    auto it = images_.find(key);
    if (it != images_.end()) {
        it->second.page = page_serial_;
        return it->second.image;
    }
    std::string data;
    if (!read_part(name, data, error)) {
        if (error.empty())
            error = "the image " + name + " is missing";
        return nullptr;
    }
    if (image_bytes_ + decoded_size(data, reduce) > kImageCacheBytes) {
        for (auto c = images_.begin(); c != images_.end();) {
            if (c->second.page != page_serial_) {
                image_bytes_ -= c->second.bytes;
                c = images_.erase(c);
            } else {
                ++c;
            }
        }
    }
    auto img = std::make_shared<DecodedImage>();
    std::string e;
    if (!decode_image(data, *img, e, reduce)) {
        error = "image " + name + ": " + e;
        return nullptr;
    }
    if (!keep_jpeg)
        std::string().swap(img->jpeg);
    img->id = name;
    CachedImage &c = images_[key];
    c.image = img;
    c.bytes = img->pixels.size() * 4 + img->gray.size() + img->rgb.size() + img->jpeg.size();
    c.page = page_serial_;
    image_bytes_ += c.bytes;
    return img;
}

void XpsInterpreter::keep_image_size_only(const std::string &name)
{
    // The keys of the part's decodings: its name, alone or with a line
    // break and the reduction.
    for (auto c = images_.lower_bound(name); c != images_.end() && c->first.compare(0, name.size(), name) == 0; ++c) {
        if (c->first.size() != name.size() && c->first[name.size()] != '\n')
            continue;
        const DecodedImage &held = *c->second.image;
        auto size = std::make_shared<DecodedImage>();
        size->width = held.width;
        size->height = held.height;
        size->source_width = held.source_width;
        size->source_height = held.source_height;
        size->opaque = held.opaque;
        size->xdpi = held.xdpi;
        size->ydpi = held.ydpi;
        size->id = held.id;
        c->second.image = std::move(size);
        image_bytes_ -= c->second.bytes;
        c->second.bytes = 0;
    }
}

void XpsInterpreter::trim_caches()
{
    recent_name_.clear();
    std::string().swap(recent_);
    // Only what the page just drawn used stays for the next (a logo on
    // every page is decoded once), and that within the budget: a document
    // of many pages holds no more than its largest page needs.
    for (auto c = images_.begin(); c != images_.end();) {
        if (c->second.page != page_serial_ || image_bytes_ > kImageCacheBytes) {
            image_bytes_ -= c->second.bytes;
            c = images_.erase(c);
        } else {
            ++c;
        }
    }
}

const Font *XpsInterpreter::font(const std::string &name, int index, std::string &error)
{
    const std::string key = name + "#" + std::to_string(index);
    auto it = fonts_.find(key);
    if (it != fonts_.end())
        return it->second.get();
    std::string data;
    if (!read_part(name, data, error)) {
        if (error.empty())
            error = "the font " + name + " is missing";
        return nullptr;
    }
    std::unique_ptr<Font> f(new Font);
    if (!f->load(name, std::move(data), index, error))
        return nullptr;
    FT_Face face = f->face();
    if (face->charmap == nullptr || face->charmap->encoding != FT_ENCODING_UNICODE)
        FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL);
    const Font *raw = f.get();
    fonts_[key] = std::move(f);
    return raw;
}

namespace {

// Whether a part's first bytes (four, or all of a shorter part) begin
// markup in UTF-8: none of the fonts and images that parts are checked as
// begins so.
bool starts_as_markup(const std::string &head)
{
    const size_t skip = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (head.size() <= skip)
        return false;
    const char c = head[skip];
    return c == '<' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool XpsInterpreter::read_markup(const std::string &name, std::unique_ptr<XmlNode> &root, std::string &error,
                                 uint64_t *bytes)
{
    root.reset();
    error.clear();
    uint64_t read = 0;
    const std::string key = lower(name);
    auto it = slots_.find(key);
    std::string probe(32, '\0');
    if (!held_parts_ && key != recent_name_ && it != slots_.end() &&
        !xor_font_key(package_.name(it->second.index), probe)) {
        XmlParser parser;
        std::string head;  // the first bytes, until they tell what the part is
        bool markup = false;
        auto sink = [&](const char *data, size_t size) {
            read += size;
            if (!markup) {
                const size_t take = std::min(size, 4 - head.size());
                head.append(data, take);
                data += take;
                size -= take;
                if (head.size() < 4)
                    return true;
                if (!starts_as_markup(head))
                    return false;
                markup = true;
                if (!parser.feed(head.data(), head.size()))
                    return false;
            }
            return parser.feed(data, size);
        };
        const bool whole = package_.inflate_to(it->second.index, sink, error);
        if (!error.empty())
            return false;
        if (whole && !markup && starts_as_markup(head)) {
            markup = true;
            parser.feed(head.data(), head.size());
        }
        if (markup) {
            // What the part holds passes the checks of fonts and images.
            it->second.checked = true;
            root = parser.finish(error);
            if (root)
                root = normalize_markup(std::move(root), error);
            if (bytes != nullptr)
                *bytes = read;
            return true;
        }
        // Not UTF-8 markup: read as a whole, checked as any part is.
    }
    std::string data;
    if (!read_part(name, data, error))
        return false;
    root = parse_markup(data, error);
    if (bytes != nullptr)
        *bytes = data.size();
    return true;
}

const XmlNode *XpsInterpreter::remote_dictionary(const std::string &name, std::string &error)
{
    auto it = dictionaries_.find(name);
    if (it != dictionaries_.end())
        return it->second.get();
    std::unique_ptr<XmlNode> root;
    std::string e;
    if (!read_markup(name, root, e)) {
        error = e.empty() ? "the resource dictionary " + name + " is missing" : e;
        return nullptr;
    }
    if (!root || root->name != "ResourceDictionary") {
        error = name + ": " + (root ? "not a ResourceDictionary" : e);
        return nullptr;
    }
    const XmlNode *raw = root.get();
    dictionaries_[name] = std::move(root);
    return raw;
}

}  // namespace rendak
