// The stand-in's result codes, constants and vector type layouts are the
// toolkit's: compared one by one with the toolkit's headers where they exist.
#include <gtest/gtest.h>

#include "toolkit_values.h"

TEST(StandinToolkit, ConstantsAndLayoutsMatchTheToolkit) {
    const ToolkitValues theirs = toolkit_values();
    if (theirs.empty()) GTEST_SKIP() << "the CUDA toolkit's headers are not installed";
    const ToolkitValues ours = standin_values();
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(theirs[i].second, ours[i].second) << ours[i].first;
}
