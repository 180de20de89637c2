// PDF name bodies, the resource configuration and the resource file, and
// encoding files.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "pdfw_internal.h"
#include "pdfw_metrics.h"

namespace {

struct Collector {
    std::string bytes;
};

size_t collect(pdfw_context *ctx, const void *data, size_t count)
{
    Collector *c = static_cast<Collector *>(pdfw_get_opaque(ctx));
    c->bytes.append(static_cast<const char *>(data), count);
    return count;
}

// The name body pdfw_write_name writes for the given bytes.
std::string name_of(const std::string &bytes)
{
    Collector c;
    pdfw_context *ctx = pdfw_create_with_callbacks(nullptr, nullptr, nullptr, nullptr, &c);
    pdfw_reset_output(ctx);
    pdfw_set_io_callbacks(ctx, collect, nullptr, nullptr, nullptr);
    pdfw_write_name(ctx, bytes.data(), bytes.size());
    pdfw_flush(ctx);
    pdfw_delete(ctx);
    return c.bytes;
}

} // namespace

// ---- Names ---------------------------------------------------------------------

TEST(NameWriter, EscapesDelimitersHashAndBytesOutsidePrintableRange)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"Times-Roman", "Times-Roman"},
        {"A B/C", "A#20B#2FC"},
        {"()<>[]{}/%#", "#28#29#3C#3E#5B#5D#7B#7D#2F#25#23"},
        {std::string("\x00\x01\x1f\x20", 4), "#00#01#1F#20"},
        {"!~", "!~"},  // 33 and 126 stay
        {"\x7f\x80\xfe\xff", "#7F#80#FE#FF"},
        {"Caf\xe9 Bold", "Caf#E9#20Bold"},
        {"a#b", "a#23b"},
        {"x\ty\nz", "x#09y#0Az"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(name_of(c.in), c.out) << "input " << c.in;
}

TEST(NameWriter, EveryByteRoundTripsThroughTheEscapes)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::string body = name_of(all + all + all);  // longer than the writer's chunk
    std::string decoded;
    for (size_t i = 0; i < body.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        ASSERT_GE(c, 33);
        ASSERT_LE(c, 126);
        ASSERT_EQ(strchr("()<>[]{}/%", c), nullptr) << "unescaped delimiter at " << i;
        if (c == '#') {
            ASSERT_LE(i + 2, body.size() - 1);
            decoded += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            EXPECT_EQ(body.substr(i + 1, 2), [&] {
                std::string h = body.substr(i + 1, 2);
                for (char &ch : h)
                    ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
                return h;
            }());
            i += 2;
        } else {
            decoded += static_cast<char>(c);
        }
    }
    EXPECT_EQ(decoded, all + all + all);
}

TEST(NameWriter, NullContextOrBytesWriteNothing)
{
    pdfw_write_name(nullptr, "A", 1);
    EXPECT_EQ(name_of(""), "");
    Collector c;
    pdfw_context *ctx = pdfw_create_with_callbacks(nullptr, nullptr, nullptr, nullptr, &c);
    pdfw_reset_output(ctx);
    pdfw_set_io_callbacks(ctx, collect, nullptr, nullptr, nullptr);
    pdfw_write_name(ctx, nullptr, 5);
    pdfw_flush(ctx);
    pdfw_delete(ctx);
    EXPECT_EQ(c.bytes, "");
}
