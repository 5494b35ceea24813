#include "merge/remove_duplicates.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::merge;
using results::SaveDate;

namespace {

std::vector<std::string> numbers(const std::vector<SaveDate> &records)
{
    std::vector<std::string> out;
    for (const auto &r : records)
        out.push_back(r.BookNumber);
    return out;
}

} // namespace

TEST(RemoveDuplicates, OrdersByTheGbkBytesOfTheBookNumber)
{
    // 啊 is B0A1 in GBK and 一 is D2BB, the other way round from their UTF-8
    // bytes (E5.. and E4..); both come after every ASCII byte.
    std::vector<SaveDate> records{{"9", "a", "c"},   {"10001", "b", "c"}, {"啊", "c", "c"}, {"一", "d", "c"},
                                  {"", "e", "c"},    {"KX2", "f", "c"},   {"kx1", "g", "c"}, {"KX10", "h", "c"},
                                  {"KX1", "i", "c"}, {"10", "j", "c"}};
    RemoveDuplicates(records);
    EXPECT_EQ(numbers(records),
              (std::vector<std::string>{"", "10", "10001", "9", "KX1", "KX10", "KX2", "kx1", "啊", "一"}));
}

TEST(RemoveDuplicates, TheRecordReadLastWinsUnchanged)
{
    std::vector<SaveDate> records{
        {"KX2", "first", "I1"}, {"KX1", "only", "I9"}, {"KX2", "second", "I2"}, {"KX2", "", ""}, {"KX3", "x", "T"},
        {"KX3", "last   |   with separators", "TP"},
    };
    RemoveDuplicates(records);
    EXPECT_EQ(records, (std::vector<SaveDate>{
                           {"KX1", "only", "I9"}, {"KX2", "", ""}, {"KX3", "last   |   with separators", "TP"}}));
}

TEST(RemoveDuplicates, ReportsEveryTenthRecordInOnePass)
{
    std::vector<SaveDate> records;
    for (int i = 0; i < 25; ++i)
        records.push_back({"KX" + std::to_string(i % 7), "t", "c"});
    std::vector<std::size_t> seen;
    RemoveDuplicates(records, [&](std::size_t i, std::size_t count) {
        EXPECT_EQ(count, 25u);
        seen.push_back(i);
    });
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 10, 20, 24}));
    EXPECT_EQ(records.size(), 7u);

    std::vector<SaveDate> none;
    RemoveDuplicates(none, [&](std::size_t, std::size_t) { ADD_FAILURE() << "nothing to report"; });
    EXPECT_TRUE(none.empty());
}

TEST(RemoveDuplicates, LongNumbersAndNumbersThatBeginOthers)
{
    const std::string nul("AB\0", 3);
    std::vector<SaveDate> records{
        {"ABCDEFGHIJKLMNOPQR", "1", ""}, {"ABCDEFGHIJKLMNOP", "2", ""}, {"ABCDEFGHIJKLMNOPQ", "3", ""},
        {nul, "4", ""},                  {"AB", "5", ""},               {"ABCDEFGHIJKLMNOPQR", "6", ""},
        {"ABCDEFGHIJKLMNOPQ", "7", ""},  {"AB", "8", ""},
    };
    RemoveDuplicates(records);
    EXPECT_EQ(records, (std::vector<SaveDate>{{"AB", "8", ""},
                                              {nul, "4", ""},
                                              {"ABCDEFGHIJKLMNOP", "2", ""},
                                              {"ABCDEFGHIJKLMNOPQ", "7", ""},
                                              {"ABCDEFGHIJKLMNOPQR", "6", ""}}));
}
