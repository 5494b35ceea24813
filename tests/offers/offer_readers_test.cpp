// The CSV and MARC readers on files made in the test: line ends and quotes,
// the choice of encoding and separator, the mapping of columns, and broken
// ISO 2709 frames among good records.

#include "offers/marc_reader.h"
#include "offers/offer_reader.h"
#include "tests/support/temp_dir.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace tavrin::offers;
using tavrin::test::TempDir;

namespace {

std::string s(const QString &text) { return text.toStdString(); }
QString q(const char *utf8) { return QString::fromUtf8(utf8); }

QString write(const TempDir &dir, const std::string &name, const std::string &bytes)
{
    tavrin::test::writeBytes(dir / name, bytes);
    return QString::fromStdString((dir / name).string());
}

std::vector<OfferItem> readAll(const QString &path, const OfferOptions &options = {})
{
    std::unique_ptr<OfferReader> reader = openOffer(path, options);
    std::vector<OfferItem> items;
    while (std::optional<OfferItem> item = reader->next())
        items.push_back(std::move(*item));
    return items;
}

const OfferRecord &recordAt(const std::vector<OfferItem> &items, std::size_t i)
{
    static const OfferRecord none;
    if (i >= items.size() || !std::holds_alternative<OfferRecord>(items[i])) {
        ADD_FAILURE() << "item " << i << " is no record";
        return none;
    }
    return std::get<OfferRecord>(items[i]);
}

std::string gb18030(const char *utf8)
{
    const QByteArray bytes = QStringEncoder("GB18030").encode(q(utf8));
    return bytes.toStdString();
}

// The records of a fixture MARC file, each with its terminator.
std::vector<std::string> marcRecords(const char *name)
{
    const std::string all = tavrin::test::readBytes(tavrin::test::fixture(std::string("offers/") + name));
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = all.find('\x1D', from)) != std::string::npos; from = at + 1) {
        std::string r = all.substr(from, at + 1 - from);
        while (!r.empty() && (r[0] == '\r' || r[0] == '\n'))
            r.erase(0, 1);
        out.push_back(r);
    }
    return out;
}

} // namespace

TEST(CsvOffer, QuotesSeparatorsAndLineEnds)
{
    TempDir dir;
    // CR, CR LF and LF line ends; a quoted field with a CR LF, a separator
    // and doubled quotes; a quote inside an unquoted field; no line end at
    // the end of the file.
    const std::string text = "ISBN,书名,作者\r"
                             "9787533918453,\"少年小树之歌\r\n(插图本)\",\"卡特, 著\"\r\n"
                             "7533918452,谈\"美\",\"朱光潜\"\"著\"\"\"\n"
                             ",,\n"
                             "\"9787229030933\",\"\",刘慈欣";
    const std::vector<OfferItem> items = readAll(write(dir, "a.csv", text));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(s(recordAt(items, 0).field(Role::Title)), "少年小树之歌\r\n(插图本)");
    EXPECT_EQ(s(recordAt(items, 0).field(Role::Author)), "卡特, 著");
    EXPECT_EQ(recordAt(items, 0).origin.number, 2);
    EXPECT_EQ(s(recordAt(items, 1).field(Role::Title)), "谈\"美\"");
    EXPECT_EQ(s(recordAt(items, 1).field(Role::Author)), "朱光潜\"著\"");
    EXPECT_EQ(recordAt(items, 1).origin.number, 4);
    EXPECT_EQ(s(recordAt(items, 2).field(Role::Isbn)), "9787229030933");
    EXPECT_EQ(s(recordAt(items, 2).field(Role::Author)), "刘慈欣");
    EXPECT_EQ(recordAt(items, 2).origin.number, 6);
}

TEST(CsvOffer, AnUnclosedQuoteIsOneBrokenRowToTheEnd)
{
    TempDir dir;
    const std::string text = "ISBN,书名\n9787533918453,少年小树之歌\n9787229030933,\"三体\n9787536692930,三体\n";
    const std::vector<OfferItem> items = readAll(write(dir, "a.csv", text));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(s(recordAt(items, 0).field(Role::Title)), "少年小树之歌");
    const BrokenItem *broken = std::get_if<BrokenItem>(&items[1]);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->origin.number, 3);
    EXPECT_TRUE(broken->reason.contains(q("引号没有闭合：从第3行起"))) << s(broken->reason);
}

