// image_shrink.cpp - an image's pixels resampled to a smaller size, with
// the filter the reference reader uses for images drawn smaller than they
// are.
#include "image_decode.h"

#include <algorithm>
#include <cmath>

namespace rendak {

namespace {

// The weights of one axis: new pixel i takes `count[i]` old pixels from
// `first[i]` on, with the weights from `weight[offset[i]]` on (summing to
// kWeightOne).
struct AxisWeights {
    std::vector<int> first, count, offset;
    std::vector<uint32_t> weight;
};

// Weights in 1/256: a channel times its weights sums to 16 bits at most,
// so that two channels of a pixel word are weighed in one 32-bit product.
constexpr uint32_t kWeightOne = 256;

// The bell 1 + (2x - 3) x^2 on |x| < 1: smooth at both ends.
double bell(double x)
{
    x = std::fabs(x);
    return x >= 1 ? 0 : 1 + (2 * x - 3) * x * x;
}

AxisWeights axis_weights(int from, int to)
{
    AxisWeights a;
    a.first.resize(to);
    a.count.resize(to);
    a.offset.resize(to);
    const double ratio = double(from) / to;  // old pixels a new one covers
    std::vector<double> w;
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * ratio - 0.5;
        const int j0 = static_cast<int>(std::floor(centre - ratio)) + 1;
        const int j1 = static_cast<int>(std::ceil(centre + ratio)) - 1;
        w.clear();
        double sum = 0;
        for (int j = j0; j <= j1; ++j) {
            w.push_back(bell((j - centre) / ratio));
            sum += w.back();
        }
        if (!(sum > 0)) {  // a new pixel exactly on an old one
            w.assign(1, 1.0);
            sum = 1;
        }
        // Old pixels past the edges are the edge pixels again.
        const int lo = std::max(0, j0), hi = std::min(from - 1, j0 + static_cast<int>(w.size()) - 1);
        a.first[i] = lo;
        a.count[i] = hi - lo + 1;
        a.offset[i] = static_cast<int>(a.weight.size());
        std::vector<double> merged(static_cast<size_t>(a.count[i]), 0.0);
        for (size_t k = 0; k < w.size(); ++k)
            merged[static_cast<size_t>(std::min(hi, std::max(lo, j0 + static_cast<int>(k))) - lo)] += w[k];
        // Rounded; what rounding lost or added goes to the largest weight.
        int given = 0;
        size_t largest = a.weight.size();
        for (size_t k = 0; k < merged.size(); ++k) {
            const int v = static_cast<int>(std::lround(merged[k] / sum * kWeightOne));
            if (a.weight.size() == largest || merged[k] > merged[largest - a.offset[i]])
                largest = a.weight.size();
            a.weight.push_back(static_cast<uint32_t>(v));
            given += v;
        }
        a.weight[largest] = static_cast<uint32_t>(static_cast<int>(a.weight[largest]) + int(kWeightOne) - given);
    }
    return a;
}

// The `count` pixel words from `src` on weighed by `weight` (summing to
// kWeightOne), rounded: two channels a product, in 16-bit lanes that
// cannot overflow.
inline uint32_t weigh(const uint32_t *src, int count, const uint32_t *weight)
{
    uint32_t ag = 0x00800080, rb = 0x00800080;
    for (int k = 0; k < count; ++k) {
        const uint32_t p = src[k];
        ag += ((p >> 8) & 0x00FF00FF) * weight[k];
        rb += (p & 0x00FF00FF) * weight[k];
    }
    return (ag & 0xFF00FF00) | ((rb >> 8) & 0x00FF00FF);
}

// `pixels` (`width` x `height`) averaged over blocks of 2^`shift` pixels a
// side into `out` (`width` and `height` become its size); the blocks at the
// right and bottom edges average the pixels they hold.
void halve(const uint32_t *pixels, int &width, int &height, int shift, PixelWords &out)
{
    const int n = 1 << shift;
    const int w = (width + n - 1) >> shift, h = (height + n - 1) >> shift;
    out.resize(static_cast<size_t>(w) * h);
    // Sums of up to 64 x 64 channel values fit 32 bits.
    std::vector<uint32_t> sums(static_cast<size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const int rows = std::min(n, height - y * n);
        for (int r = 0; r < rows; ++r) {
            const uint32_t *src = pixels + static_cast<size_t>(y * n + r) * width;
            for (int x = 0; x < width; ++x) {
                const uint32_t p = src[x];
                uint32_t *t = &sums[static_cast<size_t>(x >> shift) * 4];
                t[0] += p >> 24;
                t[1] += (p >> 16) & 0xFF;
                t[2] += (p >> 8) & 0xFF;
                t[3] += p & 0xFF;
            }
        }
        uint32_t *dst = &out[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            const uint32_t count = static_cast<uint32_t>(rows * std::min(n, width - x * n));
            const uint32_t *t = &sums[static_cast<size_t>(x) * 4];
            uint32_t v[4];
            for (int ch = 0; ch < 4; ++ch)
                v[ch] = (t[ch] + count / 2) / count;
            dst[x] = v[0] << 24 | v[1] << 16 | v[2] << 8 | v[3];
        }
    }
    width = w;
    height = h;
}

}  // namespace

