// Numbers of transforms and path data: a number that is not finite, however
// spelled, is refused with a message saying so, as is one too large for a
// double; finite numbers in every accepted spelling read.
#include <gtest/gtest.h>

#include <string>

#include "xps_geometry.h"

namespace {

TEST(GeometryNumbers, MatricesWithNumbersNotFiniteAreRefused)
{
    for (const char *text : {"1,0,0,1,49.5,Infinity", "-Infinity,0,0,1,0,0", "1 0 0 1 0 -INF", "1,0,0,1,+INF,0",
                             "1,0,0,1,NaN,0", "1e999,0,0,1,0,0", "1,0,0,1,0,-1e400"}) {
        rendak::Matrix m;
        std::string why;
        EXPECT_FALSE(rendak::parse_matrix(text, m, &why)) << text;
        EXPECT_NE(why.find("not finite"), std::string::npos) << text << ": " << why;
    }
    rendak::Matrix m;
    std::string why;
    EXPECT_FALSE(rendak::parse_matrix("1,0,0,1,0", m, &why));
    EXPECT_EQ(why, "not six numbers");
    ASSERT_TRUE(rendak::parse_matrix(" 1.5,0,0,-2e2 , .5,+3E-1 ", m, &why)) << why;
    EXPECT_EQ(m.a, 1.5);
    EXPECT_EQ(m.d, -200);
    EXPECT_EQ(m.e, 0.5);
    EXPECT_DOUBLE_EQ(m.f, 0.3);
}

TEST(GeometryNumbers, PathDataWithNumbersNotFiniteIsRefused)
{
    for (const char *data : {"M 0,0 L Infinity,4", "M 0,0 L 4,-Infinity", "M NaN,0 L 4,4", "M 0,0 L 4,INF",
                             "M 0,0 L 1e400,4", "F1 M 0,0 C 1,1 2,2 3,1e999", "M 0,0 Infinity"}) {
        rendak::Geometry g;
        std::string error;
        EXPECT_FALSE(rendak::parse_abbreviated(data, g, error)) << data;
        EXPECT_NE(error.find("not finite"), std::string::npos) << data << ": " << error;
    }
    rendak::Geometry g;
    std::string error;
    EXPECT_TRUE(rendak::parse_abbreviated("M 0,0 L 1e300,4 -1E-5,.5 Z", g, error)) << error;
    EXPECT_FALSE(rendak::parse_abbreviated("M 0,0 X 4,4", g, error));
    EXPECT_EQ(error, "unknown path command X");
}

}  // namespace
