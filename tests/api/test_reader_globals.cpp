// The shared Poppler configuration object follows its reference count.
#include <gtest/gtest.h>

#include <GlobalParams.h>

#include "reader/reader_globals.h"

using namespace vexil;

TEST(ReaderGlobals, FirstAcquireCreatesLastReleaseDeletes)
{
    ASSERT_EQ(vexil_reader_documents_open(), 0);
    ASSERT_FALSE(globalParams);
    EXPECT_EQ(vexil_reader_acquire_globals(), 1);
    ASSERT_TRUE(globalParams);
    GlobalParams *first = globalParams.get();
    EXPECT_EQ(vexil_reader_acquire_globals(), 2);
    EXPECT_EQ(globalParams.get(), first);
    EXPECT_EQ(vexil_reader_documents_open(), 2);
    EXPECT_EQ(vexil_reader_release_globals(), 1);
    EXPECT_TRUE(globalParams);
    EXPECT_EQ(vexil_reader_release_globals(), 0);
    EXPECT_FALSE(globalParams);
    // An unmatched release leaves the count at zero.
    EXPECT_EQ(vexil_reader_release_globals(), 0);
    EXPECT_EQ(vexil_reader_documents_open(), 0);
}
