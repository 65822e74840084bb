#include "platform/ProcessHardening.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/prctl.h>

namespace daloro {
namespace {

// The program's first step in main: from then on the process writes no core file and lets no other
// process of the user read its memory. Checked in a process of its own, so that the tests stay
// dumpable.
TEST(ProcessHardeningTest, AProcessThatForbidsCoreDumpsIsUndumpable)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool dumpableBefore = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
            const bool forbidden = forbidCoreDumps();
            std::_Exit(dumpableBefore && forbidden && prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1) << "the tests themselves stay dumpable";
}

} // namespace
} // namespace daloro
