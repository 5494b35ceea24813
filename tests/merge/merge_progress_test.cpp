#include "merge/merge_progress.h"

#include <gtest/gtest.h>

using namespace tavrin::merge;

TEST(MergeProgress, PercentTextIsCutAfterTwoDecimals)
{
    const struct {
        std::size_t index;
        std::size_t count;
        const char *text;
    } cases[] = {
        {0, 3, "33.33%"},      {1, 3, "66.66%"},     {0, 8, "12.5%"},     {0, 2, "50%"},
        {2, 3, "100%"},        {0, 1000, "0.10%"},   {0, 1, "100%"},      {9, 10, "100%"},
        {6, 7, "100%"},        {28, 10000, "0.28%"},  {0, 7, "14.28%"},    {99, 1000, "10%"},
        {0, 1000000, "0.00%"}, {999999, 1000000, "100%"}, {1234, 100000, "1.23%"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mergeProgressText(c.index, c.count), c.text) << c.index + 1 << " of " << c.count;
    EXPECT_EQ(mergeProgressText(0, 0), "");
}

TEST(MergeProgress, ReportsEveryStepAndTheLastRecord)
{
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < 23; ++i)
        if (progressDue(i, 23, kLineProgressStep))
            due.push_back(i);
    EXPECT_EQ(due, (std::vector<std::size_t>{0, 10, 20, 22}));
    due.clear();
    for (std::size_t i = 0; i < 101; ++i)
        if (progressDue(i, 101, kDatabaseProgressStep))
            due.push_back(i);
    EXPECT_EQ(due, (std::vector<std::size_t>{0, 50, 100}));
}