TEST(CsvOffer, TheEncodingIsDecidedOverTheWholeFile)
{
    TempDir dir;
    // The first lines are ASCII in either encoding; the Chinese comes later.
    const std::string head = "ISBN,Title\n9787533918453,Song\n";
    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"gb.csv", head + gb18030("9787229030933,三体III：死神永生\n")},
        {"utf8.csv", head + "9787229030933,三体III：死神永生\n"},
        {"bom.csv", "\xEF\xBB\xBF" + head + "9787229030933,三体III：死神永生\n"},
    };
    for (const Case &c : cases) {
        OfferOptions options;
        options.columns = ColumnMap::parse(q("书名=Title"));
        const std::vector<OfferItem> items = readAll(write(dir, c.name, c.bytes), options);
        ASSERT_EQ(items.size(), 2u) << c.name;
        EXPECT_EQ(s(recordAt(items, 1).field(Role::Title)), "三体III：死神永生") << c.name;
        EXPECT_EQ(s(recordAt(items, 0).field(Role::Isbn)), "9787533918453") << c.name;
    }
}

TEST(CsvOffer, ColumnsNamedOtherwiseNeedTheMapping)
{
    TempDir dir;
    const QString file = write(dir, "a.csv", gb18030("书目\n书号\t图书名称\t码洋\t出版单位\n9787533918453\t少年小树之歌\t18.00\t浙江文艺出版社\n"));
    try {
        readAll(file);
        ADD_FAILURE() << "read without a header";
    } catch (const OfferError &e) {
        EXPECT_TRUE(e.message().contains(q("找不到表头"))) << e.what();
        EXPECT_TRUE(e.message().contains(q("书名=图书名称,定价=码洋"))) << e.what();
    }

    OfferOptions options;
    options.columns = ColumnMap::parse(q("ISBN=书号,书名=图书名称,定价=码洋,出版社=出版单位"));
    const std::vector<OfferItem> items = readAll(file, options);
    ASSERT_EQ(items.size(), 1u);
    const OfferRecord &r = recordAt(items, 0);
    EXPECT_EQ(r.origin.number, 3);
    EXPECT_EQ(s(r.field(Role::Isbn)), "9787533918453");
    EXPECT_EQ(s(r.field(Role::Title)), "少年小树之歌");
    EXPECT_EQ(s(r.field(Role::Price)), "18.00");
    EXPECT_EQ(s(r.field(Role::Publisher)), "浙江文艺出版社");
    EXPECT_EQ(s(r.rawText()), "[[\"书号\",\"9787533918453\"],[\"图书名称\",\"少年小树之歌\"],[\"码洋\",\"18.00\"],"
                              "[\"出版单位\",\"浙江文艺出版社\"]]");

    options.columns = ColumnMap::parse(q("ISBN=书号,书名=图书名称,定价=价钱"));
    try {
        readAll(file, options);
        ADD_FAILURE() << "a mapping to a missing column was taken";
    } catch (const OfferError &e) {
        EXPECT_TRUE(e.message().contains(q("定价=价钱"))) << e.what();
    }
}