PixelWords shrink_pixels(const uint32_t *pixels, int width, int height, int to_width, int to_height)
{
    PixelWords out;
    if (width <= 0 || height <= 0 || to_width <= 0 || to_height <= 0 || to_width > width || to_height > height)
        return out;
    // Much larger than the result, the image is first averaged over blocks
    // of 2, 4 ... 64 pixels while it stays larger by two pixels and more
    // each way, as the reference reader reduces its images (and far
    // cheaper than the bell over all of them).
    int shift = 0;
    while (shift < 6 && (width >> (shift + 1)) >= to_width + 2 && (height >> (shift + 1)) >= to_height + 2)
        ++shift;
    PixelWords halved;
    if (shift > 0) {
        halve(pixels, width, height, shift, halved);
        pixels = halved.data();
    }
    const AxisWeights ax = axis_weights(width, to_width), ay = axis_weights(height, to_height);
    // Each new row: the old rows it covers weighed into one row of the old
    // width (whole rows at a time, which the compiler vectorises), then its
    // columns.  The weights are not negative and rounding keeps order, so
    // no channel comes out above its alpha (premultiplied).
    out.resize(static_cast<size_t>(to_width) * to_height);
    const size_t w = static_cast<size_t>(width);
    std::vector<uint32_t> ag(w), rb(w), row(w);
    for (int y = 0; y < to_height; ++y) {
        const uint32_t *weight = &ay.weight[static_cast<size_t>(ay.offset[y])];
        const uint32_t *src = pixels + static_cast<size_t>(ay.first[y]) * w;
        for (size_t x = 0; x < w; ++x) {
            ag[x] = ((src[x] >> 8) & 0x00FF00FF) * weight[0] + 0x00800080;
            rb[x] = (src[x] & 0x00FF00FF) * weight[0] + 0x00800080;
        }
        for (int k = 1; k < ay.count[y]; ++k) {
            const uint32_t wk = weight[k];
            src += w;
            for (size_t x = 0; x < w; ++x) {
                ag[x] += ((src[x] >> 8) & 0x00FF00FF) * wk;
                rb[x] += (src[x] & 0x00FF00FF) * wk;
            }
        }
        for (size_t x = 0; x < w; ++x)
            row[x] = (ag[x] & 0xFF00FF00) | ((rb[x] >> 8) & 0x00FF00FF);
        uint32_t *dst = &out[static_cast<size_t>(y) * to_width];
        for (int x = 0; x < to_width; ++x)
            dst[x] = weigh(&row[static_cast<size_t>(ax.first[x])], ax.count[x],
                           &ax.weight[static_cast<size_t>(ax.offset[x])]);
    }
    return out;
}
}  // namespace rendak
