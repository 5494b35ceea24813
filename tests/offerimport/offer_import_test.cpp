// Offers made into a catalogue directory: the fixtures written by other
// programs (tests/fixtures/offers/expected.json says what each holds) are
// imported and their books read back field by field from the catalogue;
// rejects, duplicates, class rows, the tree, captions, the column map, the
// files beside the catalogue, and imports that must leave nothing behind.

#include "offerimport/offer_import.h"

#include "catalogue/collections.h"
#include "catalogue/catalogue_database.h"
#include "categories/class_table_tree.h"
#include "categories/tree_file.h"
#include "core/isbn.h"
#include "core/settings.h"
#include "db/database.h"
#include "db/password.h"
#include "offers/offer_reader.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <optional>
#include <set>

using namespace tavrin;
using namespace tavrin::offerimport;
using tavrin::test::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kPassword = "offer-pass";

QString q(const std::string &s) { return QString::fromStdString(s); }
std::string s(const QString &text) { return text.toStdString(); }

QString fixtureFile(const std::string &name) { return q(test::fixture("offers/" + name).string()); }

ImportRequest requestFor(const std::vector<QString> &offers, const fs::path &out)
{
    ImportRequest r;
    r.offers = offers;
    r.outDir = out;
    r.password = kPassword;
    r.companions.settings = Settings::fileText(kPassword);
    return r;
}

using Row = std::map<std::string, std::optional<std::string>>;

