#include "core/gbk.h"

#include <gtest/gtest.h>

using namespace tavrin;

TEST(Gbk, RoundTripsChineseAndAscii)
{
    const std::string text = "insert出错 KX100003 文学图书馆";
    const std::string gbk = toGbk(text);
    EXPECT_EQ(gbk.size(), std::string("insert KX100003 ").size() + 2 * 7);
    EXPECT_EQ(toGbk("出错"), std::string("\xB3\xF6\xB4\xED"));
    EXPECT_EQ(fromGbk(gbk), text);
}

TEST(Gbk, CharactersOutsideGbkSurviveAsFourByteSequences)
{
    const std::string euro = "€"; // not in GBK proper, in GB18030
    const std::string bytes = toGbk("a" + euro + "b");
    EXPECT_EQ(fromGbk(bytes), "a" + euro + "b");
}

TEST(Gbk, TruncationCutsAtCharacterBoundary)
{
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"文学图书馆", 10, "文学图书馆"},
        {"文学图书馆", 9, "文学图书"},
        {"文学图书馆", 1, ""},
        {"ab文学", 3, "ab"},
        {"ab文学", 4, "ab文"},
        {"", 5, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(truncateToGbkBytes(c.text, c.limit), c.expected) << c.text << " " << c.limit;
}

TEST(Gbk, ComparisonFoldsAsciiAndOrdersByGbkBytes)
{
    EXPECT_EQ(compareGbkNoCase("abc", "ABC"), 0);
    EXPECT_LT(compareGbkNoCase("ab", "abc"), 0);
    EXPECT_GT(compareGbkNoCase("b", "A"), 0);
    // 啊 (B0A1) sorts before 中 (D6D0) in GBK, although not in Unicode order.
    EXPECT_LT(compareGbkNoCase("啊", "中"), 0);
    EXPECT_LT(compareGbkNoCase("Z", "啊"), 0);
}