TEST(CsvOffer, CellsBeyondTheHeaderAndColumnsWithoutName)
{
    TempDir dir;
    const std::vector<OfferItem> items = readAll(write(dir, "a.csv", "ISBN,,书名\n9787533918453,x,少年小树之歌,,extra\n"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(s(recordAt(items, 0).rawText()),
              "[[\"ISBN\",\"9787533918453\"],[\"第2列\",\"x\"],[\"书名\",\"少年小树之歌\"],[\"第5列\",\"extra\"]]");
}

TEST(MarcOffer, BrokenFramesAmongGoodRecords)
{
    const std::vector<std::string> good = marcRecords("offer_utf8.mrc");
    ASSERT_EQ(good.size(), 3u);
    std::string badLength = good[1];
    badLength.replace(0, 5, "00100");
    std::string letters = good[1];
    letters.replace(0, 5, "0a398");
    std::string badBase = good[1];
    badBase.replace(12, 5, "00030");
    // One byte less in the directory, the record length and the base
    // address agreeing with it.
    auto setNumber = [](std::string &r, std::size_t at, qint64 value) {
        r.replace(at, 5, QByteArray::number(value).rightJustified(5, '0').toStdString());
    };
    std::string shortDirectory = good[1];
    shortDirectory.erase(24, 1);
    setNumber(shortDirectory, 0, static_cast<qint64>(shortDirectory.size()));
    setNumber(shortDirectory, 12, std::stoll(good[1].substr(12, 5)) - 1);
    const std::string noise(1500000, 'x'); // no terminator in reach, longer than a read

    struct Part {
        std::string bytes;
        const char *reason; // nullptr: a good record
    };
    const std::vector<Part> parts = {
        {good[0], nullptr},
        {badLength, "记录长度（100）与实际长度"},
        {letters, "不是数字"},
        {"short\x1D", "记录太短"},
        {badBase, "数据起始位置"},
        {shortDirectory, "目录区的长度"},
        {noise + "\x1D", "超过99999字节"},
        {good[1], nullptr},
        {good[2].substr(0, good[2].size() - 1), "没有记录结束符"},
    };
    std::string file;
    std::vector<qint64> offsets;
    for (const Part &p : parts) {
        offsets.push_back(static_cast<qint64>(file.size()));
        file += p.bytes;
    }
    TempDir dir;
    const std::vector<OfferItem> items = readAll(write(dir, "a.mrc", file));
    ASSERT_EQ(items.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Origin &origin = std::visit([](const auto &item) -> const Origin & { return item.origin; }, items[i]);
        EXPECT_EQ(origin.number, static_cast<qint64>(i + 1));
        EXPECT_EQ(origin.offset, offsets[i]) << i;
        if (!parts[i].reason) {
            EXPECT_TRUE(std::holds_alternative<OfferRecord>(items[i])) << i << " " << s(std::get<BrokenItem>(items[i]).reason);
            continue;
        }
        const BrokenItem *b = std::get_if<BrokenItem>(&items[i]);
        ASSERT_NE(b, nullptr) << i;
        EXPECT_TRUE(b->reason.contains(q(parts[i].reason))) << i << ": " << s(b->reason);
    }
    EXPECT_EQ(s(recordAt(items, 7).field(Role::Title)), "三体：死神永生");
}

TEST(MarcOffer, ARecordThatSaysUnicodeButIsNotIsReadAsGb18030)
{
    // The first GB18030 record declares 0120 in 100 $a; the same record
    // declaring 50 (Unicode) still reads, since its bytes are no UTF-8.
    std::string record = marcRecords("offer_gb18030.mrc").at(0);
    const std::size_t at = record.find("y0chiy0120");
    ASSERT_NE(at, std::string::npos);
    record.replace(at + 6, 4, "50  ");
    TempDir dir;
    const std::vector<OfferItem> items = readAll(write(dir, "a.mrc", record));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(s(recordAt(items, 0).field(Role::Title)), "活着");
    EXPECT_EQ(s(recordAt(items, 0).field(Role::Publisher)), "作家出版社");
    EXPECT_TRUE(recordAt(items, 0).marcXml.contains(q("y0chiy50  ")));
}

TEST(MarcOffer, TheFrameOfARecord)
{
    const std::string record = marcRecords("offer_utf8.mrc").at(0);
    const auto parsed = parseIso2709(QByteArrayView(record.data(), static_cast<qsizetype>(record.size() - 1)));
    const MarcFrame *frame = std::get_if<MarcFrame>(&parsed);
    ASSERT_NE(frame, nullptr) << s(std::get<QString>(parsed));
    ASSERT_GE(frame->fields.size(), 7);
    EXPECT_EQ(frame->fields[0].tag, "001");
    EXPECT_EQ(frame->fields[0].data, "CAL012005001");
    const MarcField &isbn = frame->fields[1];
    EXPECT_EQ(isbn.tag, "010");
    EXPECT_EQ(isbn.indicators, "  ");
    ASSERT_EQ(isbn.subfields.size(), 3);
    EXPECT_EQ(isbn.subfields[0].code, 'a');
    EXPECT_EQ(isbn.subfields[0].data, "978-7-5339-1845-3");
    EXPECT_EQ(isbn.subfields[2].code, 'd');
    EXPECT_EQ(isbn.subfields[2].data, "CNY18.00");
}
