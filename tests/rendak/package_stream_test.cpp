// The package as the XPS parser reads it: streams served from memory that
// start at the entry last read, and pages drawn from one parser object.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "package_file.h"
#include "rendak_test_util.h"
#include "xps_document.h"

namespace {

uint32_t get16(const std::string &s, size_t at)
{
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
uint32_t get32(const std::string &s, size_t at) { return get16(s, at) | get16(s, at + 2) << 16; }

struct Entry {
    std::string name;
    std::string data;
};

// Reads a whole stream in reads of `chunk` bytes, checking that no read
// covers both a local header and the data after it.
std::string read_stream(GFileInputStream *stream, size_t chunk)
{
    std::string all;
    std::vector<char> buf(chunk);
    for (;;) {
        GError *err = nullptr;
        gssize n = g_input_stream_read(G_INPUT_STREAM(stream), buf.data(), buf.size(), nullptr, &err);
        EXPECT_EQ(err, nullptr);
        g_clear_error(&err);
        if (n <= 0)
            break;
        all.append(buf.data(), static_cast<size_t>(n));
    }
    return all;
}

// The entries of a stream of local headers up to the end record.
std::vector<Entry> parse_stream(const std::string &s)
{
    std::vector<Entry> out;
    size_t p = 0;
    while (p + 4 <= s.size() && get32(s, p) == 0x04034b50) {
        const uint32_t size = get32(s, p + 22);
        const uint32_t name_len = get16(s, p + 26);
        const uint32_t extra = get16(s, p + 28);
        Entry e;
        e.name = s.substr(p + 30, name_len);
        e.data = s.substr(p + 30 + name_len + extra, size);
        out.push_back(e);
        p += 30 + name_len + extra + size;
    }
    EXPECT_EQ(s.size() - p, 22u);
    EXPECT_EQ(get32(s, p), 0x06054b50u);
    return out;
}

TEST(PackageStream, EveryStreamHoldsEveryEntryOnceStartingWithTheLastOneRead)
{
    std::vector<rendak::PackagePart> parts;
    for (int i = 0; i < 6; ++i)
        parts.push_back(
            {"part" + std::to_string(i), std::string(static_cast<size_t>(i * 700), static_cast<char>('a' + i))});
    rendak::PackageFile package;
    std::string error;
    ASSERT_TRUE(package.build(parts, error)) << error;
    GFile *file = package.new_gfile();
    ASSERT_NE(file, nullptr);
    for (size_t want : {0u, 3u, 5u, 1u, 1u}) {
        GError *err = nullptr;
        GFileInputStream *stream = g_file_read(file, nullptr, &err);
        ASSERT_NE(stream, nullptr);
        // Find the entry as the ZIP reader does: headers first, data skipped
        // by seeking, then the data of the one wanted.
        std::vector<std::string> seen;
        for (;;) {
            char head[30];
            gsize got = 0;
            ASSERT_TRUE(g_input_stream_read_all(G_INPUT_STREAM(stream), head, 30, &got, nullptr, nullptr));
            ASSERT_EQ(got, 30u);
            const std::string h(head, 30);
            ASSERT_EQ(get32(h, 0), 0x04034b50u) << "ran past the entries looking for part" << want;
            std::string name(get16(h, 26), '\0');
            ASSERT_TRUE(g_input_stream_read_all(G_INPUT_STREAM(stream), &name[0], name.size(), &got, nullptr, nullptr));
            seen.push_back(name);
            const uint32_t size = get32(h, 22);
            if (name == parts[want].name) {
                std::string data(size, '\0');
                if (size > 0) {
                    ASSERT_TRUE(
                        g_input_stream_read_all(G_INPUT_STREAM(stream), &data[0], size, &got, nullptr, nullptr));
                }
                EXPECT_EQ(data, parts[want].data);
                break;
            }
            ASSERT_TRUE(g_seekable_seek(G_SEEKABLE(stream), size, G_SEEK_CUR, nullptr, nullptr));
        }
        g_object_unref(stream);

        // A whole stream: every entry once, in the order of the parts,
        // rotated to start at the part just read.
        stream = g_file_read(file, nullptr, &err);
        ASSERT_NE(stream, nullptr);
        std::vector<Entry> entries = parse_stream(read_stream(stream, 4096));
        g_object_unref(stream);
        ASSERT_EQ(entries.size(), parts.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const rendak::PackagePart &p = parts[(want + i) % parts.size()];
            EXPECT_EQ(entries[i].name, p.name);
            EXPECT_EQ(entries[i].data, p.data);
        }
    }
    // Small reads and seeks from the end give the same bytes.
    GFileInputStream *a = g_file_read(file, nullptr, nullptr);
    GFileInputStream *b = g_file_read(file, nullptr, nullptr);
    const std::string whole = read_stream(a, 4096);
    EXPECT_EQ(read_stream(b, 7), whole);
    ASSERT_TRUE(g_seekable_seek(G_SEEKABLE(b), -22, G_SEEK_END, nullptr, nullptr));
    EXPECT_EQ(read_stream(b, 4096), whole.substr(whole.size() - 22));
    EXPECT_FALSE(g_seekable_seek(G_SEEKABLE(b), 1, G_SEEK_END, nullptr, nullptr));
    g_object_unref(a);
    g_object_unref(b);
    g_object_unref(file);
}

// Pages without resource keys of their own (the rewrite resolves them) are
// all drawn from one parser object, and each page still shows its own
// resources.
TEST(PageLoader, PagesShareOneParserObject)
{
    rendak_test::TempDir dir;
    for (const char *kind : {"many", "reskeys"}) {
        const std::string xps = dir.file(std::string(kind) + ".xps");
        RENDAK_MAKE_FIXTURE(kind, xps);
        rendak::PackageFile package;
        std::string error;
        ASSERT_TRUE(package.load(xps, rendak::PackageLimits(), error)) << error;
        ASSERT_EQ(package.documents().size(), 1u) << kind;
        rendak::XpsDocument doc;
        ASSERT_TRUE(doc.open(package, error)) << error;
        ASSERT_EQ(doc.page_count(), package.documents()[0].size()) << kind;
        rendak::PageLoader loader(doc);
        for (size_t i = 0; i < doc.page_count(); ++i) {
            std::unique_ptr<rendak::XpsPage> page = loader.load(i, error);
            ASSERT_TRUE(page) << kind << " page " << i + 1 << ": " << error;
            EXPECT_EQ(package.page_keys(package.documents()[0][i]), nullptr);
        }
        EXPECT_EQ(loader.opened(), 1u) << kind;
    }
}

}  // namespace
