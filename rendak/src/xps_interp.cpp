// xps_interp.cpp - rendak's own XPS interpreter: the package read once, each page
// parsed once and drawn through a DrawDevice.
#include "xps_interp.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image_decode.h"
#include "part_checks.h"
#include "part_names.h"
#include "xps_document.h"
#include "xps_geometry.h"
#include "xps_markup.h"

#include "platform/system/utf8.h"

namespace rendak {

namespace {

// Nesting of visuals, brushes and resources within one another.
constexpr int kMaxNesting = 32;
// Decoded images kept for later pages, in bytes.  Before an image is
// decoded, those the page being drawn has not used are let go where the new
// one would pass this; a page's own images stay while it is drawn.
constexpr uint64_t kImageCacheBytes = uint64_t(16) << 20;

// The bytes an image will take decoded at 1/`reduce`, as far as its header
// tells (0 when it does not).
uint64_t decoded_size(const std::string &data, int reduce)
{
    // A reduction below 1, such as the 0 that image() passes for devices that copy JPEG bytes,
    // counts as full size, so the rounding-up divisions below never divide by zero.
    reduce = std::max(reduce, 1);
    const unsigned char *d = reinterpret_cast<const unsigned char *>(data.data());
    int w = 0, h = 0;
    double uw = 0, uh = 0;
    // JPEG sizes are rounded up at the reduction and counted at 4 bytes a pixel: 1001 by 600
    // pixels at reduce 4 gives 251 * 150 * 4 = 150600 bytes.
    if (jpeg_size(data, w, h, uw, uh))
        return uint64_t((w + reduce - 1) / reduce) * uint64_t((h + reduce - 1) / reduce) * 4;
    // A PNG signature with its header's width at byte 16 and height at byte 20, both big-endian
    // 32-bit values, so at least 24 bytes are needed to read them.
    if (data.size() >= 24 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
        auto be = [&](size_t i) {
            return uint64_t(d[i]) << 24 | uint64_t(d[i + 1]) << 16 | uint64_t(d[i + 2]) << 8 | d[i + 3];
        };
        // `reduce` is not applied here, so a PNG is always estimated at its full size.
        return be(16) * be(20) * 4;
    }
    // Other formats estimate 0, so decoding them never causes the eviction that image() does
    // before it decodes.
    return 0;
}

// Only ASCII A-Z are folded. Other bytes, including those of UTF-8 sequences, stay as they are, so
// part names match without regard to case only in their ASCII letters.
std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Strips spaces, tabs, CRs and LFs from both ends. A string made only of these becomes empty.
std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::strchr(" \t\r\n", s[a]) != nullptr)
        ++a;
    while (b > a && std::strchr(" \t\r\n", s[b - 1]) != nullptr)
        --b;
    return s.substr(a, b - a);
}

