#include "results/result_files.h"

#include "catalogue/database.h"
#include "core/gbk.h"
#include "tests/results/test_catalogue.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavrin;
using namespace tavrin::results;

namespace {

const std::string kSep = "   |   ";

// The rows of 挑书结果 in stored order, each column as text ("<null>" for null).
std::vector<std::vector<std::string>> resultRows(const std::filesystem::path &file)
{
    db::Connection c(db::resultConnectionString(file));
    db::Query q(c);
    q.setSql("select KX号, 书名, 作者, 出版日期, 分类号 from 挑书结果");
    q.open();
    std::vector<std::vector<std::string>> rows;
    for (; !q.eof(); q.next()) {
        std::vector<std::string> row;
        for (const char *column : {"KX号", "书名", "作者", "出版日期", "分类号"})
            row.push_back(q.isNull(column) ? "<null>" : q.text(column));
        rows.push_back(row);
    }
    return rows;
}

// A template whose 挑书结果 refuses long titles and one book number, so that
// inserts can fail the way a too narrow column makes them fail.
const char *kStrictTemplate =
    "CREATE TABLE 挑书结果 (KX号 TEXT, 书名 TEXT, 作者 TEXT, 出版日期 TEXT, 分类号 TEXT, "
    "CONSTRAINT 书名长度 CHECK (length(书名) <= 10), CONSTRAINT 禁止 CHECK (KX号 <> 'KX-BAD'))";

} // namespace

// ---------------------------------------------------------------- readers

TEST(ResultReaders, TextLinesNeedTwoSeparators)
{
    const struct {
        const char *name;
        std::string bytes;
        std::vector<SaveDate> expected;
    } cases[] = {
        {"crlf", "A" + kSep + "B" + kSep + "C\r\n", {{"A", "C", "B"}}},
        {"cr cr lf gives no record for the empty line", "A" + kSep + "B" + kSep + "C\r\r\nD" + kSep + "E" + kSep + "F\r\r\n",
         {{"A", "C", "B"}, {"D", "F", "E"}}},
        {"lone cr and lone lf, last line without a break", "A" + kSep + "B" + kSep + "C\rD" + kSep + "E" + kSep +
                                                               "F\nG" + kSep + "H" + kSep + "I",
         {{"A", "C", "B"}, {"D", "F", "E"}, {"G", "I", "H"}}},
        {"rest keeps later separators", "A" + kSep + "B" + kSep + "au" + kSep + "1999" + kSep + "t" + kSep + "x\r\r\n",
         {{"A", "au" + kSep + "1999" + kSep + "t" + kSep + "x", "B"}}},
        {"one separator is skipped", "A" + kSep + "B\r\nC" + kSep + "D" + kSep + "E\r\n", {{"C", "E", "D"}}},
        {"empty fields", kSep + kSep + "\r\n", {{"", "", ""}}},
        {"separator needs its spaces", "A  |  B" + kSep + "C" + kSep + "D", {{"A  |  B", "D", "C"}}},
        {"gbk", toGbk("书号" + kSep + "I2" + kSep + "红楼梦\r\r\n"), {{"书号", "红楼梦", "I2"}}},
        {"empty file", "", {}},
    };
    for (const auto &c : cases) {
        test::TempDir dir;
        test::writeBytes(dir / "r.txt", c.bytes);
        std::vector<SaveDate> records;
        ReadTextResult(dir / "r.txt", records);
        EXPECT_EQ(records, c.expected) << c.name;
    }
}

TEST(ResultReaders, EveryTabLineIsARecord)
{
    const struct {
        const char *name;
        std::string bytes;
        std::vector<SaveDate> expected;
    } cases[] = {
        {"crlf", "A\tB\tC\r\n", {{"A", "C", "B"}}},
        {"rest keeps later tabs", "A\tB\tau\t1999\tt\r\n", {{"A", "au\t1999\tt", "B"}}},
        {"no tab: all is rest", "ABC\r\n", {{"", "ABC", ""}}},
        {"one tab", "A\tB", {{"A", "B", ""}}},
        {"empty lines are empty records", "\r\n\n\r", {{"", "", ""}, {"", "", ""}, {"", "", ""}}},
        {"cr cr lf adds an empty record", "A\tB\tC\r\r\n", {{"A", "C", "B"}, {"", "", ""}}},
        {"gbk", toGbk("书号\tI2\t红楼梦"), {{"书号", "红楼梦", "I2"}}},
    };
    for (const auto &c : cases) {
        test::TempDir dir;
        test::writeBytes(dir / "r.xls", c.bytes);
        std::vector<SaveDate> records;
        ReadTabResult(dir / "r.xls", records);
        EXPECT_EQ(records, c.expected) << c.name;
    }
}

