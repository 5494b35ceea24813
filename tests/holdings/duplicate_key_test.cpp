// The rules that tell an offered book already held: ISBN forms, the folds
// of title, author and publisher, and the look-alikes that must not match.

#include "holdings/duplicate_key.h"
#include "tests/support/test_catalogue.h"

#include <QString>

#include <gtest/gtest.h>

using namespace tavrin::holdings;

namespace {

QString q(const char *utf8) { return QString::fromUtf8(utf8); }

using tavrin::test::Book;

DuplicateKey keyOfBook(const Book &b)
{
    return keyOf(std::string_view(b.isbn), b.title.value_or(""), b.author.value_or(""), b.publisher);
}

std::string ruleText(std::optional<MatchRule> rule) { return rule ? std::string(matchRuleName(*rule)) : "-"; }

} // namespace

TEST(DuplicateKey, TitlesAndPublishersFoldToTheirLettersAndDigits)
{
    struct Case {
        const char *text;
        const char *folded;
    };
    const Case cases[] = {
        {"《红楼梦》", "红楼梦"},
        {"ＡＢＣ　１２３", "abc123"},
        {"少年小树之歌（插图本）", "少年小树之歌插图本"},
        {"少年小树之歌 (插图本)", "少年小树之歌插图本"},
        {"“我”的世界——第1卷", "我的世界第1卷"},
        {"中国·北京", "中国北京"},
        {"中国・北京", "中国北京"},
        {"【新版】数学！？", "新版数学"},
        {"[新版]数学!?", "新版数学"},
        {"a_b-c.d;e:f,g、h，i。j；k：l", "abcdefghijkl"},
        {"Harry Potter and the Philosopher's Stone", "harrypotterandthephilosophersstone"},
        {"C++ 程序设计", "c程序设计"},
        {"\t 空 白\n", "空白"},
        {"ﬁsh Ⅻ", "fishxii"},
        {"零\u200b宽", "零宽"},
        {"人民文学出版社", "人民文学出版社"},
        {"《》", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(foldedText(q(c.text)), c.folded) << c.text;
}

TEST(DuplicateKey, OnlyTheFirstAuthorCountsWithoutPrefixOrResponsibility)
{
    struct Case {
        const char *author;
        const char *first;
    };
    const Case cases[] = {
        // Nationality and dynasty in brackets of either width.
        {"[美]佛瑞斯特·卡特著", "佛瑞斯特卡特"},
        {"［美］佛瑞斯特・卡特 著", "佛瑞斯特卡特"},
        {"（清）曹雪芹，高鹗著", "曹雪芹"},
        {"(英)王尔德 著", "王尔德"},
        {"〔英〕狄更斯 著", "狄更斯"},
        {"【美】马克·吐温", "马克吐温"},
        // Lists of names.
        {"张三主编 ; 李四译", "张三"},
        {"张三 主编；李四 译", "张三"},
        {"张三、李四编著", "张三"},
        {"张三/李四", "张三"},
        {"张三 李四 著", "张三"},
        {"张三　李四", "张三"},
        {"张三 [英]李四", "张三"},
        {", 张三", "张三"},
        // Words of responsibility and their combinations.
        {"张三著", "张三"},
        {"张三 编", "张三"},
        {"张三主编", "张三"},
        {"张三编著", "张三"},
        {"张三译", "张三"},
        {"张三等著", "张三"},
        {"张三等", "张三"},
        {"张三编绘", "张三"},
        {"张三 文 ; 李四 图", "张三"},
        {"张三撰", "张三"},
        {"张三校注", "张三"},
        {"张三（著）", "张三"},
        {"ＡＢＣ著", "abc"},
        // Never the whole name.
        {"编", "编"},
        // Latin names keep their blanks' words together.
        {"J. K. Rowling", "jkrowling"},
        {"Rowling, J. K.", "rowling"},
        {"J.K. 罗琳 著", "jk罗琳"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(foldedFirstAuthor(q(c.author)), c.first) << c.author;
}

TEST(DuplicateKey, IsbnKeyIsTheThirteenDigitsOfAValidIsbnOnly)
{
    struct Case {
        const char *isbn;
        const char *key;
    };
    const Case cases[] = {
        {"9787533918453", "9787533918453"},
        {"978-7-5339-1845-3", "9787533918453"},
        {"7-5339-1845-2", "9787533918453"},
        {"7533918452", "9787533918453"},
        {"ISBN 978-7-5339-1845-3", "9787533918453"},
        {"９７８７５３３９１８４５３", "9787533918453"},
        {"7-02-010004-x", "9787020100040"},
        {"979-10-00000-00-8", "9791000000008"},
        // Never matched by ISBN: missing, mistyped, a music number, junk.
        {"", ""},
        {"   ", ""},
        {"9787533918454", ""},
        {"7-5339-1845-3", ""},
        {"9790000000001", ""},
        {"978753391845", ""},
        {"无", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keyOf(std::string_view(c.isbn), "书", "", "").isbn13, c.key) << c.isbn;
}

TEST(DuplicateKey, TextKeyNeedsATitle)
{
    EXPECT_TRUE(keyOf(std::string_view(""), "", "张三", "人民文学出版社").text.empty());
    EXPECT_TRUE(keyOf(std::string_view(""), "《》", "张三", "人民文学出版社").text.empty());
    EXPECT_EQ(keyOf(std::string_view(""), "书", "", "").text, "书\x1f\x1f");
    EXPECT_EQ(keyOf(std::string_view(""), "《书》", "[美]张三著", "某 出版社").text, "书\x1f张三\x1f某出版社");
    // The QString and UTF-8 forms give the same key.
    EXPECT_EQ(keyOf(q("7-5339-1845-2"), q("《书》"), q("张三"), q("社")),
              keyOf(std::string_view("7-5339-1845-2"), "《书》", "张三", "社"));
}

TEST(DuplicateKey, MatchesAndLookAlikes)
{
    struct Case {
        const char *what;
        Book offered;
        Book held;
        std::optional<MatchRule> rule;
    };
    const Book xiaoshu = {.title = "少年小树之歌", .author = "[美]佛瑞斯特·卡特著", .isbn = "9787533918453", .publisher = "浙江文艺出版社"};
    const Case cases[] = {
        {"same ISBN", xiaoshu, xiaoshu, MatchRule::Isbn},
        {"ISBN-10 against ISBN-13",
         {.title = "少年小树之歌", .author = "", .isbn = "7-5339-1845-2", .publisher = ""}, xiaoshu, MatchRule::Isbn},
        {"same ISBN, title written otherwise",
         {.title = "少年小树之歌（新版）", .author = "卡特", .isbn = "978-7-5339-1845-3", .publisher = "浙江文艺"}, xiaoshu, MatchRule::Isbn},
        {"no ISBN, same folded texts",
         {.title = "《少年小树之歌》", .author = "（美）佛瑞斯特・卡特 著；李四译", .isbn = "", .publisher = "浙江文艺出版社"}, xiaoshu,
         MatchRule::TitleAuthorPublisher},
        {"mistyped ISBN falls back to the texts",
         {.title = "少年小树之歌", .author = "佛瑞斯特·卡特", .isbn = "9787533918454", .publisher = "浙江文艺出版社"}, xiaoshu,
         MatchRule::TitleAuthorPublisher},
        {"ISBN offered, holding without one",
         xiaoshu, {.title = "少年小树之歌", .author = "佛瑞斯特·卡特", .isbn = "", .publisher = "浙江文艺出版社"}, MatchRule::TitleAuthorPublisher},
        {"only the first author counts",
         {.title = "书", .author = "张三, 李四著", .isbn = "", .publisher = "社"}, {.title = "书", .author = "张三、王五主编", .isbn = "", .publisher = "社"}, MatchRule::TitleAuthorPublisher},
        {"full-width against half-width",
         {.title = "ＡＢＣ英语", .author = "ＴＯＭ", .isbn = "", .publisher = "ＸＹ出版社"}, {.title = "abc 英语", .author = "Tom", .isbn = "", .publisher = "xy出版社"},
         MatchRule::TitleAuthorPublisher},
        // Look-alikes: none of these is the held book.
        {"another edition (another ISBN)",
         {.title = "少年小树之歌", .author = "[美]佛瑞斯特·卡特著", .isbn = "9787020002207", .publisher = "浙江文艺出版社"}, xiaoshu, std::nullopt},
        {"another publisher",
         {.title = "少年小树之歌", .author = "佛瑞斯特·卡特", .isbn = "", .publisher = "译林出版社"}, xiaoshu, std::nullopt},
        {"another first author",
         {.title = "书", .author = "李四, 张三著", .isbn = "", .publisher = "社"}, {.title = "书", .author = "张三, 李四著", .isbn = "", .publisher = "社"}, std::nullopt},
        {"another volume",
         {.title = "红楼梦（上）", .author = "曹雪芹", .isbn = "", .publisher = "人民文学出版社"}, {.title = "红楼梦（下）", .author = "曹雪芹", .isbn = "", .publisher = "人民文学出版社"},
         std::nullopt},
        {"same mistyped ISBN, other texts",
         {.title = "甲", .author = "", .isbn = "9787533918454", .publisher = ""}, {.title = "乙", .author = "", .isbn = "9787533918454", .publisher = ""}, std::nullopt},
        {"no title on either side",
         {.title = "", .author = "张三", .isbn = "", .publisher = "社"}, {.title = "", .author = "张三", .isbn = "", .publisher = "社"}, std::nullopt},
        {"author missing on one side",
         {.title = "书", .author = "", .isbn = "", .publisher = "社"}, {.title = "书", .author = "张三", .isbn = "", .publisher = "社"}, std::nullopt},
    };
    for (const Case &c : cases) {
        const DuplicateKey offered = keyOfBook(c.offered);
        const DuplicateKey held = keyOfBook(c.held);
        EXPECT_EQ(ruleText(matchOf(offered, held)), ruleText(c.rule)) << c.what;
        HoldingsIndex index;
        index.add(held);
        EXPECT_EQ(ruleText(index.match(offered)), ruleText(c.rule)) << c.what << " (index)";
    }
}

TEST(DuplicateKey, IndexFindsTheHoldingThatMatchesAmongMany)
{
    HoldingsIndex index;
    index.reserve(4);
    // Two holdings of one title: another edition with its own ISBN, and an
    // old copy recorded without ISBN.
    index.add(keyOf(std::string_view("9787020002207"), "书", "张三", "社"));
    index.add(keyOf(std::string_view(""), "书", "张三", "社"));
    index.add(keyOf(std::string_view("9787543636231"), "别的书", "李四", "社"));
    index.add(keyOf(std::string_view(""), "", "", ""));
    EXPECT_EQ(index.size(), 4u);

    EXPECT_EQ(ruleText(index.match(keyOf(std::string_view("7543636239"), "", "", ""))), "ISBN");
    // A third edition: the old copy without ISBN may be it.
    EXPECT_EQ(ruleText(index.match(keyOf(std::string_view("9787533918453"), "书", "张三", "社"))), "书名作者出版社");
    // Another edition of a title held only with an ISBN is not held.
    EXPECT_EQ(ruleText(index.match(keyOf(std::string_view("9787533918453"), "别的书", "李四", "社"))), "-");
    EXPECT_EQ(ruleText(index.match(keyOf(std::string_view(""), "别的书", "李四", "社"))), "书名作者出版社");
    EXPECT_EQ(ruleText(index.match(keyOf(std::string_view(""), "", "", ""))), "-");
}
