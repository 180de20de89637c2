// Paths and glyph runs past their limits (xps/document_limits.h): refused
// while they are read, before their memory is taken, so that files of a
// few hundred KB that spell tens of millions of segments fail the page with
// a message saying why, within a small memory limit, on both devices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rendak_test_util.h"
#include "xps/document_limits.h"
#include "xps/path_data.h"

namespace {

using rendak_test::TempDir;

const std::string kTooLongPath = "a path of more than 4000000 segments, the most read";

TEST(LargeGeometry, PathsAndRunsPastTheLimitFailThePageWithinLittleMemory)
{
    const struct {
        const char *kind;
        std::string message;
    } cases[] = {
        {"longdata", kTooLongPath},     {"longmoves", kTooLongPath},
        {"longclosed", kTooLongPath},   {"longarcs", kTooLongPath},
        {"longpolyline", kTooLongPath}, {"longbezier", kTooLongPath},
        {"longfigures", kTooLongPath},  {"longglyphs", "a glyph run of more than 1000000 glyphs, the most read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        const std::string xps = dir.file("in.xps");
        RENDAK_MAKE_FIXTURE(c.kind, xps);
        // Read whole, the path took 1.7 GB and the call ran out of memory.
        ::setenv("RENDAK_MEMORY_LIMIT_MB", "400", 1);
        const int pdf = rendak_test::convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + dir.file("out.pdf"), xps});
        const auto bitmaps = rendak_test::run_command(
            {RENDAK_TOOL_PATH, "-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("p%03d.bmp"), xps});
        ::unsetenv("RENDAK_MEMORY_LIMIT_MB");
        EXPECT_EQ(pdf, 3);
        EXPECT_EQ(bitmaps.status, 1);
        EXPECT_NE(bitmaps.err.find("page 1: " + c.message), std::string::npos) << bitmaps.err;
        EXPECT_EQ(dir.list(), std::vector<std::string> {"in.xps"});
    }
}

// Path data counted (not kept) against the limit: a path of exactly as many
// operations as it allows reads, one more does not, however it is spelled.
TEST(LargeGeometry, TheLimitCountsEveryOperationAPathMakes)
{
    const size_t limit = rendak::kMaxPathOps;
    ASSERT_EQ(limit % 4, 0u);
    const struct {
        const char *what;
        std::string segment;  // repeated after "M 0,0", making `ops` operations each
        size_t ops;
    } cases[] = {
        {"lines", "L 1,1 ", 1},          {"implicit lines", "1,1 ", 1},
        {"moves", "M 1,1 ", 1},          {"closed figures", "h 1 z ", 3},  // a move, the line and its close
        {"arcs", "a 5,5 0 1 1 0,1 ", 4}, {"quadratic curves", "Q 1,1 2,2 ", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t count = (limit - 1) / c.ops;  // with the first move: at most the limit
        std::string data = "M 0,0 ";
        data.reserve(data.size() + (count + 1) * c.segment.size());
        for (size_t i = 0; i < count; ++i)
            data += c.segment;
        rendak::Geometry within = rendak::Geometry::counter();
        std::string error;
        EXPECT_TRUE(rendak::parse_abbreviated(data, within, error)) << error;
        EXPECT_LE(within.ops(), limit);
        EXPECT_GT(within.ops() + c.ops, limit);
        data += c.segment;
        rendak::Geometry past = rendak::Geometry::counter();
        EXPECT_FALSE(rendak::parse_abbreviated(data, past, error));
        EXPECT_EQ(error, kTooLongPath);
    }
}

}  // namespace
