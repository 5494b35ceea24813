// Where a book goes by its class number, and the numbers made up for books.

#include "catalogue/collections.h"
#include "offerimport/book_numbers.h"
#include "offerimport/class_numbers.h"
#include "tools/demo_text.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::offerimport;

TEST(ClassNumbers, AreFoldedToOneSpelling)
{
    const struct {
        const char16_t *given;
        const char16_t *kept;
    } cases[] = {
        {u"I247.55", u"I247.55"},   {u"i247.55", u"I247.55"},   {u" I 247.55 ", u"I247.55"},
        {u"ｉ２４７．５５", u"I247.55"}, {u"tp301.6", u"TP301.6"}, {u"", u""},
        {u"S7-49", u"S7-49"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizeClassNumber(QString::fromUtf16(c.given)), QString::fromUtf16(c.kept))
            << QString::fromUtf16(c.given).toStdString();
}

TEST(ClassNumbers, TheFirstLetterPicksTheCollection)
{
    const struct {
        const char *classNo;
        std::optional<int> number;
    } cases[] = {
        {"A81", 1},      {"B83", 2},      {"I247.55", 9}, {"TP301.6", 10}, {"TB1", 10}, {"J2", 11},
        {"K243.07", 12}, {"N49", 13},     {"Z228", 22},   {"X1", 21},      {"L1", {}},  {"W3", {}},
        {"Y1", {}},      {"7-111", {}},   {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(collectionOfClassNumber(c.classNo), c.number) << c.classNo;
}

TEST(ClassNumbers, CollectionLettersAgreeWithTheCollectionsOfTheDemoCatalogue)
{
    // The demo's class prefixes begin with the basic class of each
    // collection, in 编号 order.
    const auto demo = tools::demoCollections();
    ASSERT_EQ(demo.size(), static_cast<std::size_t>(kCollectionCount));
    for (int number = 1; number <= kCollectionCount; ++number) {
        const std::string_view letter = collectionClassLetter(number);
        ASSERT_EQ(letter.size(), 1u);
        EXPECT_EQ(letter[0], demo[static_cast<std::size_t>(number - 1)].prefix[0]) << number;
        EXPECT_EQ(collectionOfClassNumber(letter), number);
    }
    EXPECT_TRUE(collectionClassLetter(0).empty());
    EXPECT_TRUE(collectionClassLetter(23).empty());
}

TEST(ClassNumbers, PrefixesAreCutAfterLettersAndDigits)
{
    using V = std::vector<std::string>;
    const struct {
        const char *classNo;
        V prefixes;
    } cases[] = {
        {"I247.55", V{"I", "I2", "I24", "I247", "I247.5", "I247.55"}},
        {"TP301.6", V{"T", "TP", "TP3", "TP30", "TP301", "TP301.6"}},
        {"S7-49", V{"S", "S7", "S7-4", "S7-49"}},
        {"B83", V{"B", "B8", "B83"}},
        {"I", V{"I"}},
        {"D923(2)", V{"D", "D9", "D92", "D923", "D923(2", "D923(2)"}},
        {"", V{}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(classPrefixes(c.classNo), c.prefixes) << c.classNo;
}

TEST(BookNumbers, AreMadeFromTheBookAndKeptApartInInputOrder)
{
    BookFields withIsbn;
    withIsbn.isbn13 = QStringLiteral("9787533918453");
    withIsbn.title = QStringLiteral("少年小树之歌");
    EXPECT_EQ(bookNumberOf(withIsbn), "KX9787533918453");

    BookFields without;
    without.title = QStringLiteral("𠮷字考释");
    without.author = QStringLiteral("某某编");
    without.publisher = QStringLiteral("广东人民出版社");
    without.published = QStringLiteral("2019年3月");
    without.classNumber = QStringLiteral("K243.07");
    const std::string number = bookNumberOf(without);
    ASSERT_EQ(number.size(), 15u);
    EXPECT_EQ(number.substr(0, 3), "KXH");
    EXPECT_EQ(number.find_first_not_of("0123456789ABCDEF", 3), std::string::npos) << number;
    // The same book gives the same number; another book another one.
    EXPECT_EQ(bookNumberOf(without), number);
    BookFields other = without;
    other.published = QStringLiteral("2019年4月");
    EXPECT_NE(bookNumberOf(other), number);

    BookNumbers numbers;
    EXPECT_EQ(numbers.next(without), number);
    EXPECT_EQ(numbers.next(without), number + "-2");
    EXPECT_EQ(numbers.next(without), number + "-3");
    EXPECT_EQ(numbers.next(withIsbn), "KX9787533918453");
    BookNumbers again;
    EXPECT_EQ(again.next(without), number);
}