TEST(ResultReaders, AppendToTheRecordsAndReportAMissingFile)
{
    test::TempDir dir;
    test::writeBytes(dir / "a.xls", "X\tY\tZ\r\n");
    std::vector<SaveDate> records{{"K", "R", "C"}};
    ReadTabResult(dir / "a.xls", records);
    EXPECT_EQ(records, (std::vector<SaveDate>{{"K", "R", "C"}, {"X", "Z", "Y"}}));

    try {
        ReadTextResult(dir / "none.txt", records);
        FAIL() << "a missing file must not read as empty";
    } catch (const ResultFileError &e) {
        EXPECT_NE(std::string(e.what()).find("none.txt"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos);
    }
}

TEST(ResultReaders, DatabaseResultFromAccessFile)
{
    std::vector<SaveDate> records;
    ReadDatabaseResult(test::fixture("access/result-picks.mdb"), "any password", records);
    ASSERT_EQ(records.size(), 38u);
    EXPECT_EQ(records[0], (SaveDate{"KX100003", "自然文化", "A111"}));
    EXPECT_EQ(records[1], (SaveDate{"KX100014", "选集基础（第2版）", "A121"}));
    EXPECT_EQ(records[37], (SaveDate{"KX100003", "同一书号再次出现", "I211"}));
}

TEST(ResultReaders, DatabaseWithoutResultTableFails)
{
    test::TempDir dir;
    test::makeTemplate(dir / "x.mdb", "CREATE TABLE other (a TEXT)");
    std::vector<SaveDate> records;
    EXPECT_THROW(ReadDatabaseResult(dir / "x.mdb", "", records), ResultFileError);
    EXPECT_TRUE(records.empty());
}

// ---------------------------------------------------------------- export writers

TEST(ResultWriters, LineWritersCreateTheFileAnew)
{
    const ExportedBook book{"KX1", "I2", "曹雪芹", "1982-03", "红楼梦"};
    const std::string text = toGbk("KX1" + kSep + "I2" + kSep + "曹雪芹" + kSep + "1982-03" + kSep + "红楼梦") +
                             "\r\r\n";
    const std::string tab = toGbk("KX1\tI2\t曹雪芹\t1982-03\t红楼梦") + "\r\n";
    for (const bool isText : {true, false}) {
        test::TempDir dir;
        const auto path = dir / "r.txt";
        test::writeBytes(path, std::string(5000, 'x'));
        std::unique_ptr<ResultWriter> writer;
        if (isText)
            writer = std::make_unique<TextResultWriter>(path);
        else
            writer = std::make_unique<TabResultWriter>(path);
        writer->write(book);
        writer->finish();
        EXPECT_EQ(test::readBytes(path), isText ? text : tab);
    }
    // GBK on disk, not UTF-8.
    EXPECT_TRUE(tab.ends_with("\xBA\xEC\xC2\xA5\xC3\xCE\r\n")) << "红楼梦 in GBK";
}

TEST(ResultWriters, FileThatCannotBeCreatedIsReportedWithTheReason)
{
    test::TempDir dir;
    try {
        TextResultWriter writer(dir / "missing" / "r.txt");
        FAIL();
    } catch (const ResultFileError &e) {
        EXPECT_NE(std::string(e.what()).find("missing/r.txt"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos);
    }
}

TEST(ResultWriters, DatabaseRowsAreBoundAndCommitted)
{
    test::TempDir dir;
    test::makeTemplate(dir / "sr.mdb");
    test::writeBytes(dir / "r.mdb", "an old file");
    const Logs logs(dir.path());
    {
        DatabaseResultWriter writer(dir / "r.mdb", dir / "sr.mdb", logs);
        writer.write({"KX1", "I2", "O'Brien", "1982-03", "红楼梦\"; drop table 挑书结果; --"});
        writer.write({"KX2", "TP3", "", "", ""});
        writer.finish();
    }
    EXPECT_EQ(resultRows(dir / "r.mdb"),
              (std::vector<std::vector<std::string>>{
                  {"KX1", "红楼梦\"; drop table 挑书结果; --", "O'Brien", "1982-03", "I2"},
                  {"KX2", "", "", "", "TP3"}}));
    EXPECT_TRUE(resultRows(dir / "sr.mdb").empty()) << "the template stays empty";
    EXPECT_FALSE(std::filesystem::exists(logs.exceptionLogPath()));
}

TEST(ResultWriters, DatabaseRowThatFailsIsLoggedAndReduced)
{
    test::TempDir dir;
    test::makeTemplate(dir / "sr.mdb", kStrictTemplate);
    const Logs logs(dir.path());
    DatabaseResultWriter writer(dir / "r.mdb", dir / "sr.mdb", logs);
    writer.write({"KX1", "I2", "甲", "2001", "短书名"});
    writer.write({"KX2", "I3", "乙", "2002", "一个比十个字还要长的书名啊"});
    writer.write({"KX-BAD", "I4", "丙", "2003", "短"});
    writer.write({"KX3", "I5", "丁", "2004", "又一本"});
    writer.finish();

    EXPECT_EQ(resultRows(dir / "r.mdb"), (std::vector<std::vector<std::string>>{
                                             {"KX1", "短书名", "甲", "2001", "I2"},
                                             {"KX2", "<null>", "<null>", "<null>", "I3"},
                                             {"KX3", "又一本", "丁", "2004", "I5"}}));
    EXPECT_EQ(test::readBytes(logs.exceptionLogPath()),
              toGbk("KX2CHECK constraint failed: 书名长度\r\nKX-BADCHECK constraint failed: 禁止\r\n"));
}

TEST(ResultWriters, DatabaseTemplateThatCannotServeIsAClearError)
{
    const struct {
        const char *name;
        std::string templateFile; // empty: missing
        std::string expectedText;
    } cases[] = {
        {"missing", "", "sr.mdb"},
        {"an Access file cannot be written", test::fixture("access/result-template.mdb").string(), "不能写入"},
        {"no result table", "other", "挑书结果"},
    };
    for (const auto &c : cases) {
        test::TempDir dir;
        const Logs logs(dir.path());
        std::filesystem::path templ = dir / "sr.mdb";
        if (c.templateFile == "other")
            test::makeTemplate(templ, "CREATE TABLE other (a TEXT)");
        else if (!c.templateFile.empty())
            std::filesystem::copy_file(c.templateFile, templ);
        try {
            DatabaseResultWriter writer(dir / "r.mdb", templ, logs);
            ADD_FAILURE() << c.name;
        } catch (const ResultFileError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expectedText), std::string::npos) << c.name << ": " << e.what();
        }
        if (c.templateFile.empty()) {
            EXPECT_FALSE(std::filesystem::exists(dir / "r.mdb")) << c.name;
        }
    }
}

