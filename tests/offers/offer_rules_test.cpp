// The pure rules beside the readers: prices, years, pages, copies, header
// names, the user's column mapping, and the date formats of workbooks.

#include "offers/column_map.h"
#include "offers/offer_error.h"
#include "offers/offer_values.h"
#include "offers/text_decoding.h"
#include "offers/xlsx_rows.h"

#include <gtest/gtest.h>

using namespace tavrin::offers;

namespace {
std::string s(const QString &text) { return text.toStdString(); }
QString q(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

TEST(OfferValues, PricesAsVendorsWriteThem)
{
    struct Case {
        const char *text;
        std::optional<qint64> fen;
    };
    const Case cases[] = {
        {"CNY18.00", 1800}, {"18.00元", 1800}, {"￥18", 1800}, {"¥18", 1800}, {"18", 1800},
        {"0.38元", 38}, {"RMB 25.5", 2550}, {"cny 7", 700}, {"人民币18元", 1800}, {"1,280.00", 128000},
        {"ＣＮＹ１８．００", 1800}, {" 18.00 元 ", 1800}, {"CNY:18.00", 1800}, {"12.345", 1235}, {"12.344元", 1234},
        {"0", 0},
        // Unreadable: nothing, the raw text stays in the record.
        {"", std::nullopt}, {"免费", std::nullopt}, {"18.00元/册", std::nullopt}, {"USD18", std::nullopt},
        {"18元(全2册)", std::nullopt}, {"-5", std::nullopt}, {"1,28.00", std::nullopt}, {"18..0", std::nullopt},
        {"CNY", std::nullopt}, {"9999999999999999", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(priceInFen(q(c.text)), c.fen) << c.text;
    EXPECT_EQ(formatFen(1800), QStringLiteral("18.00"));
    EXPECT_EQ(formatFen(38), QStringLiteral("0.38"));
    EXPECT_EQ(formatFen(128005), QStringLiteral("1280.05"));
}

TEST(OfferValues, YearsOfDateTexts)
{
    struct Case {
        const char *text;
        std::optional<int> year;
    };
    const Case cases[] = {
        {"2005", 2005}, {"2004.7", 2004}, {"1985.07", 1985}, {"2019年3月", 2019}, {"2019-03-01", 2019},
        {"2019-03", 2019}, {"2019-03-01 08:30:00", 2019}, {"c2005", 2005}, {"[2005]", 2005}, {"20050301", 2005},
        {"２００５年", 2005}, {"3/1/2019", 2019},
        {"", std::nullopt}, {"85.07", std::nullopt}, {"不详", std::nullopt}, {"0720", std::nullopt},
        {"43525", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(yearOf(q(c.text)), c.year) << c.text;
}

TEST(OfferValues, PagesAndCopies)
{
    struct Case {
        const char *text;
        std::optional<qint64> value;
    };
    const Case pages[] = {
        {"206页", 206}, {"20,369页", 20369}, {"0720", 720}, {"xii, 206页", 206}, {"206", 206}, {"２０６页", 206},
        {"206页 : 图", 206}, {"", std::nullopt}, {"页", std::nullopt},
    };
    for (const Case &c : pages)
        EXPECT_EQ(pagesOf(q(c.text)), c.value) << c.text;
    const Case copies[] = {
        {"2", 2}, {"2册", 2}, {"2.0", 2}, {" 3 本", 3}, {"", std::nullopt}, {"2.5", std::nullopt}, {"两册", std::nullopt},
    };
    for (const Case &c : copies)
        EXPECT_EQ(copiesOf(q(c.text)), c.value) << c.text;
}

TEST(ColumnHeaders, NamesOfEachRole)
{
    struct Case {
        const char *name;
        std::optional<Role> role;
    };
    const Case cases[] = {
        {"ISBN", Role::Isbn}, {"isbn", Role::Isbn}, {"ＩＳＢＮ", Role::Isbn}, {" ISBN ", Role::Isbn},
        {"书名", Role::Title}, {"题名", Role::Title}, {"正题名", Role::Title}, {"书　名", Role::Title},
        {"书  名", Role::Title}, {"作者", Role::Author}, {"著者", Role::Author}, {"责任者", Role::Author},
        {"出版社", Role::Publisher}, {"出版者", Role::Publisher}, {"出版日期", Role::PublicationDate},
        {"出版时间", Role::PublicationDate}, {"出版年", Role::PublicationDate}, {"定价", Role::Price},
        {"价格", Role::Price}, {"单价", Role::Price}, {"中图分类号", Role::ClassNumber}, {"分类号", Role::ClassNumber},
        {"页数", Role::Pages}, {"页码", Role::Pages}, {"副本数", Role::Copies}, {"复本数", Role::Copies},
        {"\t复本数\n", Role::Copies},
        {"序号", std::nullopt}, {"码洋", std::nullopt}, {"ISBN号", std::nullopt}, {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roleOfHeaderName(q(c.name)), c.role) << c.name;
}

TEST(ColumnHeaders, TheHeaderRowNamesIsbnOrTitleAndOneMore)
{
    const ColumnMap none;
    struct Case {
        std::vector<const char *> cells;
        bool header;
    };
    const Case cases[] = {
        {{"ISBN", "定价"}, true},
        {{"序号", "书名", "作者"}, true},
        {{"书名"}, false},                      // one role only
        {{"作者", "出版社", "定价"}, false},     // neither ISBN nor 书名
        {{"浙江新华书店2024年征订目录"}, false},
        {{"ISBN", "ISBN"}, false},              // the same role twice is one role
    };
    for (const Case &c : cases) {
        QStringList cells;
        for (const char *t : c.cells)
            cells.append(q(t));
        EXPECT_EQ(headerOf(cells, 1, none).has_value(), c.header) << s(cells.join(u','));
    }
    // The first column of a name wins; the others stay raw columns.
    const auto h = headerOf({q("分类号"), q("中图分类号"), q("书名")}, 3, none);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->column(Role::ClassNumber), 0);
    EXPECT_EQ(h->column(Role::Title), 2);
    EXPECT_EQ(h->column(Role::Isbn), -1);
    EXPECT_EQ(h->number, 3);
}

TEST(ColumnHeaders, TheUsersMappingNamesColumnsOtherwise)
{
    const ColumnMap map = ColumnMap::parse(q("书名=图书名称，定价=码洋;ISBN ＝ 书号\n著者=编著者"));
    EXPECT_EQ(map.column(Role::Title), q("图书名称"));
    EXPECT_EQ(map.column(Role::Price), q("码洋"));
    EXPECT_EQ(map.column(Role::Isbn), q("书号"));
    EXPECT_EQ(map.column(Role::Author), q("编著者"));
    EXPECT_TRUE(map.column(Role::Publisher).isEmpty());
    EXPECT_TRUE(ColumnMap::parse(q(" ")).isEmpty());

    const QStringList row = {q("书号"), q("图书名称"), q("编著者"), q("码 洋"), q("书名"), q("出版社")};
    EXPECT_FALSE(headerOf({q("书号"), q("图书名称"), q("码洋")}, 1, ColumnMap()).has_value());
    const auto h = headerOf(row, 2, map);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->column(Role::Isbn), 0);
    EXPECT_EQ(h->column(Role::Title), 1); // the mapping wins over the column named 书名
    EXPECT_EQ(h->column(Role::Author), 2);
    EXPECT_EQ(h->column(Role::Price), 3);
    EXPECT_EQ(h->column(Role::Publisher), 5);
    EXPECT_NO_THROW(checkMapAgainstHeader(map, *h));
}

TEST(ColumnHeaders, MistakesInTheMappingAreNamed)
{
    struct Case {
        const char *text;
        std::vector<const char *> said;
    };
    const Case cases[] = {
        {"书价=码洋", {"未知的字段「书价」", "可用的字段：ISBN、书名、作者、出版社、出版日期、定价、分类号、页数、复本数"}},
        {"书名", {"「书名」缺少等号"}},
        {"书名=", {"字段「书名」没有给出列名"}},
        {"书名=图书名称,题名=正书名", {"字段「书名」给了两次"}},
        {"书价=码洋,作者", {"未知的字段「书价」", "「作者」缺少等号"}},
    };
    for (const Case &c : cases) {
        try {
            ColumnMap::parse(q(c.text));
            ADD_FAILURE() << c.text << " was taken";
        } catch (const OfferError &e) {
            for (const char *part : c.said)
                EXPECT_TRUE(e.message().contains(q(part))) << c.text << ": " << e.what();
        }
    }

    // A column that the header lacks.
    const ColumnMap map = ColumnMap::parse(q("定价=码洋,页数=页"));
    const auto h = headerOf({q("ISBN"), q("书名"), q("价格")}, 3, map);
    ASSERT_TRUE(h);
    try {
        checkMapAgainstHeader(map, *h);
        ADD_FAILURE() << "a missing column was taken";
    } catch (const OfferError &e) {
        for (const char *part : {"表头（第3行）", "定价=码洋", "页数=页", "ISBN、书名、价格"})
            EXPECT_TRUE(e.message().contains(q(part))) << e.what();
    }
}

TEST(OfferText, StrictUtf8TellsUtf8FromGb18030)
{
    struct Case {
        QByteArray bytes;
        bool utf8;
    };
    const Case cases[] = {
        {QByteArray("ISBN,书名"), true},
        {QByteArray("ISBN,\xCA\xE9\xC3\xFB"), false},        // 书名 in GBK
        {QByteArray("\xF0\xA0\xAE\xB7"), true},              // U+20BB7
        {QByteArray("\xC0\xAF"), false},                      // an overlong '/'
        {QByteArray("\xED\xA0\x80"), false},                  // a surrogate
        {QByteArray("\xF4\x90\x80\x80"), false},              // beyond U+10FFFF
        {QByteArray("\xE4\xB9"), false},                      // cut short
        {QByteArray(), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isStrictUtf8(c.bytes), c.utf8) << c.bytes.toHex().toStdString();
    Gb18030Decoder gb;
    EXPECT_EQ(gb.decode(QByteArray("\xCA\xE9\xC3\xFB\x95\x34\xB2\x35")), q("书名𠮷"));
}

TEST(WorkbookDates, FormatsThatShowDates)
{
    struct Case {
        int id;
        const char *code;
        DateStyle style;
    };
    const Case cases[] = {
        {14, "", DateStyle::Date}, {22, "", DateStyle::DateTime}, {20, "", DateStyle::Time},
        {31, "", DateStyle::Date}, {57, "", DateStyle::YearMonth}, {0, "", DateStyle::None},
        {2, "", DateStyle::None}, {49, "", DateStyle::None},
        {164, "yyyy-mm-dd", DateStyle::Date}, {164, "yyyy/m/d h:mm", DateStyle::DateTime},
        {165, "yyyy\"年\"m\"月\"", DateStyle::YearMonth}, {166, "yyyy", DateStyle::Year},
        {167, "[$-804]yyyy\"年\"m\"月\"d\"日\"", DateStyle::Date}, {168, "h:mm:ss", DateStyle::Time},
        {169, "[h]:mm", DateStyle::Time}, {170, "0.00", DateStyle::None}, {171, "#,##0.00;[Red]-#,##0.00", DateStyle::None},
        {172, "\"¥\"#,##0.00", DateStyle::None}, {173, "[$¥-804]#,##0.00", DateStyle::None},
        {174, "0.00E+00", DateStyle::None}, {175, "@", DateStyle::None}, {176, "General", DateStyle::None},
        {177, "\"days\" 0", DateStyle::None}, {178, "0\\d", DateStyle::None},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dateStyleOfFormat(c.id, q(c.code)), c.style) << c.id << " " << c.code;
}

TEST(WorkbookDates, SerialNumbersAsText)
{
    struct Case {
        double serial;
        DateStyle style;
        bool date1904;
        std::optional<const char *> text;
    };
    const Case cases[] = {
        {43525, DateStyle::Date, false, "2019-03-01"},
        {43525, DateStyle::YearMonth, false, "2019-03"},
        {43525, DateStyle::Year, false, "2019"},
        {43525.75, DateStyle::DateTime, false, "2019-03-01 18:00:00"},
        {0.5, DateStyle::Time, false, "12:00:00"},
        {42063, DateStyle::Date, true, "2019-03-01"},
        {1, DateStyle::Date, false, "1900-01-01"},
        {59, DateStyle::Date, false, "1900-02-28"},
        {61, DateStyle::Date, false, "1900-03-01"},
        {60, DateStyle::Date, false, std::nullopt}, // 29 February 1900 never was
        {-1, DateStyle::Date, false, std::nullopt},
        {2958465, DateStyle::Date, false, "9999-12-31"},
        {2958466, DateStyle::Date, false, std::nullopt},
        {43525.99999999, DateStyle::DateTime, false, "2019-03-02 00:00:00"},
    };
    for (const Case &c : cases) {
        const std::optional<QString> text = dateText(c.serial, c.style, c.date1904);
        ASSERT_EQ(text.has_value(), c.text.has_value()) << c.serial;
        if (text) {
            EXPECT_EQ(s(*text), *c.text) << c.serial;
        }
    }
}

TEST(WorkbookDates, CellReferences)
{
    EXPECT_EQ(cellReference(u"A1"), std::make_pair(0, qint64(1)));
    EXPECT_EQ(cellReference(u"C5"), std::make_pair(2, qint64(5)));
    EXPECT_EQ(cellReference(u"AA10"), std::make_pair(26, qint64(10)));
    EXPECT_EQ(cellReference(u"xfd1048576"), std::make_pair(16383, qint64(1048576)));
    for (const char16_t *bad : {u"", u"A", u"12", u"A0", u"XFE1", u"A1B"})
        EXPECT_FALSE(cellReference(bad).has_value()) << QString::fromUtf16(bad).toStdString();
}
