// The shared Poppler configuration object follows its reference count.
#include <gtest/gtest.h>

#include <GlobalParams.h>

#include "reader/reader_globals.h"

using namespace vexil;

TEST(ReaderGlobals, FirstAcquireCreatesLastReleaseDeletes)
{
    ASSERT_EQ(readerGlobalsHeld(), 0);
    ASSERT_FALSE(globalParams);
    EXPECT_EQ(acquireReaderGlobals(), 1);
    ASSERT_TRUE(globalParams);
    GlobalParams *first = globalParams.get();
    EXPECT_EQ(acquireReaderGlobals(), 2);
    EXPECT_EQ(globalParams.get(), first);
    EXPECT_EQ(readerGlobalsHeld(), 2);
    EXPECT_EQ(releaseReaderGlobals(), 1);
    EXPECT_TRUE(globalParams);
    EXPECT_EQ(releaseReaderGlobals(), 0);
    EXPECT_FALSE(globalParams);
    // An unmatched release leaves the count at zero.
    EXPECT_EQ(releaseReaderGlobals(), 0);
    EXPECT_EQ(readerGlobalsHeld(), 0);
}
