// Profiler counters as a reader sees them: a recorder started before its counter is published
// reads it from its first publication on; a stopped or released one reads 0.
#include <gtest/gtest.h>

#include "engine/profiler.h"

namespace {

using engine::ProfilerCategory;
using engine::ProfilerCounters;
using engine::ProfilerRecorder;

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override { ProfilerCounters::ResetForTesting(); }
    void TearDown() override { ProfilerCounters::ResetForTesting(); }
};

TEST_F(ProfilerTest, ARecorderStartedBeforeItsCounterReadsItOncePublished) {
    ProfilerRecorder early = ProfilerRecorder::StartNew(ProfilerCategory::Render, "Draw Calls Count");
    EXPECT_FALSE(early.IsRunning());
    EXPECT_EQ(early.LastValue(), 0);
    ProfilerCounters::Publish(ProfilerCategory::Render, "Draw Calls Count", 12);
    EXPECT_TRUE(early.IsRunning());
    EXPECT_EQ(early.LastValue(), 12);
    ProfilerCounters::Publish(ProfilerCategory::Render, "Draw Calls Count", 13);
    EXPECT_EQ(early.LastValue(), 13);
    // Another counter made later leaves it reading its own; one of another category is another.
    ProfilerCounters::Publish(ProfilerCategory::Memory, "Draw Calls Count", 99);
    EXPECT_EQ(early.LastValue(), 13);

    // Forgotten counters and a new publication: read again.
    ProfilerCounters::ResetForTesting();
    EXPECT_EQ(early.LastValue(), 0);
    ProfilerCounters::Publish(ProfilerCategory::Render, "Draw Calls Count", 5);
    EXPECT_EQ(early.LastValue(), 5);
}

TEST_F(ProfilerTest, StoppedOrReleasedRecordersReadZero) {
    ProfilerCounters::Publish(ProfilerCategory::Internal, "PlayerLoop", 1000);
    ProfilerRecorder r = ProfilerRecorder::StartNew(ProfilerCategory::Internal, "PlayerLoop");
    EXPECT_EQ(r.LastValue(), 1000);
    r.Stop();
    EXPECT_FALSE(r.IsRunning());
    EXPECT_EQ(r.LastValue(), 0);
    r.Start();
    EXPECT_EQ(r.LastValue(), 1000);
    r.Dispose();
    EXPECT_FALSE(r.IsRunning());
    EXPECT_EQ(r.LastValue(), 0);
    r.Start();   // a released recorder names no counter
    EXPECT_EQ(r.LastValue(), 0);
}

}  // namespace
