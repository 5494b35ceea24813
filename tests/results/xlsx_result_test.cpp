// The Excel result: written by our writer, read back cell by cell by an
// independent reader (Python's openpyxl) and by our own reader, and given
// up without trace when the writing fails.

#include "core/file_io.h"
#include "results/xlsx_result_reader.h"
#include "results/xlsx_result_writer.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <set>

using namespace tavrin;
using namespace tavrin::results;
using tavrin::test::readBytes;
using tavrin::test::TempDir;
using tavrin::test::writeBytes;
namespace fs = std::filesystem;

namespace {

// A Python that has openpyxl (Debian's python3-openpyxl goes with the
// system's Python, which may not be the first python3 on the path).
QString pythonWithOpenpyxl()
{
    for (const QString &python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    return {};
}

// What openpyxl reads in the workbook (see xlsx_dump.py).
QJsonObject openpyxlView(const fs::path &file)
{
    static const QString python = pythonWithOpenpyxl();
    if (python.isEmpty()) {
        ADD_FAILURE() << "no python3 with openpyxl (Debian python3-openpyxl)";
        return {};
    }
    QProcess p;
    p.start(python, {QStringLiteral(TAVRIN_XLSX_DUMP), QString::fromStdString(file.string())});
    const bool finished = p.waitForFinished(100000);
    EXPECT_TRUE(finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A cell as one comparable text: "text:…", "number:19.8@0.00",
// "formula:=SUM(H2:H4)=6@0" or "empty".
std::string cellText(const QJsonValue &cell)
{
    const QJsonObject c = cell.toObject();
    const QString type = c.value(QLatin1String("type")).toString();
    const QJsonValue value = c.value(QLatin1String("value"));
    const QString format = c.value(QLatin1String("format")).toString();
    auto number = [](const QJsonValue &v) { return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest); };
    if (type == QLatin1String("empty"))
        return "empty";
    if (type == QLatin1String("text"))
        return ("text:" + value.toString()).toStdString();
    if (type == QLatin1String("number"))
        return ("number:" + number(value) + "@" + format).toStdString();
    if (type == QLatin1String("formula"))
        return ("formula:" + c.value(QLatin1String("formula")).toString() + "=" + number(value) + "@" + format)
            .toStdString();
    return (type + ":" + value.toString()).toStdString();
}

std::vector<std::vector<std::string>> cellTexts(const QJsonObject &view)
{
    std::vector<std::vector<std::string>> rows;
    for (const QJsonValue &row : view.value(QLatin1String("rows")).toArray()) {
        rows.emplace_back();
        for (const QJsonValue &cell : row.toArray())
            rows.back().push_back(cellText(cell));
    }
    return rows;
}

const std::vector<std::string> kHeader = {"text:ISBN", "text:书名", "text:作者", "text:出版社", "text:出版日期",
                                          "text:定价", "text:分类号", "text:复本数", "text:小计", "text:KX号"};

void writeBooks(const fs::path &target, const std::vector<PickRow> &books)
{
    XlsxResultWriter writer(target);
    for (const PickRow &b : books)
        writer.write(b);
    writer.commit();
}

std::set<std::string> filesIn(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

PickRow numberedBook(int i)
{
    PickRow b;
    // Every third book has an ISBN-10 that begins with zero.
    b.isbn = i % 3 == 0 ? "0" + std::to_string(100000000 + i) : std::to_string(9787000000000LL + i);
    b.title = "书名" + std::to_string(i) + (i % 2 ? "（第2版）" : "");
    b.author = "作者" + std::to_string(i % 97);
    b.publisher = "出版社" + std::to_string(i % 13);
    b.published = std::to_string(1990 + i % 30);
    b.classNumber = "TP" + std::to_string(i % 400);
    b.bookNumber = "KX" + std::to_string(100000 + i);
    if (i % 10 != 7)
        b.priceFen = 100 + (i * 37) % 20000;
    b.copies = 1 + i % 4;
    return b;
}

} // namespace

TEST(XlsxResult, OpenpyxlReadsEveryCellAsWritten)
{
    TempDir dir;
    const fs::path file = dir / "结果.xlsx";
    PickRow a{"0306406152", "少年小树之歌（插图本）", "[美]佛瑞斯特·卡特著", "浙江文艺出版社", "2005.7",
              "I712.45", "KX000123", 1980, 2};
    PickRow b{"9787533918453", "Data \"Structures\", 2nd", "Knuth, D.", "人民邮电出版社", "2019", "TP311", "0012",
              std::nullopt, 1};
    PickRow c{"", "红楼梦", "曹雪芹", "", "", "I242.4", "KX9", 5, 3};
    writeBooks(file, {a, b, c});

    const QJsonObject view = openpyxlView(file);
    EXPECT_EQ(view.value(QLatin1String("sheets")).toArray(), QJsonArray({QStringLiteral("挑书结果")}));
    EXPECT_EQ(view.value(QLatin1String("freeze")).toString(), QStringLiteral("A2"));
    EXPECT_EQ(view.value(QLatin1String("autofilter")).toString(), QStringLiteral("A1:J4"));
    const QJsonObject widths = view.value(QLatin1String("widths")).toObject();
    for (const char *column : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"})
        EXPECT_GE(widths.value(QLatin1String(column)).toDouble(), 8.0) << column;
    EXPECT_GE(widths.value(QLatin1String("A")).toDouble(), 15.0);
    EXPECT_GE(widths.value(QLatin1String("B")).toDouble(), 30.0);

    const std::vector<std::vector<std::string>> expected = {
        kHeader,
        {"text:0306406152", "text:少年小树之歌（插图本）", "text:[美]佛瑞斯特·卡特著", "text:浙江文艺出版社",
         "text:2005.7", "number:19.8@0.00", "text:I712.45", "number:2@0", "number:39.6@0.00", "text:KX000123"},
        {"text:9787533918453", "text:Data \"Structures\", 2nd", "text:Knuth, D.", "text:人民邮电出版社", "text:2019",
         "empty", "text:TP311", "number:1@0", "empty", "text:0012"},
        {"empty", "text:红楼梦", "text:曹雪芹", "empty", "empty", "number:0.05@0.00", "text:I242.4", "number:3@0",
         "number:0.15@0.00", "text:KX9"},
        {"text:合计", "number:3@\"共\"0\"种\"", "empty", "empty", "empty", "number:1@\"无定价\"0\"种\"", "empty",
         "formula:=SUM(H2:H4)=6@0", "formula:=SUM(I2:I4)=39.75@0.00", "empty"},
    };
    EXPECT_EQ(cellTexts(view), expected);
}

TEST(XlsxResult, NoBooksGivesHeaderAndZeroTotals)
{
    TempDir dir;
    const fs::path file = dir / "empty.xlsx";
    writeBooks(file, {});
    const QJsonObject view = openpyxlView(file);
    EXPECT_EQ(view.value(QLatin1String("freeze")).toString(), QStringLiteral("A2"));
    EXPECT_EQ(view.value(QLatin1String("autofilter")).toString(), QStringLiteral("A1:J1"));
    const std::vector<std::vector<std::string>> expected = {
        kHeader,
        {"text:合计", "number:0@\"共\"0\"种\"", "empty", "empty", "empty", "number:0@\"无定价\"0\"种\"", "empty",
         "number:0@0", "number:0@0.00", "empty"},
    };
    EXPECT_EQ(cellTexts(view), expected);
    EXPECT_TRUE(readXlsxResult(file).empty());
}

TEST(XlsxResult, TenThousandBooksReadBackByBothReaders)
{
    TempDir dir;
    const fs::path file = dir / "big.xlsx";
    std::vector<PickRow> books;
    std::int64_t copies = 0, subtotalFen = 0, unpriced = 0;
    for (int i = 0; i < 10000; ++i) {
        books.push_back(numberedBook(i));
        copies += books.back().copies;
        if (books.back().priceFen)
            subtotalFen += *books.back().priceFen * books.back().copies;
        else
            ++unpriced;
    }
    writeBooks(file, books);

    EXPECT_EQ(readXlsxResult(file), books);

    const QJsonObject view = openpyxlView(file);
    EXPECT_EQ(view.value(QLatin1String("autofilter")).toString(), QStringLiteral("A1:J10001"));
    const std::vector<std::vector<std::string>> rows = cellTexts(view);
    ASSERT_EQ(rows.size(), 10002u);
    for (int i = 0; i < 10000; ++i) {
        const PickRow &b = books[static_cast<std::size_t>(i)];
        const std::vector<std::string> &row = rows[static_cast<std::size_t>(i) + 1];
        ASSERT_EQ(row.size(), 10u);
        EXPECT_EQ(row[0], "text:" + b.isbn) << i;
        EXPECT_EQ(row[5], b.priceFen ? "number:" + QString::number(*b.priceFen / 100.0, 'g', QLocale::FloatingPointShortest).toStdString() + "@0.00"
                                     : std::string("empty"))
            << i;
        EXPECT_EQ(row[7], "number:" + std::to_string(b.copies) + "@0") << i;
    }
    const std::vector<std::string> totals = {
        "text:合计", "number:10000@\"共\"0\"种\"", "empty", "empty", "empty",
        "number:" + std::to_string(unpriced) + "@\"无定价\"0\"种\"", "empty",
        "formula:=SUM(H2:H10001)=" + std::to_string(copies) + "@0",
        "formula:=SUM(I2:I10001)=" + QString::number(subtotalFen / 100.0, 'g', QLocale::FloatingPointShortest).toStdString() + "@0.00",
        "empty"};
    EXPECT_EQ(rows.back(), totals);
}

TEST(XlsxResult, OwnReaderGivesBackThePicks)
{
    TempDir dir;
    const fs::path file = dir / "picks.xlsx";
    const std::vector<PickRow> books = {
        {"0306406152", "少年小树之歌", "[美]佛瑞斯特·卡特著", "浙江文艺出版社", "2005.07", "I712.45", "KX1", 1980, 2},
        {"978-7-5339-1845-3", "上册\n下册", "", "", "2019年3月", "", "0012", std::nullopt, 1},
        {"", "控制\x01字符\t与制表符", "作者", "社", "", "", "", 1, 10},
        {"x", "價格很高", "", "", "", "", "", 123456789012, 1},
    };
    writeBooks(file, books);
    EXPECT_EQ(readXlsxResult(file), books);

    // What is no result workbook is refused with the file's name.
    const fs::path text = dir / "not.xlsx";
    writeBytes(text, "ISBN,书名\n1,2\n");
    try {
        readXlsxResult(text);
        ADD_FAILURE() << "a text file was read as a workbook";
    } catch (const FileError &e) {
        EXPECT_NE(std::string(e.what()).find("not.xlsx"), std::string::npos) << e.what();
    }
}

TEST(XlsxResult, FailedWriteLeavesTargetUntouched)
{
    struct Case {
        const char *what;
        void (*attempt)(const fs::path &target);
    };
    const Case cases[] = {
        {"given up without commit",
         [](const fs::path &target) {
             XlsxResultWriter writer(target);
             writer.write(numberedBook(1));
         }},
        {"a text longer than a cell takes",
         [](const fs::path &target) {
             XlsxResultWriter writer(target);
             writer.write(numberedBook(1));
             PickRow tooLong = numberedBook(2);
             tooLong.title = std::string(40000, 'a');
             EXPECT_THROW(writer.write(tooLong), FileError);
             EXPECT_THROW(writer.commit(), FileError);
         }},
        {"a full disk",
         [](const fs::path &target) {
             XlsxResultWriter writer(target);
             for (int i = 0; i < 3000; ++i)
                 writer.write(numberedBook(i));
             const tavrin::test::FileSizeLimit limit(16 * 1024);
             EXPECT_THROW(writer.commit(), FileError);
         }},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const fs::path target = dir / "结果.xlsx";
        writeBytes(target, "the old result");
        c.attempt(target);
        EXPECT_TRUE(readBytes(target) == "the old result") << c.what;
        EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"结果.xlsx"}) << c.what;
    }
}