std::vector<Row> rowsOf(db::Connection &c, const std::string &sql, std::vector<db::Value> params = {})
{
    db::Query query(c);
    query.setStatement(db::Statement(sql, std::move(params)));
    query.open();
    std::vector<Row> rows;
    const auto names = query.columnNames();
    for (; !query.eof(); query.next()) {
        Row row;
        for (const auto &name : names)
            row[name] = query.isNull(name) ? std::nullopt : std::optional<std::string>(query.text(name));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string quoted(std::string_view table) { return db::quoteIdentifier(table); }

// Every book of the catalogue with the table it stands in, by book number.
std::map<std::string, Row> booksOf(db::Connection &c)
{
    std::map<std::string, Row> books;
    for (const Collection &col : collections())
        for (Row &row : rowsOf(c, "select * from " + quoted(col.table) + " order by rowid")) {
            row["table"] = std::string(col.table);
            books[*row["KX号"]] = std::move(row);
        }
    return books;
}

struct RejectLine {
    std::string source;
    std::string number;
    std::string reason;
    std::string raw;
};

std::vector<RejectLine> rejectsOf(const fs::path &file)
{
    std::vector<RejectLine> lines;
    const std::string text = test::readBytes(file);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        EXPECT_EQ(fields.size(), 4u) << line;
        fields.resize(4);
        lines.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return lines;
}

// The price as the catalogue's REAL column shows it, read here from the
// offer's text without the reader's own rule: the currency words and signs
// go, what is left must be a number.
std::optional<double> priceOf(const QString &text)
{
    QString t = text.normalized(QString::NormalizationForm_KC);
    for (const char *word : {"CNY", "RMB", "元", "¥", " "})
        t.remove(QString::fromUtf8(word), Qt::CaseInsensitive);
    static const QRegularExpression number(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    if (!number.match(t).hasMatch())
        return std::nullopt;
    return t.toDouble();
}

std::optional<std::string> yearOf(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]{4}"));
    const auto m = digits.match(text);
    return m.hasMatch() ? std::optional<std::string>(s(m.captured(0))) : std::nullopt;
}

std::optional<std::string> orNull(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<std::string>(s(text));
}

QJsonObject expectations()
{
    QFile file(fixtureFile("expected.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The raw record of a row: the JSON array of [header, text] pairs.
QJsonArray cellsOf(const std::string &raw) { return QJsonDocument::fromJson(QByteArray::fromStdString(raw)).array(); }

} // namespace

TEST(OfferImport, EveryFixtureImportsAsItsWriterWroteIt)
{
    const QJsonObject all = expectations();
    ASSERT_EQ(all.size(), 9) << "expected.json is missing or incomplete";
    // The entries of expected.json by file: a workbook's sheets are all read.
    std::map<QString, std::vector<QJsonObject>> byFile;
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject want = it.value().toObject();
        byFile[want.contains(QStringLiteral("file")) ? want.value(QStringLiteral("file")).toString() : it.key()]
            .push_back(want);
    }
    ASSERT_EQ(byFile.size(), 8u);

    for (const auto &[name, sheets] : byFile) {
        SCOPED_TRACE(s(name));
        TempDir dir;
        const QString path = fixtureFile(s(name));
        const ImportSummary summary = importOffers(requestFor({path}, dir.path()));
        ASSERT_EQ(summary.files.size(), 1u);
        db::Connection c(catalogueDatabase(dir / "class.mdb", kPassword));
        const std::map<std::string, Row> books = booksOf(c);
        std::map<std::string, Row> kept;
        for (Row &row : rowsOf(c, "select * from 征订原始记录"))
            kept[*row["KX号"]] = std::move(row);
        const std::vector<RejectLine> rejects = rejectsOf(summary.rejectFile);

        std::int64_t read = 0, imported = 0, rejected = 0, duplicates = 0;
        std::set<std::string> isbnsKept;
        std::size_t nextReject = 0;
        for (const QJsonObject &sheet : sheets) {
            const QString reported = sheet.value(QStringLiteral("reportedSheet")).toString();
            const std::string source = s(reported.isEmpty() ? path : path + u'#' + reported);
            for (const QJsonValue &value : sheet.value(QStringLiteral("items")).toArray()) {
                const QJsonObject item = value.toObject();
                const std::string number = std::to_string(item.value(QStringLiteral("number")).toInteger());
                SCOPED_TRACE(source + " item " + number);
                ++read;
                auto expectReject = [&](const std::string &reason) {
                    ++rejected;
                    ASSERT_LT(nextReject, rejects.size());
                    const RejectLine &line = rejects[nextReject++];
                    EXPECT_EQ(line.source, source);
                    EXPECT_EQ(line.number, number);
                    EXPECT_NE(line.reason.find(reason), std::string::npos) << line.reason;
                };
                if (item.contains(QStringLiteral("broken"))) {
                    expectReject(s(item.value(QStringLiteral("broken")).toString()));
                    continue;
                }
                const QJsonObject f = item.value(QStringLiteral("fields")).toObject();
                auto field = [&](const char *role) { return f.value(QString::fromUtf8(role)).toString(); };
                const Isbn isbn = Isbn::parse(field("ISBN"));
                if (field("书名").isEmpty()) {
                    expectReject("没有书名");
                    continue;
                }
                if (field("分类号").isEmpty()) {
                    expectReject("没有分类号");
                    continue;
                }
                if (isbn.isValid() && !isbnsKept.insert(s(isbn.isbn13())).second) {
                    ++duplicates;
                    expectReject("重复（ISBN 相同）");
                    continue;
                }
                ++imported;
                const std::string bookNumber = isbn.isValid() ? "KX" + s(isbn.isbn13()) : std::string();
                const Row *book = nullptr;
                if (!bookNumber.empty()) {
                    const auto it = books.find(bookNumber);
                    ASSERT_NE(it, books.end()) << bookNumber;
                    book = &it->second;
                } else {
                    for (const auto &[kx, row] : books)
                        if (row.at("书名") == s(field("书名")))
                            book = &row;
                    ASSERT_NE(book, nullptr);
                    EXPECT_EQ(book->at("KX号")->substr(0, 3), "KXH");
                }
                const Row &b = *book;
                const std::string classNo = s(field("分类号"));
                EXPECT_EQ(b.at("table"), std::string(*collectionTable(*collectionOfClassNumber(classNo))));
                EXPECT_EQ(b.at("图书馆代码"), b.at("table"));
                EXPECT_EQ(b.at("书名"), s(field("书名")));
                EXPECT_EQ(b.at("作者"), s(field("作者")));
                EXPECT_EQ(b.at("出版日期"), s(field("出版日期")));
                EXPECT_EQ(b.at("出版日期范围"), yearOf(field("出版日期")));
                EXPECT_EQ(b.at("页数"), s(field("页数")));
                EXPECT_EQ(b.at("分类号"), classNo);
                EXPECT_EQ(b.at("选中标志"), "0");
                EXPECT_EQ(b.at("ISBN"), isbn.isValid() ? orNull(isbn.isbn13()) : orNull(field("ISBN")));
                EXPECT_EQ(b.at("出版社"), orNull(field("出版社")));
                const std::optional<double> price = priceOf(field("定价"));
                ASSERT_EQ(b.at("定价").has_value(), price.has_value());
                if (price) {
                    EXPECT_DOUBLE_EQ(std::stod(*b.at("定价")), *price);
                }
                EXPECT_EQ(b.at("复本数"), orNull(field("复本数")));

                // The offer's record of the book is kept beside it.
                const auto record = kept.find(*b.at("KX号"));
                ASSERT_NE(record, kept.end());
                EXPECT_EQ(record->second.at("图书馆代码"), b.at("table"));
                EXPECT_EQ(record->second.at("来源文件"), source);
                EXPECT_EQ(record->second.at("来源位置"), number);
                const std::string raw = *record->second.at("原始记录");
                if (item.contains(QStringLiteral("cells")))
                    EXPECT_EQ(cellsOf(raw), item.value(QStringLiteral("cells")).toArray());
                else if (sheet.value(QStringLiteral("header")).toInt() == 0)
                    EXPECT_TRUE(raw.starts_with("<record") && raw.find(s(field("书名")).substr(0, 6)) != std::string::npos)
                        << raw;
                else {
                    // Every cell of the row, the title among them.
                    bool hasTitle = false;
                    for (const QJsonValue &pair : cellsOf(raw))
                        hasTitle = hasTitle || pair.toArray().at(1).toString() == field("书名");
                    EXPECT_TRUE(hasTitle) << raw;
                }
            }
        }
        EXPECT_EQ(nextReject, rejects.size());
        EXPECT_EQ(books.size(), static_cast<std::size_t>(imported));
        EXPECT_EQ(kept.size(), static_cast<std::size_t>(imported));
        const FileReport &report = summary.files[0];
        EXPECT_EQ(report.file, path);
        EXPECT_EQ(report.read, read);
        EXPECT_EQ(report.imported, imported);
        EXPECT_EQ(report.rejected, rejected);
        EXPECT_EQ(report.duplicates, duplicates);
        EXPECT_TRUE(report.problems.isEmpty()) << s(report.problems.join('\n'));
    }
}

TEST(OfferImport, TheSameOffersGiveTheSameBookNumbersEveryTime)
{
    const std::vector<QString> offers = {fixtureFile("offer_gb18030.csv"), fixtureFile("offer.xlsx"),
                                         fixtureFile("offer_utf8.mrc")};
    TempDir first, second;
    importOffers(requestFor(offers, first.path()));
    importOffers(requestFor(offers, second.path()));
    db::Connection a(catalogueDatabase(first / "class.mdb", kPassword));
    db::Connection b(catalogueDatabase(second / "class.mdb", kPassword));
    const auto booksA = booksOf(a);
    EXPECT_EQ(booksA.size(), 6u);
    EXPECT_EQ(booksA, booksOf(b));
    // A book without a valid ISBN gets a number made from its content.
    std::size_t hashed = 0;
    for (const auto &[kx, row] : booksA)
        hashed += kx.starts_with("KXH") ? 1 : 0;
    EXPECT_EQ(hashed, 1u);
}

TEST(OfferImport, DuplicatesWithinTheOffersAreRejectedNamingTheRowTheyRepeat)
{
    TempDir dir;
    const fs::path csv = dir / "dup.csv";
    test::writeBytes(csv, "ISBN,书名,作者,出版社,分类号\n"
                          "978-7-5063-6543-7,活着,余华著,作家出版社,I247.57\n"    // 2 kept
                          "7-5063-6543-X,活着,余华,作家出版社,I247.57\n"          // 3 same ISBN as 2
                          ",边城,沈从文著,人民文学出版社,I246.5\n"               // 4 kept
                          ",《边城》,沈从文 著,人民文学出版社,I246.5\n"          // 5 same texts as 4
                          "9787020024759,边城,沈从文,人民文学出版社,I246.5\n"    // 6 an ISBN, texts of 4
                          "9787506365437,活着（新版）,余华著,作家出版社,I247.57\n" // 7 same ISBN as 2
                          "9787020024766,边城,沈从文,人民文学出版社,I246.5\n"    // 8 same texts as 4
                          "978-7-5063-6543-8,活着,余华著,作家出版社,I247.57\n"    // 9 bad ISBN, texts of 2
                          "9787506365444,许三观卖血记,余华著,作家出版社,I247.57\n"); // 10 kept
    const fs::path out = dir / "out";
    const ImportSummary summary = importOffers(requestFor({q(csv.string())}, out));
    const FileReport &r = summary.files.at(0);
    EXPECT_EQ(r.read, 9);
    EXPECT_EQ(r.imported, 3);
    EXPECT_EQ(r.rejected, 6);
    EXPECT_EQ(r.duplicates, 6);
    const std::string src = csv.string();
    const std::vector<std::pair<std::string, std::string>> want = {
        {"3", "与 " + src + " 第2行重复（ISBN 相同）"},
        {"5", "与 " + src + " 第4行重复（书名、作者、出版社相同）"},
        {"6", "与 " + src + " 第4行重复（书名、作者、出版社相同）"},
        {"7", "与 " + src + " 第2行重复（ISBN 相同）"},
        {"8", "与 " + src + " 第4行重复（书名、作者、出版社相同）"},
        {"9", "与 " + src + " 第2行重复（书名、作者、出版社相同）"},
    };
    const auto lines = rejectsOf(summary.rejectFile);
    ASSERT_EQ(lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lines[i].source, src);
        EXPECT_EQ(lines[i].number, want[i].first);
        EXPECT_EQ(lines[i].reason, want[i].second);
    }
    db::Connection c(catalogueDatabase(out / "class.mdb", kPassword));
    std::set<std::string> numbers;
    for (const auto &[kx, row] : booksOf(c))
        numbers.insert(kx);
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_TRUE(numbers.count("KX9787506365437"));
    EXPECT_TRUE(numbers.count("KX9787506365444"));
}

TEST(OfferImport, TheRejectFileHoldsOneLinePerRejectByteForByte)
{
    TempDir dir;
    const fs::path csv = dir / "rejects.csv";
    test::writeBytes(csv, "ISBN,书名,作者,分类号,备注\n"
                          "9787506365437,\"活着\ta\",余华,L12,\"一\\二\"\n"
                          "9787506365444,无类,余华,,\"多\n行\"\n"
                          ",,余华,,\n"
                          "9787506365451,很长的类号,余华,I247.5512345678901,\n"
                          "9787506365468,好书,余华,i247.57,\n");
    const fs::path out = dir / "out";
    const ImportSummary summary = importOffers(requestFor({q(csv.string())}, out));
    EXPECT_EQ(summary.files.at(0).imported, 1);
    const std::string src = csv.string();
    const std::string want =
        src + "\t2\t分类号“L12”不属于22个基本大类（A-Z）中的任何一个\t"
              "[[\"ISBN\",\"9787506365437\"],[\"书名\",\"活着\\\\ta\"],[\"作者\",\"余华\"],[\"分类号\",\"L12\"],"
              "[\"备注\",\"一\\\\\\\\二\"]]\n" +
        src + "\t3\t没有分类号\t[[\"ISBN\",\"9787506365444\"],[\"书名\",\"无类\"],[\"作者\",\"余华\"],"
              "[\"分类号\",\"\"],[\"备注\",\"多\\\\n行\"]]\n" +
        src + "\t5\t这一行既没有ISBN也没有书名\t\n" +
        src + "\t6\t分类号“I247.5512345678901”超过17个字符，分类树中放不下\t"
              "[[\"ISBN\",\"9787506365451\"],[\"书名\",\"很长的类号\"],[\"作者\",\"余华\"],"
              "[\"分类号\",\"I247.5512345678901\"],[\"备注\",\"\"]]\n";
    EXPECT_EQ(test::readBytes(out / kRejectFileName), want);
    db::Connection c(catalogueDatabase(out / "class.mdb", kPassword));
    const auto books = booksOf(c);
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books.begin()->second.at("分类号"), "I247.57");
}

TEST(OfferImport, ClassTableHoldsEveryClassNumberWithItsPrefixesAndGivesTheTree)
{
    TempDir dir;
    const fs::path csv = dir / "classes.csv";
    test::writeBytes(csv, "书名,分类号\n甲,I247.55\n乙,I247.57\n丙,TP301.6\n丁,I247\n");
    const ImportSummary summary = importOffers(requestFor({q(csv.string())}, dir / "out"));
    db::Connection c(catalogueDatabase(dir / "out" / "class.mdb", kPassword));
    std::vector<std::string> rows;
    for (const Row &row : rowsOf(c, "select * from 分类表 where 级别 <> '1' order by 分类号"))
        rows.push_back(*row.at("分类号") + "|" + *row.at("分类名称") + "|" + *row.at("级别") + "|" +
                       *row.at("包含于") + "|" + *row.at("图书馆代码"));
    const std::vector<std::string> want = {
        "I2|I2|2|I|文学图书馆",           "I24|I24|3|I2|文学图书馆",
        "I247|I247|4|I24|文学图书馆",     "I247.5|I247.5|5|I247|文学图书馆",
        "I247.55|I247.55|6|I247.5|文学图书馆", "I247.57|I247.57|6|I247.5|文学图书馆",
        "TP|TP|2|T|工业技术图书馆",       "TP3|TP3|3|TP|工业技术图书馆",
        "TP30|TP30|4|TP3|工业技术图书馆", "TP301|TP301|5|TP30|工业技术图书馆",
        "TP301.6|TP301.6|6|TP301|工业技术图书馆",
    };
    EXPECT_EQ(rows, want);
    EXPECT_EQ(summary.categories, 22 + static_cast<std::int64_t>(want.size()));
    // One row per collection of its own letter, and 图书馆表 names the same.
    const auto collectionRows = rowsOf(c, "select 编号, 图书馆代码, 分类号, 选择标志 from 图书馆表 order by 编号");
    ASSERT_EQ(collectionRows.size(), 22u);
    EXPECT_EQ(collectionRows[9].at("分类号"), "T");
    EXPECT_EQ(collectionRows[9].at("图书馆代码"), "工业技术图书馆");
    EXPECT_EQ(collectionRows[8].at("分类号"), "I");
    EXPECT_EQ(collectionRows[8].at("选择标志"), "0");
    EXPECT_EQ(rowsOf(c, "select * from 分类表 where 级别 = '1'").size(), 22u);

    // The tree file is the tree of that 分类表.
    EXPECT_EQ(test::readBytes(summary.treeFile), writeTree(buildCategoryTree(c)));
    const std::vector<TreeNode> tree = readTreeFile(summary.treeFile);
    const TreeNode &literature = tree.at(0).children.at(8);
    EXPECT_EQ(literature.record.classNo(), "I");
    ASSERT_EQ(literature.children.size(), 1u);
    const TreeNode *node = &literature.children[0];
    for (const char *classNo : {"I2", "I24", "I247", "I247.5"}) {
        EXPECT_EQ(node->record.classNo(), classNo);
        ASSERT_FALSE(node->children.empty());
        node = &node->children[0];
    }
    EXPECT_EQ(node->record.classNo(), "I247.55");
    EXPECT_EQ(node->record.level(), "6");
}

TEST(OfferImport, CaptionsComeFromTheNamedClassTableElseTheClassNumber)
{
    test::TestCatalogue earlier;
    earlier.addCategory("文学图书馆", "I24", "中国文学作品", "3", "I2");
    earlier.addCategory("文学图书馆", "i247", "小说", "4", "I24");
    earlier.addCategory("文学图书馆", "I247", "不取第二行", "4", "I24");
    earlier.addCategory("文学图书馆", "I", "", "1", "");
    TempDir dir;
    const fs::path csv = dir / "c.csv";
    test::writeBytes(csv, "书名,分类号\n甲,I247.55\n");
    ImportRequest request = requestFor({q(csv.string())}, dir / "out");
    request.captions = readClassCaptions(earlier.connection());
    importOffers(request);
    db::Connection c(catalogueDatabase(dir / "out" / "class.mdb", kPassword));
    std::map<std::string, std::string> captions;
    for (const Row &row : rowsOf(c, "select 分类号, 分类名称 from 分类表 where 图书馆代码 = '文学图书馆'"))
        captions[*row.at("分类号")] = *row.at("分类名称");
    const std::map<std::string, std::string> want = {
        {"I", "文学图书馆"}, {"I2", "I2"},         {"I24", "中国文学作品"},
        {"I247", "小说"},    {"I247.5", "I247.5"}, {"I247.55", "I247.55"},
    };
    EXPECT_EQ(captions, want);
}

TEST(OfferImport, AColumnMapReadsListsThatNameTheirColumnsOtherwise)
{
    TempDir dir;
    const fs::path csv = dir / "map.csv";
    test::writeBytes(csv, "图书名称,中图号,码洋,ISBN\n活着,I247.57,CNY20.00,9787506365437\n");
    ImportRequest request = requestFor({q(csv.string())}, dir / "out");
    request.columns = offers::ColumnMap::parse(QStringLiteral("书名=图书名称,分类号=中图号,定价=码洋"));
    const ImportSummary summary = importOffers(request);
    EXPECT_EQ(summary.files.at(0).imported, 1);
    db::Connection c(catalogueDatabase(dir / "out" / "class.mdb", kPassword));
    const auto books = booksOf(c);
    ASSERT_EQ(books.count("KX9787506365437"), 1u);
    const Row &b = books.at("KX9787506365437");
    EXPECT_EQ(b.at("书名"), "活着");
    EXPECT_EQ(b.at("定价"), "20.0");
    // Without the map the list has no header the reader knows.
    TempDir other;
    EXPECT_THROW(importOffers(requestFor({q(csv.string())}, other / "out")), ImportError);
}

TEST(OfferImport, WritesTheFilesTheProgramNeedsBesideTheCatalogue)
{
    TempDir dir;
    ImportRequest request = requestFor({fixtureFile("offer_gb18030.csv")}, dir / "new" / "deeper");
    request.companions.yearsIni = std::string("[Count]\r\nIntervalCount=0\r\n");
    request.companions.helpPage = std::string("<html>帮助</html>");
    request.companions.accessResultTemplate = std::string("not really access");
    const ImportSummary summary = importOffers(request);
    const fs::path out = dir / "new" / "deeper";
    EXPECT_EQ(summary.catalogue, out / "class.mdb");
    EXPECT_EQ(test::readBytes(out / "years.ini"), *request.companions.yearsIni);
    EXPECT_EQ(test::readBytes(out / "help.html"), *request.companions.helpPage);
    EXPECT_EQ(test::readBytes(out / "sr-access.mdb"), *request.companions.accessResultTemplate);
    EXPECT_EQ(test::readBytes(out / "tavrin.ini"), Settings::fileText(kPassword));
    struct stat st {};
    ASSERT_EQ(::stat((out / "tavrin.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Settings::load(out).password, kPassword);
    {
        db::Connection result(db::withRollbackJournal(db::sqliteFile(out / "sr.mdb")));
        EXPECT_EQ(rowsOf(result, "select * from 挑书结果").size(), 0u);
    }
    // The catalogue opens with its password only.
    db::Connection wrong(catalogueDatabase(out / "class.mdb", "another"));
    EXPECT_THROW(wrong.open(), db::DbError);
    // Nothing else is left in the directory.
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(out))
        names.insert(entry.path().filename().string());
    const std::set<std::string> want = {"class.mdb", "testlevel.bin", "years.ini", "sr.mdb",
                                        "sr-access.mdb", "help.html", "tavrin.ini", kRejectFileName};
    EXPECT_EQ(names, want);
}

TEST(OfferImport, ADirectoryThatHoldsACatalogueIsRefusedAndLeftAsItWas)
{
    TempDir dir;
    test::writeBytes(dir / "class.mdb", "the library's own");
    test::writeBytes(dir / "years.ini", "theirs");
    ImportRequest request = requestFor({fixtureFile("offer_gb18030.csv")}, dir.path());
    request.companions.yearsIni = std::string("ours");
    try {
        importOffers(request);
        ADD_FAILURE() << "imported into a directory with a catalogue";
    } catch (const ImportError &e) {
        EXPECT_NE(std::string(e.what()).find("已有 class.mdb"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::readBytes(dir / "class.mdb"), "the library's own");
    EXPECT_EQ(test::readBytes(dir / "years.ini"), "theirs");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(OfferImport, FailedAndCancelledImportsLeaveNothingBehind)
{
    TempDir dir;
    const fs::path empty = dir / "empty.csv";
    test::writeBytes(empty, "");
    const fs::path good = dir / "good.csv";
    test::writeBytes(good, "书名,分类号\n甲,I247\n乙,I248\n");
    fs::create_directories(dir / "existing");

    struct Case {
        const char *what;
        std::vector<QString> offers;
        bool cancel;
    };
    const Case cases[] = {
        {"a file that is no offer, after a good one", {q(good.string()), q(empty.string())}, false},
        {"a file that is missing", {q((dir / "missing.xlsx").string())}, false},
        {"cancelled at the first record", {q(good.string())}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path &out : {dir / "made", dir / "existing"}) {
            ImportRequest request = requestFor(c.offers, out);
            std::atomic<bool> cancel{false};
            request.cancel = &cancel;
            request.progress = [&](const ImportProgress &p) {
                if (c.cancel && p.file == 1)
                    cancel = true;
            };
            if (c.cancel)
                EXPECT_THROW(importOffers(request), ImportCancelled);
            else
                EXPECT_THROW(importOffers(request), ImportError);
        }
        // A directory the import made is gone again; one that was there is empty.
        EXPECT_FALSE(fs::exists(dir / "made"));
        EXPECT_TRUE(fs::is_empty(dir / "existing"));
    }
}

TEST(OfferImport, ProgressTellsTheFilesAndTheItemsRead)
{
    TempDir dir;
    std::vector<ImportProgress> told;
    ImportRequest request = requestFor({fixtureFile("offer_utf8.csv"), fixtureFile("offer_utf8.mrc")}, dir / "out");
    request.progress = [&](const ImportProgress &p) { told.push_back(p); };
    importOffers(request);
    ASSERT_GE(told.size(), 3u);
    EXPECT_EQ(told.front().file, 1);
    EXPECT_EQ(told.front().files, 2);
    EXPECT_EQ(told.front().fileName, fixtureFile("offer_utf8.csv"));
    EXPECT_EQ(told.back().stage, ImportProgress::Stage::Indexing);
    EXPECT_EQ(told.back().itemsRead, 5 + 3);
    for (std::size_t i = 1; i < told.size(); ++i)
        EXPECT_GE(told[i].itemsRead, told[i - 1].itemsRead);
}