// ---------------------------------------------------------------- merge writers

TEST(MergeWriters, LinesAreAppendedInTheirLayout)
{
    const std::vector<SaveDate> records{{"KX1", "作者" + kSep + "1999" + kSep + "书名", "I2"}, {"KX2", "只有书名", "TP"}};
    const struct {
        bool text;
        std::string expected;
    } cases[] = {
        {true, "old\r\n" + toGbk("KX1" + kSep + "I2" + kSep + "作者" + kSep + "1999" + kSep + "书名") + "\r\r\n" +
                   toGbk("KX2" + kSep + "TP" + kSep + "只有书名") + "\r\r\n"},
        {false, "old\r\n" + toGbk("KX1\tI2\t作者" + kSep + "1999" + kSep + "书名") + "\r\n" +
                    toGbk("KX2\tTP\t只有书名") + "\r\n"},
    };
    for (const auto &c : cases) {
        test::TempDir dir;
        test::writeBytes(dir / "m", "old\r\n");
        if (c.text)
            WriteTextResult(dir / "m", records);
        else
            WriteTabResult(dir / "m", records);
        EXPECT_EQ(test::readBytes(dir / "m"), c.expected) << c.text;
    }
}

TEST(MergeWriters, ProgressComesEveryStepAndForTheLastRecord)
{
    test::TempDir dir;
    test::makeTemplate(dir / "sr.mdb");
    const Logs logs(dir.path());
    std::vector<SaveDate> records;
    for (int i = 0; i < 51; ++i)
        records.push_back({"KX" + std::to_string(i), "t", "c"});
    std::vector<std::size_t> seen;
    const RecordProgress progress = [&](std::size_t i, std::size_t count) {
        EXPECT_EQ(count, records.size());
        seen.push_back(i);
    };
    WriteTextResult(dir / "m.txt", records, progress);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 10, 20, 30, 40, 50}));
    seen.clear();
    records.resize(23);
    WriteTabResult(dir / "m.xls", records, progress);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 10, 20, 22}));
    seen.clear();
    records.resize(51);
    WriteDatabaseResult(dir / "m.mdb", dir / "sr.mdb", "", records, logs, progress);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 50}));
}

TEST(MergeWriters, DatabaseGetsThreeColumnsAndFallsBackToTheBookNumber)
{
    test::TempDir dir;
    test::makeTemplate(dir / "sr.mdb", kStrictTemplate);
    test::writeBytes(dir / "m.mdb", "replaced");
    const Logs logs(dir.path());
    WriteDatabaseResult(dir / "m.mdb", dir / "sr.mdb", "password setting", {{"KX1", "书名", "I2"}, {"KX2", "作者   |   1999   |   书名", "I3"}},
                        logs);
    EXPECT_EQ(resultRows(dir / "m.mdb"), (std::vector<std::vector<std::string>>{
                                             {"KX1", "书名", "<null>", "<null>", "I2"},
                                             {"KX2", "<null>", "<null>", "<null>", "<null>"}}));
    EXPECT_EQ(test::readBytes(logs.exceptionLogPath()), toGbk("KX2CHECK constraint failed: 书名长度\r\n"));
}
