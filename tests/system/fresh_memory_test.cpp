// Fresh memory for pixels: every block comes zeroed, whether the system
// maps it anew, the heap gives it, or it is a block given back and kept;
// vectors on it keep their values as they grow and start from zeros.
#include "platform/system/fresh_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace sys = platform::system;

namespace {

bool all_zero(const void *p, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

// Sizes on both sides of the heap's share, of whole huge pages, of a last
// huge page three quarters used (mapped whole) and of the blocks kept for
// reuse.
const size_t kSizes[] = {1,
                         4095,
                         sys::kFreshBlockBytes - 1,
                         sys::kFreshBlockBytes,
                         (size_t(3) << 19) - 4097,
                         (size_t(3) << 19) + 5,
                         size_t(2) << 20,
                         (size_t(2) << 20) + 1,
                         (size_t(7) << 19) - 4097,
                         (size_t(7) << 19) + 1,
                         (size_t(9) << 20) + 4099,
                         size_t(20) << 20};

TEST(FreshMemory, BlocksComeZeroedAgainAfterUse)
{
    for (int round = 0; round < 3; ++round) {
        std::vector<std::pair<void *, size_t>> held;
        for (size_t n : kSizes) {
            void *p = sys::take_fresh_memory(n);
            ASSERT_NE(p, nullptr) << n;
            ASSERT_TRUE(all_zero(p, n)) << n << " bytes, round " << round;
            std::memset(p, 0xA5, n);
            held.emplace_back(p, n);
        }
        // Given back in another order than taken, then taken again.
        std::reverse(held.begin(), held.end());
        for (auto &b : held)
            sys::give_fresh_memory(b.first, b.second);
    }
    // One size over and over: the block given back is the next one taken.
    for (int i = 0; i < 20; ++i) {
        const size_t n = (size_t(5) << 20) + 17;
        unsigned char *p = static_cast<unsigned char *>(sys::take_fresh_memory(n));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(all_zero(p, n)) << "take " << i;
        p[0] = p[n / 2] = p[n - 1] = 1;
        sys::give_fresh_memory(p, n);
    }
    sys::give_fresh_memory(nullptr, 100);
}

TEST(FreshMemory, PixelWordsGrowFromZerosAndKeepTheirValues)
{
    sys::PixelWords v;
    v.resize(1000);
    EXPECT_TRUE(all_zero(v.data(), v.size() * 4));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint32_t>(i * 2654435761u);
    // Past the heap's share and past a huge page: moved into larger blocks.
    for (size_t n : {size_t(300000), size_t(1) << 20, size_t(3) << 20}) {
        v.resize(n);
        for (size_t i = 0; i < 1000; ++i)
            ASSERT_EQ(v[i], static_cast<uint32_t>(i * 2654435761u)) << n;
        EXPECT_TRUE(all_zero(v.data() + 1000, (n - 1000) * 4)) << n;
        std::fill(v.begin() + 1000, v.end(), 7u);
        v.resize(1000);
    }
    sys::PixelWords copy = v, moved = std::move(v);
    EXPECT_EQ(copy, moved);
    sys::PixelWords ones(size_t(2) << 20, 1u);
    EXPECT_EQ(std::count(ones.begin(), ones.end(), 1u), static_cast<std::ptrdiff_t>(ones.size()));
}

}  // namespace
