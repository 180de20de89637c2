// The 24-bit BMP encoder, byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/bmp_writer.h"
#include "rendak_test_util.h"

namespace {

TEST(BmpWriter, RowsBottomUpPaddedWithZeros)
{
    rendak_test::TempDir dir;
    // Widths around the four and sixteen pixels packed at once, and one
    // image of more rows than one block of output takes.
    for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 35, 100}) {
        const int height = width == 100 ? 1000 : 3;
        // cairo RGB24 pixels: 0x00RRGGBB in native order, rows `stride` apart.
        const int stride = width * 4 + 8;
        std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height, 0xEE);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t v = (0xA0u + (y & 0x3F)) << 16 | (0x10u + (x & 0x7F)) << 8 | ((0x50u + x + y) & 0xFF);
                std::memcpy(&pixels[static_cast<size_t>(y) * stride + x * 4], &v, 4);
            }
        const std::string path = dir.file("w" + std::to_string(width) + ".bmp");
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(rendak::write_bmp24(f, pixels.data(), width, height, stride, 96, 300));
        std::fclose(f);
        const std::string bmp = rendak_test::read_file(path);
        const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
        ASSERT_EQ(bmp.size(), 54 + row * height) << width;
        for (int y = 0; y < height; ++y) {
            const size_t at = 54 + row * static_cast<size_t>(height - 1 - y);  // bottom-up
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(static_cast<unsigned char>(bmp[at + x * 3 + 0]), (0x50 + x + y) & 0xFF)
                    << width << "," << x << "," << y;
                ASSERT_EQ(static_cast<unsigned char>(bmp[at + x * 3 + 1]), 0x10 + (x & 0x7F)) << width;
                ASSERT_EQ(static_cast<unsigned char>(bmp[at + x * 3 + 2]), 0xA0 + (y & 0x3F)) << width;
            }
            for (size_t pad = static_cast<size_t>(width) * 3; pad < row; ++pad)
                ASSERT_EQ(bmp[at + pad], '\0') << "padding, width " << width;
        }
        EXPECT_EQ(static_cast<unsigned char>(bmp[38]) | static_cast<unsigned char>(bmp[39]) << 8, 3780);  // 96 dpi
        EXPECT_EQ(static_cast<unsigned char>(bmp[42]) | static_cast<unsigned char>(bmp[43]) << 8, 11811);  // 300 dpi
        // The same image written a band at a time, from the bottom band up
        // (bands of 300 rows and the rest, and of one row).
        for (int band : {300, 1}) {
            const std::string banded = dir.file("b" + std::to_string(width) + ".bmp");
            f = std::fopen(banded.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_TRUE(rendak::write_bmp24_header(f, width, height, 96, 300));
            for (int bottom = height; bottom > 0; bottom -= band) {
                const int top = std::max(0, bottom - band);
                ASSERT_TRUE(rendak::write_bmp24_rows(f, pixels.data() + static_cast<size_t>(top) * stride, width,
                                                     bottom - top, stride));
            }
            std::fclose(f);
            EXPECT_TRUE(rendak_test::read_file(banded) == bmp) << width << ", bands of " << band;
        }
    }
}

TEST(BmpWriter, RefusesEmptyImages)
{
    rendak_test::TempDir dir;
    FILE *f = std::fopen(dir.file("e.bmp").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    unsigned char px[4] = {};
    EXPECT_FALSE(rendak::write_bmp24(f, px, 0, 1, 4, 72, 72));
    EXPECT_FALSE(rendak::write_bmp24(f, px, 1, 0, 4, 72, 72));
    std::fclose(f);
}

}  // namespace
