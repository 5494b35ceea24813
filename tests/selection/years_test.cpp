#include "selection/years.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tavrin;

// A file may ask for a hundred million items (100 intervals of a hundred
// thousand single years each, or an endless count); the list takes a bounded
// number, says that it cut, and the reading stays quick.
TEST(Years, AFileAskingForTooManyItemsIsCut)
{
    test::TempDir dir;
    std::string text = "[Count]\r\nIntervalCount=100\r\n";
    for (int i = 1; i <= 100; ++i)
        text += "[Interval" + std::to_string(i) + "]\r\nIntervalType=3\r\nBYear=1\r\nEYear=100000\r\n";
    test::writeBytes(dir / "years.ini", text);
    const auto records = loadYearsFile(dir / "years.ini");
    ASSERT_TRUE(records);
    const IntervalItems list = intervalItems(*records);
    EXPECT_EQ(list.items.size(), kMaxIntervalItems);
    EXPECT_TRUE(list.cut);
    EXPECT_EQ(list.items.back().caption, QStringLiteral("选择2000年所有图书"));

    test::writeBytes(dir / "years.ini", "[Count]\r\nIntervalCount=2000000000\r\n"
                                        "[Interval1]\r\nIntervalType=1\r\nBYear=1990\r\n");
    const auto endless = loadYearsFile(dir / "years.ini");
    ASSERT_TRUE(endless);
    EXPECT_LE(endless->size(), kMaxIntervalItems + 1); // the missing sections read as type 0
    EXPECT_EQ(intervalItems(*endless).items.size(), 1u);

    EXPECT_FALSE(intervalItems(defaultIntervals()).cut);
    EXPECT_EQ(intervalItems(defaultIntervals()).items.size(), 9u);
}
