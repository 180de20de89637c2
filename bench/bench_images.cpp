// Embedding large images: a 2000 x 2000 RGB picture as a PNG whose
// compressed data are copied, the same picture as an interlaced PNG that
// must be decoded and compressed again, and as a JPEG copied from its
// start-of-image marker.  One image per page, one page per document written
// to /dev/null: pages per second and bytes read per second.

#include <benchmark/benchmark.h>

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pdfw.h"

namespace {

constexpr int kSide = 2000;

// A photograph-like picture: smooth gradients with some grain.
std::vector<unsigned char> picture()
{
    std::vector<unsigned char> rgb(static_cast<size_t>(kSide) * kSide * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1103515245u + 12345u;
            int grain = static_cast<int>((seed >> 16) & 15) - 8;
            unsigned char *p = &rgb[(static_cast<size_t>(y) * kSide + x) * 3];
            auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp(x * 255 / kSide + grain);
            p[1] = clamp(y * 255 / kSide + grain);
            p[2] = clamp(((x + y) * 255 / (2 * kSide)) ^ ((x / 50 + y / 50) & 1 ? 0x30 : 0));
        }
    return rgb;
}

bool write_png(const std::string &path, const std::vector<unsigned char> &rgb, bool interlaced)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(kSide);
    for (int y = 0; y < kSide; ++y)
        rows[y] = const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * kSide * 3]);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

struct Files {
    std::string dir, png, interlaced, jpeg;
    bool ok = false, have_jpeg = false;
    Files()
    {
        char pattern[] = "/tmp/bench-images-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        png = dir + "/picture.png";
        interlaced = dir + "/interlaced.png";
        jpeg = dir + "/picture.jpg";
        std::vector<unsigned char> rgb = picture();
        ok = write_png(png, rgb, false) && write_png(interlaced, rgb, true);
        // No JPEG encoder is linked here: Pillow makes the JPEG when it is at hand.
        std::string command = "/usr/bin/python3 -c \"from PIL import Image; Image.open('" + png + "').save('" + jpeg +
            "', quality=90)\" 2>/dev/null";
        have_jpeg = ok && system(command.c_str()) == 0;
    }
    ~Files()
    {
        for (const std::string &f : {png, interlaced, jpeg})
            if (!f.empty())
                unlink(f.c_str());
        if (!dir.empty())
            rmdir(dir.c_str());
    }
};

Files &files()
{
    static Files f;
    return f;
}

int64_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

void embed(benchmark::State &state, const std::string &path, const char *type)
{
    if (!files().ok || path.empty() || file_size(path) == 0) {
        state.SkipWithError("image file not made");
        return;
    }
    for (auto _ : state) {
        pdfw_context *ctx = pdfw_create();
        if (pdfw_open_file(ctx, "/dev/null") != 1) {
            state.SkipWithError("cannot write /dev/null");
            pdfw_delete(ctx);
            return;
        }
        pdfw_begin_page(ctx, kSide * 0.36f, kSide * 0.36f, 0);
        int image = pdfw_open_image_file(ctx, type, path.c_str(), "", 0);
        if (image < 0) {
            state.SkipWithError("image not opened");
            pdfw_delete(ctx);
            return;
        }
        pdfw_place_image(ctx, image, 0, 0, 0.36f);
        pdfw_close_image(ctx, image);
        pdfw_end_page(ctx);
        pdfw_close_document(ctx);
        pdfw_delete(ctx);
    }
    state.SetItemsProcessed(state.iterations());  // pages
    state.SetBytesProcessed(state.iterations() * file_size(path));
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EmbedPngCopied(benchmark::State &state) { embed(state, files().png, "png"); }
void BM_EmbedPngDecoded(benchmark::State &state) { embed(state, files().interlaced, "png"); }
void BM_EmbedJpeg(benchmark::State &state)
{
    if (!files().have_jpeg) {
        state.SkipWithError("no JPEG (Pillow missing)");
        return;
    }
    embed(state, files().jpeg, "jpeg");
}

BENCHMARK(BM_EmbedPngCopied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbedPngDecoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbedJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
