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

// Long texts take a faster road than short ones; both give the same bytes,
// character by character, for every two-byte code and around the ones the
// fast road leaves to the converter (four-byte characters, bytes that are
// no character).
TEST(Gbk, LongTextsConvertAsTheirCharactersDo)
{
    std::string gbk;
    std::string utf8;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            const std::string one{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string character = fromGbk(one); // short: the converter itself
            if (character.size() == 4)
                continue; // the six codes of characters beyond the BMP: below
            gbk += one + "a";
            utf8 += character + "a";
        }
    }
    ASSERT_GT(gbk.size(), 60000u);
    EXPECT_EQ(fromGbk(gbk), utf8);
    std::string back;
    for (std::size_t i = 0; i < utf8.size();) {
        // Whole characters of the short road, one at a time.
        std::size_t length = 1;
        const auto c = static_cast<unsigned char>(utf8[i]);
        length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        back += toGbk(utf8.substr(i, length));
        i += length;
    }
    EXPECT_EQ(toGbk(utf8), back);

    const std::string filler(5000, 'x');
    const std::string chinese = "文学图书馆";
    for (const std::string &odd : {std::string("€"), std::string("\xF0\x9F\x98\x80"), std::string("\xFF")}) {
        const std::string text = filler + chinese + odd + chinese;
        EXPECT_EQ(toGbk(text), toGbk(filler) + toGbk(chinese) + toGbk(odd) + toGbk(chinese));
    }
    const std::string gbkChinese = toGbk(chinese);
    for (const std::string &odd : {toGbk("€"), std::string("\xFE\x51"), std::string("\x80"), std::string("\xB0")}) {
        const std::string bytes = filler + gbkChinese + odd;
        EXPECT_EQ(fromGbk(bytes), filler + chinese + fromGbk(odd));
    }
}
