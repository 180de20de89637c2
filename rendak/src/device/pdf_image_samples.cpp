// pdf_image_samples.cpp - an image's pixels as the fewest samples a PDF
// can take for them: gray or indexed, packed to 1, 2, 4 or 8 bits.
#include "pdf_image_samples.h"

#include <algorithm>
#include <cstdint>

namespace rendak {

namespace {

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

// The fewest bits (1, 2, 4, 8) that hold `n` gray levels where they lie on
// their grid (0 and 255; multiples of 0x55; of 0x11): a level on the grid
// of b bits repeats its low b bits.
template <typename LevelOf> int level_bits(size_t n, LevelOf level_of)
{
    uint32_t off1 = 0, off2 = 0, off4 = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t g = level_of(i);
        off1 |= g ^ (g & 1) * 0xFF;
        off2 |= g ^ (g & 3) * 0x55;
        off4 |= g ^ (g & 15) * 0x11;
    }
    return off1 == 0 ? 1 : off2 == 0 ? 2 : off4 == 0 ? 4 : 8;
}

// Whether every pixel (premultiplied words through `word`) is gray, and
// then the bits its levels need.
template <typename WordOf> int gray_bits(WordOf word, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * width;
        uint32_t colour = 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = word(row + x);
            colour |= (p ^ p >> 8) & 0xFFFF;
        }
        if (colour != 0)
            return 0;
    }
    return level_bits(static_cast<size_t>(width) * static_cast<size_t>(height),
                      [word](size_t i) { return word(i) & 0xFF; });
}

// The samples of an image's `n` pixels, premultiplied words through
// `word`; `rgb`, where not null, holds them as opaque red, green and blue.
template <typename WordOf>
PdfSamples samples_of(const DecodedImage &img, size_t n, WordOf word, const unsigned char *rgb)
{
    PdfSamples out;
    // (Pixels missing at the end are written black, as RGB.)
    const bool complete = n == static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
    // Premultiplied to plain: a channel over its pixel's opacity.
    auto plain = [](uint32_t c, uint32_t a) -> uint32_t { return a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a); };
    if (!img.opaque) {
        out.alpha.resize(static_cast<size_t>(img.width) * img.height);
        for (size_t i = 0; i < n; ++i)
            out.alpha[i] = static_cast<unsigned char>(word(i) >> 24);
    }
    if (const int bits = complete ? gray_bits(word, img.width, img.height) : 0) {
        out.components = 1;
        if (img.opaque)
            pack_rows(out, img.width, img.height, bits, word);
        else
            pack_rows<8>(out, img.width, img.height, [&](size_t i) { return plain(word(i) & 0xFF, word(i) >> 24); });
        return out;
    }
    if (img.opaque && complete) {
        ColourTable colours;
        bool few = true;
        uint32_t previous = 0;
        for (size_t i = 0; i < n && few; ++i) {
            const uint32_t p = word(i);
            few = (i > 0 && p == previous) || colours.index(p & 0xFFFFFF) >= 0;
            previous = p;
        }
        if (few) {
            out.components = 1;
            for (int i = 0; i < colours.count(); ++i)
                for (int shift : {16, 8, 0})
                    out.palette.push_back(static_cast<unsigned char>(colours.colour(i) >> shift & 0xFF));
            uint32_t last = word(0) ^ 1;
            int last_index = 0;
            pack_rows(out, img.width, img.height, bits_for(colours.count()), [&](size_t i) {
                const uint32_t p = word(i);
                if (p != last) {
                    last = p;
                    last_index = colours.index(last & 0xFFFFFF);
                }
                return static_cast<unsigned>(last_index);
            });
            return out;
        }
    }
    out.row_bytes = static_cast<size_t>(img.width) * 3;
    if (rgb != nullptr && complete) {
        // Held as the samples themselves: written from where they are.
        out.held = rgb;
        return out;
    }
    out.samples.resize(out.row_bytes * static_cast<size_t>(img.height));
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = word(i), a = p >> 24;
        for (int k = 0; k < 3; ++k) {
            const uint32_t c = p >> (16 - 8 * k) & 0xFF;
            out.samples[3 * i + k] = static_cast<unsigned char>(img.opaque ? c : plain(c, a));
        }
    }
    return out;
}

// The levels of an opaque gray image (DecodedImage::gray, rows of
// `row_bytes`): written from where they are where its levels need all
// their bits, else packed again to fewer.
PdfSamples gray_samples(const DecodedImage &img, size_t row_bytes)
{
    const int held = img.gray_bits;
    const unsigned top = (1u << held) - 1;
    const uint8_t *g = img.gray.data();
    uint8_t level[256];
    for (unsigned v = 0; v <= top; ++v)
        level[v] = static_cast<uint8_t>(v * 255 / top);
    // The levels used (a row's unused bits add level 0, which lies on
    // every grid).
    bool used[256] = {};
    for (size_t i = 0, n = row_bytes * img.height; i < n; ++i)
        used[g[i]] = true;
    std::vector<uint8_t> levels;
    for (unsigned byte = 0; byte < 256; ++byte)
        for (int k = 0; used[byte] && k < 8 / held; ++k)
            levels.push_back(level[byte >> (8 - held * (k + 1)) & top]);
    PdfSamples out;
    out.components = 1;
    const int bits = level_bits(levels.size(), [&levels](size_t i) { return levels[i]; });
    if (bits == held) {
        // A level on the grid of its own bits is its value: the rows are
        // the samples.
        out.bits = bits;
        out.row_bytes = row_bytes;
        out.held = g;
        return out;
    }
    if (held == 8) {
        pack_rows(out, img.width, img.height, bits, [g](size_t i) { return g[i]; });
        return out;
    }
    const size_t width = static_cast<size_t>(img.width);
    pack_rows(out, img.width, img.height, bits, [&](size_t i) {
        const size_t y = i / width, x = i % width;
        const size_t bit = x * held;
        return level[g[y * row_bytes + bit / 8] >> (8 - held - bit % 8) & top];
    });
    return out;
}

}  // namespace

PdfSamples pdf_samples(const DecodedImage &img)
{
    const size_t pixels = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
    const int held_bits = img.gray_bits;
    const size_t gray_row = (static_cast<size_t>(img.width) * held_bits + 7) / 8;
    if (!img.gray.empty() && (held_bits == 1 || held_bits == 2 || held_bits == 4 || held_bits == 8) &&
        img.gray.size() >= gray_row * img.height)
        return gray_samples(img, gray_row);
    if (!img.rgb.empty() && img.rgb.size() >= 3 * pixels) {
        // Red, green and blue of an opaque image.
        const uint8_t *rgb = img.rgb.data();
        return samples_of(
            img, pixels,
            [rgb](size_t i) {
                const uint8_t *p = rgb + 3 * i;
                return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            },
            rgb);
    }
    const uint32_t *px = img.pixels.data();
    return samples_of(
        img, std::min(pixels, img.pixels.size()), [px](size_t i) { return px[i]; }, nullptr);
}

}  // namespace rendak