// Reads the file into `data` in one piece. On failure it returns false with a message in `error`.
bool read_whole_file(const std::string &path, std::string &data, std::string &error)
{
    // O_CLOEXEC keeps the descriptor out of child processes. O_NOCTTY stops a terminal device from
    // becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // The file's type and size are checked before anything is allocated. Pipes, devices and
    // directories are refused, and so is anything larger than 1 GiB.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > (uint64_t(1) << 30)) {
        ::close(fd);
        error = path + " is not a regular file of at most 1 GiB";
        return false;
    }
    // The buffer takes the size fstat reported. If the file grows later, the extra bytes are not
    // read.
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A read cut short by a signal (EINTR) is retried. End of file or any other error leaves the
    // loop, and the check below then reports that the file came up short.
    while (got < data.size()) {
        ssize_t k = ::read(fd, &data[got], data.size() - got);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break;
        got += static_cast<size_t>(k);
    }
    ::close(fd);
    if (got != data.size()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

// Numbers separated by commas and blanks.
bool read_numbers(const std::string &s, std::vector<double> &out)
{
    // `out` is cleared first, so on failure it may hold the numbers read before the bad one. Any
    // run of commas and blanks separates numbers: "1,,2" gives two, "1-2" gives 1 and -2, and an
    // empty string succeeds with none.
    out.clear();
    const char *p = s.c_str();
    while (true) {
        while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (*p == 0)
            return true;
        char *end = nullptr;
        errno = 0;
        double v = std::strtod(p, &end);
        // Text that strtod cannot start on ("1x" fails at the "x") is refused. So are infinities,
        // NaN and overflowed values, which come back as infinity.
        if (end == p || !std::isfinite(v))
            return false;
        out.push_back(v);
        p = end;
    }
}

// Fails on a missing attribute (null) or on any count other than four. `r` is written only on
// success.
bool read_rect(const std::string *s, double r[4])
{
    std::vector<double> v;
    if (s == nullptr || !read_numbers(*s, v) || v.size() != 4)
        return false;
    std::copy(v.begin(), v.end(), r);
    return true;
}

// Like read_rect, but needs exactly two numbers. `x` and `y` are left alone on failure.
bool read_point(const std::string *s, double &x, double &y)
{
    std::vector<double> v;
    if (s == nullptr || !read_numbers(*s, v) || v.size() != 2)
        return false;
    x = v[0];
    y = v[1];
    return true;
}

// A missing attribute gives `fallback`. Surrounding blanks are ignored.
double number_attr(const XmlNode &n, const char *key, double fallback)
{
    const std::string *v = n.attr(key);
    if (v == nullptr)
        return fallback;
    // The fast path covers plain decimals. Anything else, such as "1e3", goes to strtod.
    const std::string t = trim(*v);
    double d;
    if (quick_decimal(t.data(), t.data() + t.size(), d))
        return d;
    char *end = nullptr;
    d = std::strtod(t.c_str(), &end);
    // The whole trimmed text must be consumed and finite. "12px" or "NaN" therefore give
    // `fallback`, and "1e3" gives 1000.
    if (end == t.c_str() || *end != 0 || !std::isfinite(d))
        return fallback;
    return d;
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// scRGB (linear light) to sRGB.
double srgb_from_linear(double c)
{
    c = clamp01(c);
    // The two branches meet near 0.0404, so the output rises without a step.
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// "#RGB", "#ARGB", "#RRGGBB", "#AARRGGBB"; "sc#R,G,B" and "sc#A,R,G,B"
// (scRGB, converted to sRGB); "ContextColor profile A,C1,..." (the
// channels taken as grey, RGB or CMYK, the profile not applied).
bool parse_color(const std::string &text, Rgba &out)
{
    // Surrounding blanks are ignored, and the form is picked by its leading characters. Every
    // result has channels in 0..1.
    const std::string s = trim(text);
    if (!s.empty() && s[0] == '#') {
        // Every character after '#' must be a hex digit, so "#12 34" fails.
        const std::string h = s.substr(1);
        std::vector<int> d;
        for (char c : h) {
            int v = hex_value(c);
            if (v < 0)
                return false;
            d.push_back(v);
        }
        int a = 255, r, g, b;
        // Short forms repeat each digit by multiplying by 17: "#F80" gives r = 255, g = 136, b =
        // 0.
        if (d.size() == 3 || d.size() == 4) {
            size_t i = 0;
            if (d.size() == 4)
                a = d[i++] * 17;
            r = d[i] * 17;
            g = d[i + 1] * 17;
            b = d[i + 2] * 17;
        } else if (d.size() == 6 || d.size() == 8) {
            // With eight digits the first two are alpha: "#80FF0000" is red at alpha 128/255,
            // about 0.5.
            size_t i = 0;
            if (d.size() == 8) {
                a = d[0] * 16 + d[1];
                i = 2;
            }
            r = d[i] * 16 + d[i + 1];
            g = d[i + 2] * 16 + d[i + 3];
            b = d[i + 4] * 16 + d[i + 5];
        } else {
            return false;
        }
        // The channels are scaled to 0..1. Digit counts other than 3, 4, 6 or 8, zero included,
        // were refused above.
        out = Rgba {r / 255.0, g / 255.0, b / 255.0, a / 255.0};
        return true;
    }
    // The numbers after "sc#" follow read_numbers' separator rules. A leading alpha is clamped,
    // and each linear channel is clamped and converted: "sc#1,0.5,0,0" gives alpha 1 and red about
    // 0.735.
    if (s.compare(0, 3, "sc#") == 0) {
        std::vector<double> v;
        if (!read_numbers(s.substr(3), v) || (v.size() != 3 && v.size() != 4))
            return false;
        size_t i = 0;
        double a = 1;
        // Alpha comes first only in the four-number form.
        if (v.size() == 4)
            a = clamp01(v[i++]);
        out = Rgba {srgb_from_linear(v[i]), srgb_from_linear(v[i + 1]), srgb_from_linear(v[i + 2]), a};
        return true;
    }
    // A bare "ContextColor" is refused. The profile's URI runs from index 13 to the next blank, so
    // it cannot contain blanks itself.
    if (s.compare(0, 12, "ContextColor") == 0) {
        // The search starts at index 13, past "ContextColor" and its separator, so the blank found
        // is the one that ends the profile.
        const size_t blank = s.find_first_of(" \t", 13);
        if (blank == std::string::npos)
            return false;
        std::vector<double> v;
        // Alpha with no channel fails.
        if (!read_numbers(s.substr(blank), v) || v.size() < 2)
            return false;
        const double a = clamp01(v[0]);
        // The first number is alpha. One channel is grey, three are RGB, and four are CMYK through
        // (1 - c)(1 - k): "A,0,1,0,0.5" gives r = 0.5, g = 0, b = 0.5. Two channels, or more than
        // four, give black at that alpha.
        if (v.size() == 2)
            out = Rgba {clamp01(v[1]), clamp01(v[1]), clamp01(v[1]), a};
        else if (v.size() == 4)
            out = Rgba {clamp01(v[1]), clamp01(v[2]), clamp01(v[3]), a};
        else if (v.size() == 5)
            out = Rgba {(1 - clamp01(v[1])) * (1 - clamp01(v[4])), (1 - clamp01(v[2])) * (1 - clamp01(v[4])),
                        (1 - clamp01(v[3])) * (1 - clamp01(v[4])), a};
        else
            out = Rgba {0, 0, 0, a};
        return true;
    }
    return false;
}

// ---- the package ----

XpsInterpreter::XpsInterpreter() = default;
XpsInterpreter::~XpsInterpreter() = default;

// The whole archive is read into memory and given to `package_`. Each entry's name, lowercased and
// without a leading '/', is then mapped to its archive index, so part lookups ignore ASCII case.
// load_structure finds the pages last.
bool XpsInterpreter::open(const std::string &input, const PackageLimits &limits, std::string &error)
{
    std::string file;
    if (!read_whole_file(input, file, error) || !package_.open(std::move(file), limits, error))
        return false;
    // Slots from the archive start unchecked, because checking happens on the first read_part of
    // each part.
    for (size_t i = 0; i < package_.size(); ++i) {
        std::string key = lower(package_.name(i));
        if (!key.empty() && key[0] == '/')
            key.erase(0, 1);
        PartSlot slot;
        slot.index = i;
        slots_.emplace(std::move(key), slot);  // of names that differ in case only, the first counts
    }
    return load_structure(error);
}

// Takes parts that were already extracted. `held_parts_` makes read_part serve copies from `held_`
// and never the archive.
bool XpsInterpreter::open_parts(std::vector<PackagePart> parts, std::string &error)
{
    held_parts_ = true;
    for (PackagePart &p : parts) {
        std::string key = lower(p.name);
        if (!key.empty() && key[0] == '/')
            key.erase(0, 1);
        // A later name that differs only in case is dropped before it is checked, so it is neither
        // verified nor kept.
        if (slots_.count(key) != 0)
            continue;  // of names that differ in case only, the first counts
        // Fonts (restored when obfuscated) and images are checked before use.
        deobfuscate_font(p.name, p.data);
        // Each part is restored and checked here, so the first bad part fails the whole open.
        // Later reads need no check, and `key_applied` stays false.
        if (!check_part(p.name, p.data, error))
            return false;
        PartSlot slot;
        slot.index = held_.size();
        slot.checked = true;
        held_.push_back(std::move(p.data));
        slots_.emplace(std::move(key), slot);
    }
    return load_structure(error);
}

// A name not in `slots_` returns false with `error` empty. Callers use the empty error to tell a
// missing part from a damaged one, which sets `error`.
bool XpsInterpreter::read_part(const std::string &name, std::string &out, std::string &error)
{
    error.clear();
    const std::string key = lower(name);
    // The bytes jpeg_header just read are handed over once and then dropped, so the next read of
    // that part inflates it again.
    if (!recent_name_.empty() && key == recent_name_) {
        out.swap(recent_);
        recent_name_.clear();
        std::string().swap(recent_);
        return true;
    }
    // `key` is lowercased to match `slots_`, which stores names lowercased without a leading '/'.
    auto it = slots_.find(key);
    if (it == slots_.end())
        return false;
    PartSlot &slot = it->second;
    // Held parts are copied out, so they stay available for later reads.
    if (held_parts_) {
        out = held_[slot.index];
        return true;
    }
    const std::string &part_name = package_.name(slot.index);
    // Archive parts are inflated again on every call. Nothing here keeps the inflated bytes.
    if (!package_.inflate(slot.index, out, error))
        return false;
    deobfuscate_font(part_name, out);
    // The first read checks the part and records whether the check applied a font key. Later reads
    // repeat that step, so every read returns the same bytes as the first.
    if (!slot.checked) {
        if (!check_part(part_name, out, error, &slot.key_applied))
            return false;
        slot.checked = true;
    } else if (slot.key_applied) {
        xor_font_key(part_name, out);
    }
    return true;
}

// Results are cached by `name` as given. A part that cannot be read still caches a header whose
// `jpeg` is false, so it is not read twice, and its error surfaces later from image().
bool XpsInterpreter::jpeg_header(const std::string &name, int &width, int &height, double &unit_width,
                                 double &unit_height)
{
    auto it = jpeg_headers_.find(name);
    if (it == jpeg_headers_.end()) {
        std::string data, e;
        JpegHeader h;
        // The read's error is not kept here: the image() call that follows reports it.
        if (read_part(name, data, e)) {
            h.jpeg = jpeg_size(data, h.width, h.height, h.unit_width, h.unit_height);
            // The image is most likely decoded next.
            recent_name_ = lower(name);
            recent_.swap(data);
        }
        // Both success and failure are remembered, so later calls for the same name skip reading
        // the part.
        it = jpeg_headers_.emplace(name, h).first;
    }
    width = it->second.width;
    height = it->second.height;
    unit_width = it->second.unit_width;
    unit_height = it->second.unit_height;
    return it->second.jpeg;
}

// Frees the bytes held for the next image first, whichever mode is in use.
bool XpsInterpreter::check_unread_parts(std::string &error)
{
    // Swapping with an empty string releases the buffer's memory, which clear() would not do.
    std::string().swap(recent_);
    recent_name_.clear();
    if (held_parts_)
        return true;
    // Their sizes and checksums only: images no page draws are not decoded
    // nor fonts no glyph uses parsed.  In the order of the archive, so that
    // the first damaged part is named.
    std::vector<bool> unread(package_.size(), false);
    // Only parts no read has checked are collected, and they are marked by archive index.
    for (const auto &entry : slots_)
        if (!entry.second.checked)
            unread[entry.second.index] = true;
    // Walking by archive index rather than map order makes the first damaged part the one
    // reported.
    for (size_t i = 0; i < unread.size(); ++i)
        if (unread[i] && !package_.verify(i, error))
            return false;
    return true;
}

// Follows the chain of parts: the package relationships, then the first relationship whose Type
// ends in "/fixedrepresentation", then that FixedDocumentSequence, then each referenced
// FixedDocument. The PageContent sources of each document, lowercased and resolved, become
// `pages_` in order.
bool XpsInterpreter::load_structure(std::string &error)
{
    std::string e, rels_data;
    // An empty `e` means the part is absent rather than damaged, hence the message about what is
    // missing.
    if (!read_part("_rels/.rels", rels_data, e)) {
        error = e.empty() ? "not an XPS package (no package relationships)" : e;
        return false;
    }
    // Each part's text is freed as soon as it is parsed, so no more than one raw part is held
    // beside its tree.
    std::unique_ptr<XmlNode> rels = parse_xml(markup_as_utf8(rels_data), e);
    std::string().swap(rels_data);
    if (!rels) {
        error = "the package relationships cannot be read: " + e;
        return false;
    }
    std::string seq_name;
    // Text children have no attributes, so they yield null Type and Target and are skipped.
    for (const auto &rel : rels->children) {
        const std::string *type = rel->is_text ? nullptr : rel->attr("Type");
        const std::string *target = rel->is_text ? nullptr : rel->attr("Target");
        // Only the end of Type is compared, and case counts. The first match wins.
        const std::string suffix = "/fixedrepresentation";
        if (type != nullptr && target != nullptr && type->size() >= suffix.size() &&
            type->compare(type->size() - suffix.size(), suffix.size(), suffix) == 0) {
            // The target is resolved against "", the package root.
            seq_name = lower(resolve_part_name("", *target));
            break;
        }
    }
    std::string seq_data;
    // The sequence must be both present and readable. A missing Fixedrepresentation relationship
    // leaves `seq_name` empty.
    if (seq_name.empty() || !read_part(seq_name, seq_data, e)) {
        error = e.empty() ? "not an XPS package (no FixedDocumentSequence)" : e;
        return false;
    }
    std::unique_ptr<XmlNode> seq = parse_markup(seq_data, e);
    std::string().swap(seq_data);
    if (!seq || seq->name != "FixedDocumentSequence") {
        error = seq_name + ": " + (seq ? "not a FixedDocumentSequence" : e);
        return false;
    }
    // Children that are not DocumentReference elements are ignored. A reference without Source
    // fails the whole open.
    for (const auto &ref : seq->children) {
        if (ref->is_text || ref->name != "DocumentReference")
            continue;
        const std::string *source = ref->attr("Source");
        if (source == nullptr) {
            error = seq_name + ": a DocumentReference without Source";
            return false;
        }
        // Each document's name is resolved against the sequence's part, and each page's name
        // against its document's part.
        const std::string doc_name = lower(resolve_part_name(seq_name, *source));
        std::string doc_data;
        if (!read_part(doc_name, doc_data, e)) {
            error = e.empty() ? "the FixedDocument " + doc_name + " is missing" : e;
            return false;
        }
        std::unique_ptr<XmlNode> doc = parse_markup(doc_data, e);
        std::string().swap(doc_data);
        if (!doc || doc->name != "FixedDocument") {
            error = doc_name + ": " + (doc ? "not a FixedDocument" : e);
            return false;
        }
        for (const auto &page : doc->children) {
            if (page->is_text || page->name != "PageContent")
                continue;
            const std::string *page_source = page->attr("Source");
            if (page_source == nullptr) {
                error = doc_name + ": a PageContent without Source";
                return false;
            }
            // The check comes before the push, so `pages_` never holds more than kMaxPages.
            if (pages_.size() >= kMaxPages) {
                error = "more than " + std::to_string(kMaxPages) + " pages";
                return false;
            }
            pages_.push_back(lower(resolve_part_name(doc_name, *page_source)));
        }
    }
    if (pages_.empty()) {
        error = "the document has no pages";
        return false;
    }
    return true;
}

// `index` counts from 0, and messages count from 1. The page part is read and parsed on each call.
std::unique_ptr<XpsPageMarkup> XpsInterpreter::load_page(size_t index, std::string &error)
{
    const std::string where = "page " + std::to_string(index + 1);
    if (index >= pages_.size()) {
        error = where + " does not exist";
        return nullptr;
    }
    std::string data, e;
    if (!read_part(pages_[index], data, e)) {
        error = where + ": " + (e.empty() ? "the part " + pages_[index] + " is missing" : e);
        return nullptr;
    }
    std::unique_ptr<XmlNode> root = parse_markup(data, e);
    std::string().swap(data);
    if (!root || root->name != "FixedPage") {
        error = where + ": " + (root ? "not a FixedPage" : e);
        return nullptr;
    }
    std::unique_ptr<XpsPageMarkup> page(new XpsPageMarkup);
    page->part = pages_[index];
    // -1 as the fallback makes a missing or malformed Width or Height fail the range check below.
    page->width = number_attr(*root, "Width", -1);
    page->height = number_attr(*root, "Height", -1);
    // Written as a negation so that NaN also fails. Example: Width "816" and Height "1056" pass,
    // while "0" fails.
    if (!(page->width > 0 && page->height > 0 && page->width <= kMaxPageUnits && page->height <= kMaxPageUnits)) {
        error = where + ": the page's Width and Height are missing or out of range";
        return nullptr;
    }
    page->root = std::move(root);
    return page;
}

// Returns the decoded image, shared with the cache, or null with `error` set.
std::shared_ptr<const DecodedImage> XpsInterpreter::image(const std::string &name, std::string &error, int reduce,
                                                          bool keep_jpeg)
{
    // Part names hold no line breaks: the key of a reduced decoding cannot
    // be a part's name.
    const std::string key = reduce == 1 ? name : name + "\n" + std::to_string(reduce);
    // A hit is stamped with the current page, which protects it from eviction while this page is
    // drawn.
    auto it = images_.find(key);
    if (it != images_.end()) {
        it->second.page = page_serial_;
        return it->second.image;
    }
    std::string data;
    // An empty `error` after a failed read means the part does not exist.
    if (!read_part(name, data, error)) {
        if (error.empty())
            error = "the image " + name + " is missing";
        return nullptr;
    }
    // If the estimated size would take the cache past 16 MiB, every entry not used on this page is
    // dropped first. This page's entries stay even if the total remains over the budget, and
    // formats estimated at 0 never cause a purge.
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
    // A failed decode is not cached, so each later request tries again.
    auto img = std::make_shared<DecodedImage>();
    std::string e;
    if (!decode_image(data, *img, e, reduce)) {
        error = "image " + name + ": " + e;
        return nullptr;
    }
    // Devices that embed the JPEG ask to keep it. Other callers free the compressed bytes so they
    // do not count against the budget.
    if (!keep_jpeg)
        std::string().swap(img->jpeg);
    img->id = name;
    // `bytes` is the amount counted here and subtracted exactly when the entry is erased, which
    // keeps `image_bytes_` equal to the sum over the cache.
    CachedImage &c = images_[key];
    c.image = img;
    c.bytes = img->pixels.size() * 4 + img->jpeg.size();
    c.page = page_serial_;
    image_bytes_ += c.bytes;
    return img;
}

// Drops the held bytes of a part, then all images the current page did not use.
void XpsInterpreter::trim_caches()
{
    recent_name_.clear();
    std::string().swap(recent_);
    // Only what the page just drawn used stays for the next (a logo on
    // every page is decoded once), and that within the budget: a document
    // of many pages holds no more than its largest page needs.
    for (auto c = images_.begin(); c != images_.end();) {
        // While the total is over the budget, this page's entries go as well, in the cache's
        // order, until it fits. Three 8 MiB images of this page leave 16 MiB after the first is
        // erased, which is not over the budget, so the other two stay.
        if (c->second.page != page_serial_ || image_bytes_ > kImageCacheBytes) {
            image_bytes_ -= c->second.bytes;
            c = images_.erase(c);
        } else {
            ++c;
        }
    }
}

// Loads a font face once. The pointer returned is owned by `fonts_`.
const Font *XpsInterpreter::font(const std::string &name, int index, std::string &error)
{
    // Faces of one collection file are cached apart by their index.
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
    // A face without a Unicode charmap tries the Microsoft symbol charmap. If that fails, the face
    // keeps the charmap it had.
    if (face->charmap == nullptr || face->charmap->encoding != FT_ENCODING_UNICODE)
        FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL);
    const Font *raw = f.get();
    fonts_[key] = std::move(f);
    return raw;
}

// Parses a remote ResourceDictionary once and caches it by part name. The node returned is owned
// by `dictionaries_`, so `Resource` entries can point into it.
const XmlNode *XpsInterpreter::remote_dictionary(const std::string &name, std::string &error)
{
    auto it = dictionaries_.find(name);
    if (it != dictionaries_.end())
        return it->second.get();
    std::string data, e;
    if (!read_part(name, data, e)) {
        error = e.empty() ? "the resource dictionary " + name + " is missing" : e;
        return nullptr;
    }
    std::unique_ptr<XmlNode> root = parse_markup(data, e);
    std::string().swap(data);
    if (!root || root->name != "ResourceDictionary") {
        error = name + ": " + (root ? "not a ResourceDictionary" : e);
        return nullptr;
    }
    const XmlNode *raw = root.get();
    dictionaries_[name] = std::move(root);
    return raw;
}

// ---- drawing a page ----

class PageWalker {
public:
    // One walker draws one page. `error` keeps the first failure's message.
    PageWalker(XpsInterpreter &interp, DrawDevice &dev) : x_(interp), dev_(dev) { }
    std::string error;

    // `scope` removes the page's dictionaries on return. The page's part is the base for relative
    // URIs in its resources and elements, and the first child that fails stops the walk.
    bool page(const XpsPageMarkup &p)
    {
        // The page's resources are pushed inside this scope, so they are gone once the page is
        // done.
        Scope scope(*this);
        if (!push_resources(*p.root, "FixedPage.Resources", p.part))
            return false;
        for (const auto &c : p.root->children)
            if (!element(*c, p.part))
                return false;
        return true;
    }

private:
    // A dictionary with the part its relative URIs resolve against: its own part for a remote
    // dictionary, and the enclosing element's part for an inline one.
    struct Resource {
        const XmlNode *dict;
        std::string base;
    };
    // Pops the dictionaries pushed while it lived.
    struct Scope {
        // Records the size of `dicts_` at construction and truncates back to it on destruction.
        // Dictionaries a Canvas pushes are therefore seen only by its descendants, on every return
        // path.
        PageWalker &w;
        size_t size;
        explicit Scope(PageWalker &walker) : w(walker), size(walker.dicts_.size()) { }
        ~Scope() { w.dicts_.resize(size); }
    };
    // Counts depth through `depth_`. Elements and brushes share the counter, so paint_of's limit
    // of kMaxNesting covers the element depth at which a brush is used plus any brush nesting.
    struct Nest {
        PageWalker &w;
        explicit Nest(PageWalker &walker) : w(walker) { ++w.depth_; }
        ~Nest() { --w.depth_; }
    };

    // Owns the caches for images, fonts and dictionaries that the walk uses.
    XpsInterpreter &x_;
    DrawDevice &dev_;
    // Dictionaries in scope, searched from the last one.
    std::vector<Resource> dicts_;
    // Current depth of elements and brushes together.
    int depth_ = 0;

    // The bounding box of what is drawn, in output space.
    struct Bounds {
        // Starts inverted, so the first add sets all four edges. x0 > x1 means nothing was added.
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        // Grows the box to take in one output-space point.
        void add(double x, double y)
        {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
        // As a box (x, y, w, h) in the user space that `ctm` maps to
        // output space; empty when nothing was added or `ctm` is flat.
        void in_user_space(const Matrix &ctm, double box[4]) const
        {
            // The box is zeroed first, so every early return gives an empty box.
            box[0] = box[1] = box[2] = box[3] = 0;
            const double det = ctm.a * ctm.d - ctm.b * ctm.c;
            if (!(x0 <= x1 && y0 <= y1) || !std::isfinite(det) || std::fabs(det) < 1e-12)
                return;
            // Each output corner goes through the inverse of `ctm`, and the result is their
            // bounding box. With a scale of 2 and e = 10, output x from 10 to 30 becomes user x
            // from 0 to 10.
            Bounds u;
            for (int k = 0; k < 4; ++k) {
                // Bit 0 of `k` picks the x edge and bit 1 the y edge, giving all four corners.
                const double x = (k & 1 ? x1 : x0) - ctm.e, y = (k & 2 ? y1 : y0) - ctm.f;
                u.add((ctm.d * x - ctm.c * y) / det, (ctm.a * y - ctm.b * x) / det);
            }
            box[0] = u.x0;
            box[1] = u.y0;
            box[2] = u.x1 - u.x0;
            box[3] = u.y1 - u.y0;
        }
    };
    // The canvases whose content's bounds are being taken, innermost last.
    std::vector<Bounds *> collectors_;

    // Adds the box (x, y, w, h) of user space to the bounds being taken.
    void note_bounds(const double box[4])
    {
        // Does nothing when no masked canvas is collecting, and skips boxes of negative or NaN
        // size.
        if (collectors_.empty() || !(box[2] >= 0 && box[3] >= 0))
            return;
        // Corners are taken to output space with the current device transform, so boxes drawn
        // under different transforms can be combined.
        const Matrix m = dev_.ctm();
        for (int k = 0; k < 4; ++k) {
            const double x = box[0] + (k & 1 ? box[2] : 0), y = box[1] + (k & 2 ? box[3] : 0);
            const double dx = m.a * x + m.c * y + m.e, dy = m.b * x + m.d * y + m.f;
            // A non-finite corner stops the rest of the box from being added.
            if (!std::isfinite(dx) || !std::isfinite(dy))
                return;
            for (Bounds *b : collectors_)
                b->add(dx, dy);
        }
    }

    // Keeps the first message only, so the innermost cause is reported. Returning false lets
    // callers write `return fail(...)`.
    bool fail(const std::string &message)
    {
        if (error.empty())
            error = message;
        return false;
    }

    // "{StaticResource  Br1 }" gives the key "Br1". An empty value fails the comparison before
    // `back()` is reached.
    static bool static_resource(const std::string &value, std::string &key)
    {
        const std::string s = trim(value);
        const std::string head = "{StaticResource";
        // The text must both start with "{StaticResource" and end with '}'.
        if (s.compare(0, head.size(), head) != 0 || s.back() != '}')
            return false;
        key = trim(s.substr(head.size(), s.size() - head.size() - 1));
        return true;
    }

    // Pushes each ResourceDictionary child of the property element `prop`, in document order.
    bool push_resources(const XmlNode &n, const std::string &prop, const std::string &base)
    {
        // An element without that property element adds nothing.
        const XmlNode *res = n.child(prop);
        if (res == nullptr)
            return true;
        // Other children of the property element are ignored.
        for (const auto &c : res->children) {
            if (c->is_text || c->name != "ResourceDictionary")
                continue;
            // A dictionary with Source is loaded from its own part, and its entries resolve URIs
            // against that part.
            if (const std::string *src = c->attr("Source")) {
                const std::string name = lower(resolve_part_name(base, *src));
                std::string e;
                const XmlNode *remote = x_.remote_dictionary(name, e);
                if (remote == nullptr)
                    return fail(e);
                dicts_.push_back(Resource {remote, name});
            } else {
                dicts_.push_back(Resource {c.get(), base});
            }
        }
        return true;
    }

    // The resource of that key, nearest dictionary first.
    const XmlNode *lookup(const std::string &key, std::string &base)
    {
        // The most recently pushed dictionary is searched first, so inner scopes, and later
        // dictionaries within one scope, hide earlier ones. Within a dictionary the first entry
        // with that exact x:Key wins.
        for (size_t i = dicts_.size(); i-- > 0;) {
            for (const auto &c : dicts_[i].dict->children) {
                if (c->is_text)
                    continue;
                const std::string *k = c->attr("x:Key");
                // Keys compare exactly, case included.
                if (k != nullptr && *k == key) {
                    base = dicts_[i].base;
                    return c.get();
                }
            }
        }
        return nullptr;
    }

    // A property given as an attribute or as a property element: the
    // element that gives it (a brush, a geometry, a transform, a visual)
    // with the part its URIs are relative to, or the attribute's text.
    // Returns false on a resource that no dictionary defines.
    bool property(const XmlNode &n, const char *attr, const std::string &prop_element, std::string &base,
                  const XmlNode *&element, const std::string *&text)
    {
        // With neither an attribute nor a property element, both outputs stay null and the call
        // still succeeds, meaning the property is absent.
        element = nullptr;
        text = nullptr;
        // The attribute takes precedence over a property element. `base` changes only when a
        // resource is looked up.
        if (const std::string *v = n.attr(attr)) {
            std::string key;
            if (static_resource(*v, key)) {
                element = lookup(key, base);
                if (element == nullptr)
                    return fail("the resource " + key + " is not defined");
                return true;
            }
            text = v;
            return true;
        }
        // Only the first element child of the property element counts.
        if (const XmlNode *p = n.child(prop_element)) {
            for (const auto &c : p->children)
                if (!c->is_text) {
                    element = c.get();
                    return true;
                }
        }
        return true;
    }

    // Parses a transform given as matrix text, as a MatrixTransform element, or through a
    // resource. Example: "2,0,0,2,10,10" gives a = d = 2 and e = f = 10.
    bool matrix_of(const XmlNode &n, const char *attr, const std::string &prop, const std::string &base, Matrix &m,
                   bool &has)
    {
        has = false;
        std::string b = base;
        const XmlNode *el;
        const std::string *text;
        if (!property(n, attr, prop, b, el, text))
            return false;
        // Only MatrixTransform elements are accepted, and they need a Matrix attribute.
        if (el != nullptr) {
            if (el->name != "MatrixTransform")
                return fail("a transform is a " + el->name);
            text = el->attr("Matrix");
            if (text == nullptr)
                return fail("a MatrixTransform without Matrix");
        }
        // An absent transform leaves `m` alone and `has` false.
        if (text == nullptr)
            return true;
        std::string why;
        if (!parse_matrix(*text, m, &why))
            return fail("malformed transform \"" + *text + "\": " + why);
        has = true;
        return true;
    }

    // Appends to `g` from the abbreviated syntax (attribute or resource text) or from a
    // PathGeometry element.
    bool geometry_of(const XmlNode &n, const char *attr, const std::string &prop, const std::string &base, Geometry &g,
                     bool &has)
    {
        has = false;
        std::string b = base;
        const XmlNode *el;
        const std::string *text;
        if (!property(n, attr, prop, b, el, text))
            return false;
        std::string e;
        // Text is parsed as path data.
        if (text != nullptr) {
            if (!parse_abbreviated(*text, g, e))
                return fail("malformed geometry: " + e);
            has = true;
        } else if (el != nullptr) {
            if (el->name != "PathGeometry")
                return fail("a geometry is a " + el->name);
            if (!parse_path_geometry(*el, g, e))
                return fail("malformed geometry: " + e);
            has = true;
        }
        return true;
    }

    // The box of every listed point, curve control points included, so it can be larger than a
    // curve's true extent.
    static void bounds_of(const std::vector<Geometry::Op> &ops, double b[4])
    {
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const Geometry::Op &op : ops) {
            // M and L carry one point, C three, and Z none.
            const int n = op.kind == 'C' ? 3 : op.kind == 'Z' ? 0 : 1;
            for (int i = 0; i < n; ++i) {
                x0 = std::min(x0, op.p[2 * i]);
                x1 = std::max(x1, op.p[2 * i]);
                y0 = std::min(y0, op.p[2 * i + 1]);
                y1 = std::max(y1, op.p[2 * i + 1]);
            }
        }
        // Ops that give no point produce an all-zero box.
        if (!(x0 <= x1 && y0 <= y1)) {
            x0 = y0 = x1 = y1 = 0;
        }
        b[0] = x0;
        b[1] = y0;
        b[2] = x1 - x0;
        b[3] = y1 - y0;
    }

    // The ops are copied into the device path together with the fill rule.
    static DevicePath device_path(const std::vector<Geometry::Op> &ops, bool nonzero)
    {
        DevicePath p;
        p.ops = ops;
        p.nonzero = nonzero;
        return p;
    }

    // {10,20,30,40} gives the closed outline (10,20), (40,20), (40,60), (10,60).
    static DevicePath rect_path(const double r[4])
    {
        DevicePath p;
        p.ops.push_back(Geometry::Op {'M', {r[0], r[1], 0, 0, 0, 0}});
        p.ops.push_back(Geometry::Op {'L', {r[0] + r[2], r[1], 0, 0, 0, 0}});
        p.ops.push_back(Geometry::Op {'L', {r[0] + r[2], r[1] + r[3], 0, 0, 0, 0}});
        p.ops.push_back(Geometry::Op {'L', {r[0], r[1] + r[3], 0, 0, 0, 0}});
        p.ops.push_back(Geometry::Op {'Z', {0, 0, 0, 0, 0, 0}});
        return p;
    }

    // Maps the unit square onto the box: (0,0) goes to (x,y) and (1,1) to (x+w, y+h). Relative
    // units use it.
    static Matrix box_matrix(const double b[4])
    {
        Matrix m;
        m.a = b[2];
        m.d = b[3];
        m.e = b[0];
        m.f = b[1];
        return m;
    }

    // Only the exact trimmed value "RelativeToBoundingBox" counts. Anything else means absolute
    // units.
    static bool relative(const XmlNode &n, const char *key)
    {
        const std::string *v = n.attr(key);
        return v != nullptr && trim(*v) == "RelativeToBoundingBox";
    }

    // The paint of brush `brush` for an element whose bounds are `bbox`;
    // `visible` false when it paints nothing.
    // With `direct`, a brush that does not repeat (an ImageBrush or
    // VisualBrush of TileMode None) is drawn at once into that shape, with
    // `extra_opacity` applied, and `visible` comes back false.
    bool paint_of(const XmlNode &brush, const std::string &base, const double bbox[4], Paint &paint, bool &visible,
                  const DevicePath *direct = nullptr, double extra_opacity = 1)
    {
        // Fails once the shared depth passes kMaxNesting, which also stops a brush whose visual
        // refers back to it.
        Nest nest(*this);
        if (depth_ > kMaxNesting)
            return fail("brushes and visuals nest too deeply (or refer to themselves)");
        visible = false;
        // Opacity is clamped to 0..1. It is folded into colours below, or applied as a group
        // around pattern content.
        const double opacity = clamp01(number_attr(brush, "Opacity", 1));
        Matrix transform;
        bool has_transform = false;
        const std::string prop = brush.name + ".Transform";
        // The Transform is read before the brush type is known, so a malformed one fails any
        // brush.
        if (!matrix_of(brush, "Transform", prop, base, transform, has_transform))
            return false;
        // Opacity multiplies the colour's alpha. At alpha 0 `visible` stays false and callers draw
        // nothing.
        if (brush.name == "SolidColorBrush") {
            const std::string *c = brush.attr("Color");
            Rgba color;
            if (c == nullptr || !parse_color(*c, color))
                return fail("a SolidColorBrush without a valid Color");
            color.a *= opacity;
            paint = Paint();
            paint.kind = Paint::Solid;
            paint.color = color;
            visible = color.a > 0;
            return true;
        }
        // Each stop needs a Color and an Offset, and opacity multiplies every stop's alpha.
        if (brush.name == "LinearGradientBrush" || brush.name == "RadialGradientBrush") {
            const bool linear = brush.name == "LinearGradientBrush";
            paint = Paint();
            paint.kind = linear ? Paint::Linear : Paint::Radial;
            const XmlNode *stops = brush.child(brush.name + ".GradientStops");
            if (stops != nullptr) {
                for (const auto &s : stops->children) {
                    if (s->is_text || s->name != "GradientStop")
                        continue;
                    Rgba c;
                    const std::string *cv = s->attr("Color");
                    if (cv == nullptr || !parse_color(*cv, c) || s->attr("Offset") == nullptr)
                        return fail("a GradientStop without a valid Color and Offset");
                    c.a *= opacity;
                    paint.stops.push_back(GradientStop {number_attr(*s, "Offset", 0), c});
                }
            }
            // A gradient with no stops succeeds but paints nothing.
            if (paint.stops.empty())
                return true;
            // A stable sort keeps equal offsets in document order, which gives a hard edge between
            // them.
            std::stable_sort(paint.stops.begin(), paint.stops.end(),
                             [](const GradientStop &a, const GradientStop &b) { return a.offset < b.offset; });
            // Offsets are clamped after sorting: -0.5 and 0.2 become 0 and 0.2.
            for (GradientStop &s : paint.stops)
                s.offset = clamp01(s.offset);
            // Values other than Reflect or Repeat fall back to Pad.
            const std::string *spread = brush.attr("SpreadMethod");
            paint.spread = spread == nullptr ? Spread::Pad
                : trim(*spread) == "Reflect" ? Spread::Reflect
                : trim(*spread) == "Repeat"  ? Spread::Repeat
                                             : Spread::Pad;
            // Identity for absolute units. For relative units, points are fractions of `bbox`:
            // with bbox {100,50,200,100}, StartPoint 0,0 and EndPoint 1,0 run from (100,50) to
            // (300,50).
            Matrix space;
            if (relative(brush, "MappingMode"))
                space = box_matrix(bbox);
            // Both points are required. A missing or malformed one fails the brush.
            if (linear) {
                if (!read_point(brush.attr("StartPoint"), paint.x0, paint.y0) ||
                    !read_point(brush.attr("EndPoint"), paint.x1, paint.y1))
                    return fail("a LinearGradientBrush without StartPoint and EndPoint");
            } else {
                // The gradient is expressed as a unit circle at the origin, with the ellipse
                // matrix mapping it back.
                double cx, cy, ox, oy;
                if (!read_point(brush.attr("Center"), cx, cy) || !read_point(brush.attr("GradientOrigin"), ox, oy))
                    return fail("a RadialGradientBrush without Center and GradientOrigin");
                const double rx = number_attr(brush, "RadiusX", 0), ry = number_attr(brush, "RadiusY", 0);
                // A radius that is zero, negative or NaN paints nothing.
                if (!(rx > 0 && ry > 0))
                    return true;
                // A unit circle, scaled into the ellipse.
                Matrix ellipse;
                ellipse.a = rx;
                ellipse.d = ry;
                ellipse.e = cx;
                ellipse.f = cy;
                // The origin is given relative to the unit circle: Center 50,50, radii 25 and 10
                // and GradientOrigin 75,50 give (1, 0), on the circle's edge.
                paint.x0 = (ox - cx) / rx;
                paint.y0 = (oy - cy) / ry;
                paint.x1 = paint.y1 = 0;
                paint.r = 1;
                // Applied before the box mapping, so relative units scale the ellipse as well.
                space = ellipse.then(space);
            }
            // Gradient space comes first and the brush's Transform after it.
            paint.matrix = has_transform ? space.then(transform) : space;
            visible = true;
            return true;
        }
        // Both kinds draw content that maps Viewbox onto Viewport, and either draw it at once or
        // record it as a form for tiling.
        if (brush.name == "ImageBrush" || brush.name == "VisualBrush") {
            double viewbox[4], viewport[4];
            // Both rectangles need exactly four numbers.
            if (!read_rect(brush.attr("Viewbox"), viewbox) || !read_rect(brush.attr("Viewport"), viewport))
                return fail("a " + brush.name + " without Viewbox and Viewport");
            std::shared_ptr<const DecodedImage> img;
            std::string image_name;
            bool reducible = false;
            int image_px[2] = {0, 0};
            double image_units[2] = {0, 0};
            // A JPEG image not decoded yet: decoded at the scale it is drawn
            // at, or where nothing is drawn at the smallest, to be checked.
            auto decode = [&](const Matrix &to_device) {
                // An all-zero matrix means nothing is drawn, and decoding at 1/8 then only proves
                // the pixels decode. Otherwise image_reduction chooses from the pixel size and the
                // drawn size, taken as image units times the length of each mapped axis.
                int reduce = 8;
                if (to_device.a != 0 || to_device.b != 0 || to_device.c != 0 || to_device.d != 0)
                    reduce =
                        image_reduction(image_px[0], image_px[1], image_units[0] * std::hypot(to_device.a, to_device.b),
                                        image_units[1] * std::hypot(to_device.c, to_device.d));
                std::string e;
                img = x_.image(image_name, e, reduce, false);
                return img ? true : fail(e);
            };
            // Stays null for an ImageBrush. A VisualBrush sets it together with the base its URIs
            // resolve against.
            const XmlNode *visual = nullptr;
            std::string visual_base = base;
            if (brush.name == "ImageBrush") {
                const std::string *src = brush.attr("ImageSource");
                if (src == nullptr)
                    return fail("an ImageBrush without ImageSource");
                // "{ColorConvertedBitmap img.jpg prof.icc}" keeps only the first token inside the
                // braces, "img.jpg".
                std::string uri = trim(*src);
                const std::string ccb = "{ColorConvertedBitmap";
                if (uri.compare(0, ccb.size(), ccb) == 0 && uri.back() == '}') {
                    // The image; its colour profile is not applied.
                    std::vector<std::string> w;
                    std::string inner = trim(uri.substr(ccb.size(), uri.size() - ccb.size() - 1));
                    uri = inner.substr(0, inner.find_first_of(" \t"));
                }
                std::string e;
                // The image's part name is resolved against the brush's base.
                image_name = lower(resolve_part_name(base, uri));
                // On bitmaps a JPEG image is decoded once its drawn size is
                // known (below), at a reduced scale where it is drawn small.
                reducible = dev_.is_raster() &&
                    x_.jpeg_header(image_name, image_px[0], image_px[1], image_units[0], image_units[1]);
                // Images that are not deferred are decoded now. Devices that are not raster keep
                // the JPEG bytes.
                if (!reducible) {
                    // A device that copies a JPEG image's bytes needs its
                    // pixels only checked.
                    img = x_.image(image_name, e, dev_.copies_jpeg() ? 0 : 1, !dev_.is_raster());
                    if (!img)
                        return fail(e);
                    image_units[0] = img->unit_width();
                    image_units[1] = img->unit_height();
                }
                // Relative Viewbox units are fractions of the image's size in units: for a 200 by
                // 100 image, 0,0,1,1 becomes 0,0,200,100.
                if (relative(brush, "ViewboxUnits")) {
                    viewbox[0] *= image_units[0];
                    viewbox[2] *= image_units[0];
                    viewbox[1] *= image_units[1];
                    viewbox[3] *= image_units[1];
                }
            } else {
                // The visual resolves through a resource with its own base, so its URIs are
                // relative to the dictionary's part.
                const std::string *text;
                if (!property(brush, "Visual", "VisualBrush.Visual", visual_base, visual, text))
                    return false;
                // A VisualBrush without a visual paints nothing.
                if (visual == nullptr)
                    return true;
            }
            // Relative viewport units are fractions of `bbox`: with bbox {10,10,100,50}, 0,0,0.5,1
            // becomes 10,10,50,50.
            if (relative(brush, "ViewportUnits")) {
                const Matrix m = box_matrix(bbox);
                viewport[0] = m.e + viewport[0] * m.a;
                viewport[1] = m.f + viewport[1] * m.d;
                viewport[2] *= m.a;
                viewport[3] *= m.d;
            }
            // An empty Viewbox or Viewport paints nothing. A deferred JPEG is still decoded at the
            // smallest scale, so damaged pixels are reported.
            if (!(viewbox[2] > 0 && viewbox[3] > 0 && viewport[2] > 0 && viewport[3] > 0))
                return !reducible || decode(Matrix {0, 0, 0, 0, 0, 0});
            const std::string *tm = brush.attr("TileMode");
            const std::string mode = tm == nullptr ? "None" : trim(*tm);
            paint = Paint();
            paint.kind = Paint::Pattern;
            // Unknown modes fall back to None.
            paint.mode = mode == "Tile" ? TileMode::Tile
                : mode == "FlipX"       ? TileMode::FlipX
                : mode == "FlipY"       ? TileMode::FlipY
                : mode == "FlipXY"      ? TileMode::FlipXY
                                        : TileMode::None;
            // `tile` is the viewport in the brush's space.
            std::copy(viewport, viewport + 4, paint.tile);
            if (has_transform)
                paint.matrix = transform;
            // The content, in the viewport's space.
            Matrix v;
            // Each axis is scaled so the Viewbox fills the Viewport. Viewbox 0,0,200,100 onto
            // Viewport 10,10,100,50 gives a = d = 0.5 and e = f = 10.
            v.a = viewport[2] / viewbox[2];
            v.d = viewport[3] / viewbox[3];
            v.e = viewport[0] - viewbox[0] * v.a;
            v.f = viewport[1] - viewbox[1] * v.d;
            // The deferred JPEG is decoded for its full path to the device (viewbox to viewport,
            // the brush's Transform, then the device transform), so the reduction matches its
            // drawn pixel size.
            if (reducible && !decode(has_transform ? v.then(transform).then(dev_.ctm()) : v.then(dev_.ctm())))
                return false;
            // Content that does not repeat and has a shape to fill is drawn straight into that
            // shape. The element's opacity is folded into the group instead of the paint.
            const bool at_once = direct != nullptr && paint.mode == TileMode::None;
            const double alpha = at_once ? opacity * extra_opacity : opacity;
            // Clips to the shape the caller gave and applies the brush transform, since no paint
            // carries the transform in this case.
            if (at_once) {
                dev_.save();
                dev_.clip(*direct);
                if (has_transform)
                    dev_.transform(transform);
            } else {
                // Otherwise the content is recorded into a form covering the viewport, and the
                // device tiles it through the paint.
                dev_.begin_form(viewport);
            }
            // Content outside the viewport is cut off. A group makes overlapping content take the
            // opacity as a whole.
            dev_.save();
            dev_.clip(rect_path(viewport));
            if (alpha < 1)
                dev_.begin_group();
            dev_.transform(v);
            bool ok = true;
            // An image brush draws one image through `v`. A visual brush walks the visual's
            // element tree.
            if (img) {
                dev_.image(img);
            } else {
                // A brush's content is not the content of the canvases
                // the brush is used in.
                Scope scope(*this);
                // Outer collectors are set aside while the visual is walked, so the brush's
                // content does not widen a masked canvas's bounds. Scope removes any resources the
                // visual pushed.
                std::vector<Bounds *> outer;
                outer.swap(collectors_);
                ok = element(*visual, visual_base);
                outer.swap(collectors_);
            }
            // Groups and saves are closed in reverse order even after a failure, so the device
            // stays balanced.
            if (alpha < 1)
                dev_.end_group(alpha, nullptr);
            dev_.restore();
            // The second restore undoes the clip and transform set for direct drawing. `visible`
            // stays false, so the caller draws nothing more.
            if (at_once) {
                dev_.restore();
                return ok;
            }
            // The form is ended before the error is reported, so begin_form and end_form stay
            // paired.
            paint.form = dev_.end_form();
            if (!ok)
                return false;
            // The image and its matrix are passed on only for a fully opaque brush, because only
            // the form's group carries the opacity.
            if (img && opacity >= 1) {
                paint.image = img;
                paint.image_matrix = v;
            }
            // A tiled or recorded brush paints as long as its opacity is above zero.
            visible = opacity > 0;
            return true;
        }
        // Any other element in a brush position fails the page.
        return fail("unknown brush " + brush.name);
    }

    // The brush of property `attr` of `n`, as a paint; with `found`, whether
    // `n` gives that property at all.
    bool brush_of(const XmlNode &n, const char *attr, const std::string &prop, const std::string &base,
                  const double bbox[4], Paint &paint, bool &visible, const DevicePath *direct = nullptr,
                  double extra_opacity = 1, bool *found = nullptr)
    {
        // Both outputs are reset, so every early return means nothing was found and nothing is
        // visible.
        visible = false;
        if (found != nullptr)
            *found = false;
        std::string b = base;
        const XmlNode *el;
        const std::string *text;
        // `b` starts as the element's base and changes only if the brush comes from a resource.
        if (!property(n, attr, prop, b, el, text))
            return false;
        // `found` reports that the property is present even when it paints nothing, which lets
        // mask_of tell a missing mask from an empty one.
        if (found != nullptr)
            *found = text != nullptr || el != nullptr;
        // Attribute text is a colour. An alpha of 0 leaves `visible` false.
        if (text != nullptr) {
            Rgba c;
            if (!parse_color(*text, c))
                return fail("malformed colour \"" + *text + "\"");
            paint = Paint();
            paint.color = c;
            visible = c.a > 0;
            return true;
        }
        // An absent property succeeds with nothing visible.
        if (el == nullptr)
            return true;
        return paint_of(*el, b, bbox, paint, visible, direct, extra_opacity);
    }

    // Transform, clip, opacity and mask shared by Canvas, Path and Glyphs.
    // `bbox` gives the element's bounds for a mask in relative units.
    struct Common {
        // Set when the caller opens a device group around the element.
        bool grouped = false;
        double opacity = 1;
        bool masked = false;
        Paint mask;
    };

    // Applies the element's transform and clip to the device. The caller must already have saved
    // device state, as canvas, path and glyphs do.
    bool begin_common(const XmlNode &n, const std::string &base, Common &c)
    {
        // `m` starts as identity and is applied only when a transform is given.
        Matrix m;
        bool has = false;
        if (!matrix_of(n, "RenderTransform", n.name + ".RenderTransform", base, m, has))
            return false;
        // The transform comes before the clip, so the Clip geometry is read in the element's
        // transformed space.
        if (has)
            dev_.transform(m);
        Geometry clip;
        bool has_clip = false;
        if (!geometry_of(n, "Clip", n.name + ".Clip", base, clip, has_clip))
            return false;
        // The clip uses the geometry's fill shape and fill rule.
        if (has_clip)
            dev_.clip(device_path(clip.fill_ops(), clip.nonzero));
        // Opacity is only recorded here. Each caller applies it in its own way.
        c.opacity = clamp01(number_attr(n, "Opacity", 1));
        return true;
    }

    // The element's opacity mask, if it has one.  Only the mask's alpha
    // counts: one that paints nothing hides everything.
    bool mask_of(const XmlNode &n, const std::string &base, const double bbox[4], Common &c)
    {
        // The mask is only parsed here. The caller applies it when it ends its group.
        bool visible = false, found = false;
        if (!brush_of(n, "OpacityMask", n.name + ".OpacityMask", base, bbox, c.mask, visible, nullptr, 1, &found))
            return false;
        if (!found)
            return true;
        // A mask that is present but paints nothing becomes fully transparent, so the element is
        // hidden and not left unmasked.
        if (!visible) {
            c.mask = Paint();
            c.mask.color = Rgba {0, 0, 0, 0};
        }
        c.masked = true;
        return true;
    }

    // Text nodes succeed without drawing.
    bool element(const XmlNode &n, const std::string &base)
    {
        if (n.is_text)
            return true;
        Nest nest(*this);
        // The element limit is four times the brush limit, on the same shared counter.
        if (depth_ > 4 * kMaxNesting)
            return fail("elements nest too deeply");
        if (n.name == "Canvas")
            return canvas(n, base);
        if (n.name == "Path")
            return path(n, base);
        if (n.name == "Glyphs")
            return glyphs(n, base);
        // Unknown element names succeed without drawing.
        return true;  // property elements, resources and others draw nothing
    }

    // Resources and device state both end with the canvas, on failure too.
    bool canvas(const XmlNode &n, const std::string &base)
    {
        Scope scope(*this);
        dev_.save();
        Common c;
        bool ok = push_resources(n, "Canvas.Resources", base) && begin_common(n, base, c);
        if (ok) {
            // The mask is detected by its syntax alone, so the group opens before the mask is
            // parsed.
            const bool has_mask = n.attr("OpacityMask") != nullptr || n.child("Canvas.OpacityMask") != nullptr;
            // Opacity below 1, or any mask, needs a group so the children are composited together
            // before the opacity or mask applies.
            const bool group = c.opacity < 1 || has_mask;
            if (group)
                dev_.begin_group();
            // The mask comes after the content: in relative units it spans
            // the bounding box of what the canvas holds.
            Bounds content;
            // The content's output-space bounds are collected. Every enclosing masked canvas
            // collects them too.
            if (has_mask)
                collectors_.push_back(&content);
            for (const auto &child : n.children)
                if (!(ok = element(*child, base)))
                    break;
            // The mask is parsed after the children, because relative units need the bounds of
            // what the canvas drew.
            if (has_mask) {
                collectors_.pop_back();
                double bbox[4] = {0, 0, 0, 0};
                // The bounds are taken back through the canvas's current transform,
                // RenderTransform included, into its own user space.
                content.in_user_space(dev_.ctm(), bbox);
                ok = ok && mask_of(n, base, bbox, c);
            }
            // The group always closes. The mask applies only if everything succeeded.
            if (group)
                dev_.end_group(c.opacity, ok && c.masked ? &c.mask : nullptr);
        }
        // Undoes the transform and clip set by begin_common, even after a failure.
        dev_.restore();
        return ok;
    }

    // The save and restore wrap path_inner so its early returns cannot leave the device
    // unbalanced.
    bool path(const XmlNode &n, const std::string &base)
    {
        dev_.save();
        bool ok = path_inner(n, base);
        dev_.restore();
        return ok;
    }

    // Draws the Data geometry with Fill and then Stroke, under the path's transform, clip, opacity
    // and mask.
    bool path_inner(const XmlNode &n, const std::string &base)
    {
        Common c;
        if (!begin_common(n, base, c))
            return false;
        Geometry g;
        bool has = false;
        if (!geometry_of(n, "Data", "Path.Data", base, g, has))
            return false;
        // A path without Data draws nothing.
        if (!has)
            return true;
        double bbox[4];
        // The box comes from the fill shape and is noted before opacity is tested, so an invisible
        // path still widens an enclosing masked canvas's bounds.
        bounds_of(g.fill_ops(), bbox);
        note_bounds(bbox);
        // The mask is parsed even at zero opacity, so a malformed one is still reported.
        if (!mask_of(n, base, bbox, c))
            return false;
        // At zero opacity there is nothing to draw.
        if (c.opacity <= 0)
            return true;
        StrokeStyle style;
        if (!stroke_style(n, style))
            return false;
        const bool has_fill = n.attr("Fill") != nullptr || n.child("Path.Fill") != nullptr;
        const bool has_stroke = n.attr("Stroke") != nullptr || n.child("Path.Stroke") != nullptr;
        // A fill and a stroke at partial opacity must be grouped so their overlap does not darken
        // twice. A mask always needs a group.
        const bool group = (c.opacity < 1 && has_fill && has_stroke) || c.masked;
        // Without a group, opacity is folded into the paints. At 0.5 with a fill only, the fill's
        // alpha is halved.
        const double alpha = group ? 1 : c.opacity;
        if (group)
            dev_.begin_group();
        bool ok = true;
        if (has_fill) {
            Paint fill;
            bool visible = false;
            // Passed as the shape for direct drawing, so a non-repeating image or visual fill is
            // drawn here. It then comes back not visible, which skips the fill call below.
            const DevicePath shape = device_path(g.fill_ops(), g.nonzero);
            // With a group, `alpha` is 1 and the group's end applies the opacity.
            ok = brush_of(n, "Fill", "Path.Fill", base, bbox, fill, visible, &shape, alpha);
            if (ok && visible) {
                if (alpha < 1)
                    scale_opacity(fill, alpha);
                dev_.fill(shape, fill);
            }
        }
        // The stroke uses no direct drawing, so every pattern stroke goes through a form.
        if (ok && has_stroke) {
            Paint stroke;
            bool visible = false;
            // The stroke brush reads the same `bbox`, taken from the fill shape.
            ok = brush_of(n, "Stroke", "Path.Stroke", base, bbox, stroke, visible);
            if (ok && visible) {
                if (alpha < 1)
                    scale_opacity(stroke, alpha);
                // The stroke shape turns unstroked segments into moves.
                dev_.stroke(device_path(g.stroke_ops(), g.nonzero), style, stroke);
            }
        }
        if (group)
            dev_.end_group(c.opacity, c.masked ? &c.mask : nullptr);
        return ok;
    }

    // Never fails. Malformed values fall back to defaults.
    bool stroke_style(const XmlNode &n, StrokeStyle &style)
    {
        // A negative or NaN thickness becomes 1. Zero is kept.
        style.width = number_attr(n, "StrokeThickness", 1);
        if (!(style.width >= 0))
            style.width = 1;
        // Missing or unknown caps are Flat.
        auto cap = [&](const char *key) {
            const std::string *v = n.attr(key);
            const std::string s = v == nullptr ? "Flat" : trim(*v);
            return s == "Round"   ? StrokeStyle::Round
                : s == "Square"   ? StrokeStyle::Square
                : s == "Triangle" ? StrokeStyle::Triangle
                                  : StrokeStyle::Flat;
        };
        style.start_cap = cap("StrokeStartLineCap");
        style.end_cap = cap("StrokeEndLineCap");
        // Without a StrokeLineJoin attribute the style keeps its default join.
        if (const std::string *j = n.attr("StrokeLineJoin"))
            style.join = trim(*j) == "Round" ? StrokeStyle::RoundJoin
                : trim(*j) == "Bevel"        ? StrokeStyle::Bevel
                                             : StrokeStyle::Miter;
        // The limit is at least 1, with 10 as the default.
        style.miter_limit = std::max(1.0, number_attr(n, "StrokeMiterLimit", 10));
        // Dash lengths are in units of thickness: thickness 2 and "2 1" give 4, 2. A malformed
        // list, any negative entry or a zero total leaves the stroke solid.
        if (const std::string *d = n.attr("StrokeDashArray")) {
            std::vector<double> v;
            if (read_numbers(*d, v) && !v.empty()) {
                double sum = 0;
                bool negative = false;
                for (double &x : v) {
                    negative = negative || x < 0;
                    x *= style.width;
                    sum += x;
                }
                if (!negative && sum > 0) {
                    // An odd list is repeated so dashes and gaps alternate: "3 1 2" becomes 3 1 2
                    // 3 1 2.
                    if (v.size() % 2 == 1) {
                        const std::vector<double> copy = v;
                        v.insert(v.end(), copy.begin(), copy.end());
                    }
                    style.dashes = v;
                    // The offset is scaled by the thickness as well.
                    style.dash_offset = number_attr(n, "StrokeDashOffset", 0) * style.width;
                    style.dash_cap = cap("StrokeDashCap");
                }
            }
        }
        return true;
    }

    // Applies an element's opacity to its only paint.
    void scale_opacity(Paint &p, double opacity)
    {
        // Solid colours and gradient stops take the opacity in their alpha.
        if (p.kind == Paint::Solid) {
            p.color.a *= opacity;
        } else if (p.kind != Paint::Pattern) {
            for (GradientStop &s : p.stops)
                s.color.a *= opacity;
        } else {
            // Wrap the form in a group of that opacity.
            double big[4] = {-1e6, -1e6, 2e6, 2e6};
            // A pattern cannot take alpha directly, so it is painted over a square from -1e6 to
            // 1e6 inside a group of that opacity, and the result becomes a new form.
            dev_.begin_form(big);
            dev_.begin_group();
            dev_.fill(rect_path(big), p);
            dev_.end_group(opacity, nullptr);
            // The wrapped form is in user space and already repeats.
            p.form = dev_.end_form();
            // The new form already holds the tiling and the brush transform in user space, so it
            // is drawn once, with no repeat and the identity matrix.
            p.mode = TileMode::None;
            p.matrix = Matrix();
        }
    }

    // Decodes UTF-8 into code points.
    static std::vector<uint32_t> utf8_codes(const std::string &s)
    {
        std::vector<uint32_t> out;
        const unsigned char *u = reinterpret_cast<const unsigned char *>(s.data());
        for (size_t i = 0; i < s.size();) {
            const platform::system::Utf8Sequence seq = platform::system::ReadUtf8(u + i, s.size() - i);
            // Each invalid sequence becomes U+FFFD.
            out.push_back(seq.valid ? seq.code : 0xFFFD);
            i += seq.length;
        }
        return out;
    }

    // The save and restore wrap glyphs_inner so its early returns cannot leave the device
    // unbalanced.
    bool glyphs(const XmlNode &n, const std::string &base)
    {
        dev_.save();
        bool ok = glyphs_inner(n, base);
        dev_.restore();
        return ok;
    }

    // Lays out one run of glyphs from Indices and UnicodeString, checks that they decode, then
    // fills it with its brush under the element's opacity and mask.
    bool glyphs_inner(const XmlNode &n, const std::string &base)
    {
        Common c;
        if (!begin_common(n, base, c))
            return false;
        const std::string *uri = n.attr("FontUri");
        if (uri == nullptr)
            return fail("Glyphs without FontUri");
        // A "#n" fragment picks a face in a collection. atoi gives 0 for text that is not a
        // number, and negatives are raised to 0.
        int face_index = 0;
        const size_t hash = uri->find('#');
        if (hash != std::string::npos)
            face_index = std::atoi(uri->c_str() + hash + 1);
        std::string e;
        const Font *font = x_.font(lower(resolve_part_name(base, *uri)), std::max(0, face_index), e);
        if (font == nullptr)
            return fail(e);
        // The font is loaded even when the size is missing or zero, so a bad font is still
        // reported.
        const double em = number_attr(n, "FontRenderingEmSize", 0);
        if (!(em > 0))
            return true;
        const double ox = number_attr(n, "OriginX", 0), oy = number_attr(n, "OriginY", 0);
        // An odd BidiLevel runs right to left: the pen moves left.
        const bool rtl = static_cast<long>(number_attr(n, "BidiLevel", 0)) % 2 == 1;
        const std::string *sideways_v = n.attr("IsSideways");
        const bool sideways = sideways_v != nullptr && trim(*sideways_v) == "true";
        const std::string *sim_v = n.attr("StyleSimulations");
        const std::string sim = sim_v == nullptr ? "None" : trim(*sim_v);

        std::string text;
        // A leading "{}" escapes a string that starts with '{' and is removed.
        if (const std::string *u = n.attr("UnicodeString"))
            text = u->compare(0, 2, "{}") == 0 ? u->substr(2) : *u;
        const std::vector<uint32_t> codes = utf8_codes(text);
        FT_Face face = font->face();
        // A face reporting zero units per em is treated as 1000.
        const double upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
        // FreeType calls go under the shared lock. In symbol fonts a missing character tries
        // 0xF000 plus its low byte, so 0x41 tries 0xF041.
        auto glyph_for = [&](uint32_t code) -> unsigned {
            std::lock_guard<std::mutex> lock(Font::freetype_mutex());
            unsigned gid = FT_Get_Char_Index(face, code);
            if (gid == 0 && face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_MS_SYMBOL)
                gid = FT_Get_Char_Index(face, 0xF000 | (code & 0xFF));
            return gid;
        };
        // Font units are scaled to the em size: an advance of 1229 with 2048 units per em at em 12
        // gives 7.2.
        auto advance_of = [&](unsigned gid) -> double {
            return static_cast<double>(font->advance(gid, sideways)) / upem * em;
        };

        GlyphRun run;
        run.font = font;
        // Glyphs are scaled to the em size. Italic simulation shears x by -0.36 em.
        Matrix gm;
        gm.a = gm.d = em;
        if (sim == "ItalicSimulation" || sim == "BoldItalicSimulation")
            gm.c = -0.36 * em;  // about 20 degrees of slant
        // Sideways glyphs are rotated a quarter turn before the scale.
        if (sideways) {
            Matrix rot;
            rot.a = 0;
            rot.b = -1;
            rot.c = 1;
            rot.d = 0;
            gm = rot.then(gm);
        }
        run.glyph_matrix = gm;
        // Bold simulation widens outlines by em/40, so em 20 gives 0.5.
        if (sim == "BoldSimulation" || sim == "BoldItalicSimulation")
            run.bold_width = em / 40;

        // `x` is the pen position after each glyph, and `y` the baseline.
        double x = ox;
        const double y = oy;
        size_t ui = 0;
        // A cluster has `cluster_glyphs` glyphs for `cluster_chars` characters. `cluster_left`
        // counts the glyphs still to come, with 0 meaning no cluster is open.
        int cluster_left = 0, cluster_chars = 0, cluster_glyphs = 0;
        // `text` is the character code recorded with the glyph, or 0 for a glyph that carries
        // none.
        auto place = [&](unsigned gid, const double *adv, double u, double v, unsigned text) {
            // Advances in Indices are hundredths of the em: 50 at em 12 is 6.
            const double a = adv != nullptr ? *adv * em / 100 : advance_of(gid);
            // Right to left, the pen moves before the glyph is placed and the u offset points
            // left.
            if (rtl)
                x -= a;
            const double gx = rtl ? x - u : x + u;
            // Glyph ids beyond the font are not drawn, but the pen still advances.
            if (gid < static_cast<unsigned>(face->num_glyphs))
                run.glyphs.push_back(GlyphRun::Glyph {gid, gx, y - v, text});
            if (!rtl)
                x += a;
        };
        // Entries are separated by ';'. Each may start with "(chars:glyphs)" and hold index,
        // advance, u and v separated by commas, any of which may be empty.
        if (const std::string *ind = n.attr("Indices")) {
            size_t pos = 0;
            const std::string &s = *ind;
            // Each pass reads one entry. The breaks below end the loop at the last one.
            while (pos <= s.size()) {
                size_t end = s.find(';', pos);
                if (end == std::string::npos)
                    end = s.size();
                std::string entry = trim(s.substr(pos, end - pos));
                pos = end + 1;
                // A cluster prefix without ')' fails the run.
                if (!entry.empty() && entry[0] == '(') {
                    const size_t close = entry.find(')');
                    if (close == std::string::npos)
                        return fail("malformed Indices");
                    // A prefix sscanf cannot read stays 1:1. At least one glyph is kept, and the
                    // character count never goes below zero.
                    int cc = 1, gc = 1;
                    std::sscanf(entry.c_str() + 1, "%d:%d", &cc, &gc);
                    cluster_left = cluster_glyphs = std::max(1, gc);
                    cluster_chars = std::max(0, cc);
                    entry = entry.substr(close + 1);
                }
                // index, advance, u offset, v offset; each may be left out.
                std::string fields[4];
                // Fields past the fourth are ignored.
                size_t f = 0, p = 0;
                while (f < 4) {
                    const size_t comma = entry.find(',', p);
                    fields[f++] = trim(entry.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
                    if (comma == std::string::npos)
                        break;
                    p = comma + 1;
                }
                // Past the end of the text the code is 0. An empty index field is mapped from the
                // character.
                const uint32_t code = ui < codes.size() ? codes[ui] : 0;
                unsigned gid = fields[0].empty() ? glyph_for(code)
                                                 : static_cast<unsigned>(std::strtoul(fields[0].c_str(), nullptr, 10));
                double adv = 0, u = 0, v = 0;
                const bool has_adv = !fields[1].empty();
                // Advance, u and v go through the decimal parser, and non-finite results fail the
                // run below.
                if (has_adv)
                    adv = parse_decimal(fields[1]);
                if (!fields[2].empty())
                    u = parse_decimal(fields[2]) * em / 100;
                if (!fields[3].empty())
                    v = parse_decimal(fields[3]) * em / 100;
                if (!(std::isfinite(adv) && std::isfinite(u) && std::isfinite(v)))
                    return fail("malformed Indices");
                // An empty last entry with no characters left, such as the tail of "12;", places
                // nothing. An empty entry anywhere else places the glyph of its character.
                if (entry.empty() && ui >= codes.size() && end == s.size())
                    break;
                // A cluster's characters go with its first glyph.
                const bool first_of_cluster = cluster_left == 0 || cluster_left == cluster_glyphs;
                // The cluster's first glyph carries the code, and its other glyphs carry 0. A
                // cluster of zero characters carries none.
                const bool has_text = cluster_left == 0 || cluster_chars > 0;
                place(gid, has_adv ? &adv : nullptr, u, v, first_of_cluster && has_text ? code : 0);
                // "(2:1)" advances two characters after its only glyph. "(1:2)" advances one
                // character after its second glyph.
                if (cluster_left > 0) {
                    if (--cluster_left == 0)
                        ui += static_cast<size_t>(cluster_chars);
                } else {
                    ++ui;
                }
                // The last entry has been placed.
                if (end == s.size())
                    break;
            }
        }
        // Characters left after Indices are placed one glyph each, at the font's advances.
        while (ui < codes.size()) {
            const uint32_t code = codes[ui++];
            place(glyph_for(code), nullptr, 0, 0, code);
        }
        // A run with nothing placed draws nothing, and its Fill is not parsed.
        if (run.glyphs.empty())
            return true;
        // Every glyph drawn must decode.
        {
            // Glyphs proven to decode are recorded per font, so each is loaded unscaled only once.
            // The lock guards the shared FreeType face.
            std::set<unsigned> &checked = x_.checked_glyphs_[font];
            std::lock_guard<std::mutex> lock(Font::freetype_mutex());
            for (const GlyphRun::Glyph &g : run.glyphs) {
                if (checked.count(g.index) != 0)
                    continue;
                // A glyph that does not decode fails the page.
                if (FT_Load_Glyph(face, g.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
                    return fail("font " + font->name() + ": glyph " + std::to_string(g.index) + " does not decode");
                checked.insert(g.index);
            }
        }
        // An approximate box that does not use the outlines.
        double bbox[4];
        {
            // Horizontally it spans every glyph origin and the final pen position.
            double x0 = INFINITY, x1 = -INFINITY;
            for (const GlyphRun::Glyph &g : run.glyphs) {
                x0 = std::min(x0, g.x);
                x1 = std::max(x1, g.x);
            }
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            bbox[0] = x0;
            // Vertically it runs from one em above the baseline for 1.25 em: em 10 on baseline 100
            // spans 90 to 102.5.
            bbox[1] = y - em;
            bbox[2] = x1 - x0;
            bbox[3] = em * 1.25;
        }
        // The box is noted before the opacity and visibility tests, so the run counts toward an
        // enclosing masked canvas's bounds.
        note_bounds(bbox);
        Paint fill;
        bool visible = false;
        // The fill gets no shape for direct drawing, so any image or visual fill goes through a
        // form.
        if (!brush_of(n, "Fill", "Glyphs.Fill", base, bbox, fill, visible) || !mask_of(n, base, bbox, c))
            return false;
        // A fill that paints nothing, or zero opacity, ends here after the mask has been parsed.
        if (!visible || c.opacity <= 0)
            return true;
        // With a mask, the run is drawn in a group, and opacity and mask apply at its end.
        if (c.masked) {
            dev_.begin_group();
            dev_.glyphs(run, fill);
            dev_.end_group(c.opacity, &c.mask);
            return true;
        }
        // Without a mask, opacity is folded into the fill.
        if (c.opacity < 1)
            scale_opacity(fill, c.opacity);
        dev_.glyphs(run, fill);
        return true;
    }
};

// Draws one parsed page onto `device`.
bool XpsInterpreter::draw_page(const XpsPageMarkup &page, DrawDevice &device, std::string &error)
{
    // The new serial marks this page's images, so the cache's eviction tells them from those of
    // earlier pages.
    ++page_serial_;
    PageWalker walker(*this, device);
    if (!walker.page(page)) {
        error = walker.error;
        return false;
    }
    // Drawing calls report no result here, so the device's own status is checked once the walk
    // succeeds.
    const std::string status = device.status();
    if (!status.empty()) {
        error = "drawing failed: " + status;
        return false;
    }
    return true;
}

}  // namespace rendak
