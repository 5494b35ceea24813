#include "results/result_files.h"

#include "db/database.h"
#include "core/gbk.h"
#include "results/database_result_reader.h"
#include "results/database_result_writer.h"
#include "results/line_results.h"
#include "results/result_kind.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/file_size_limit.h"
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
    db::Connection c(db::sqliteFile(file));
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

std::vector<SaveDate> readAll(ResultKind kind, const std::filesystem::path &file, const std::string &password = {})
{
    std::vector<SaveDate> records;
    openResultReader(kind, file, password)->readInto(records);
    return records;
}

void writeAll(ResultKind kind, const std::filesystem::path &target, const std::vector<SaveDate> &records,
              const DatabaseResultSettings &database = {})
{
    const auto writer = openResultWriter(kind, target, database);
    for (const SaveDate &r : records)
        writer->write(r);
    writer->commit();
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
        EXPECT_EQ(readAll(ResultKind::Text, dir / "r.txt"), c.expected) << c.name;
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
        EXPECT_EQ(readAll(ResultKind::Tab, dir / "r.xls"), c.expected) << c.name;
    }
}

TEST(ResultReaders, AppendToTheRecordsAndReportAMissingFile)
{
    test::TempDir dir;
    test::writeBytes(dir / "a.xls", "X\tY\tZ\r\n");
    std::vector<SaveDate> records{{"K", "R", "C"}};
    TabResultReader(dir / "a.xls").readInto(records);
    EXPECT_EQ(records, (std::vector<SaveDate>{{"K", "R", "C"}, {"X", "Z", "Y"}}));

    try {
        TextResultReader(dir / "none.txt").readInto(records);
        FAIL() << "a missing file must not read as empty";
    } catch (const FileError &e) {
        EXPECT_NE(std::string(e.what()).find("none.txt"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos);
    }
}

TEST(ResultReaders, DatabaseResultFromAccessFile)
{
    const std::vector<SaveDate> records =
        readAll(ResultKind::Database, test::fixture("access/result-picks.mdb"), "any password");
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
    EXPECT_THROW(DatabaseResultReader(dir / "x.mdb", "").readInto(records), FileError);
    EXPECT_TRUE(records.empty());
}

// A file read a piece at a time gives the text of the whole file decoded at
// once: pieces end at line breaks and never between the CR and the LF of a
// CR LF, so the lines, and the records, are those of the whole file.
TEST(ResultReaders, PiecesOfAFileAreTheWholeFileDecoded)
{
    test::TempDir dir;
    const std::string title = toGbk("书名第");
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no line end", "KX1" + kSep + "C" + kSep + title},
        {"CR CR LF ends", "KX1" + kSep + "C" + kSep + title + "\r\r\nKX2" + kSep + "D" + kSep + title + "\r\r\n"},
        {"every kind of line end", "a\r\r\nb\r\nc\nd\re\r\r\r\n\n\rf"},
        {"a CR at the end", "x\ry\r"},
        {"bytes that are no GBK", "KX\x81\nT\x80\xff\r\nZ\x81\r\x81" + title.substr(0, 1)},
        {"a line longer than a piece", std::string(5000, 'x') + title + "\r\n" + title},
    };
    for (const auto &c : cases) {
        test::writeBytes(dir / "r.txt", c.bytes);
        for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64},
                                             std::size_t{1} << 20}) {
            std::vector<std::string> pieces;
            forEachPieceOfLines(
                dir / "r.txt", [&](std::string_view text) { pieces.emplace_back(text); }, pieceBytes);
            std::string joined;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                joined += pieces[i];
                if (i + 1 == pieces.size())
                    break;
                ASSERT_FALSE(pieces[i].empty()) << c.name;
                EXPECT_TRUE(pieces[i].back() == '\r' || pieces[i].back() == '\n') << c.name << ", piece " << i;
                EXPECT_FALSE(pieces[i].back() == '\r' && !pieces[i + 1].empty() && pieces[i + 1].front() == '\n')
                    << c.name << ": a CR LF cut at piece " << i;
            }
            EXPECT_EQ(joined, fromGbk(c.bytes)) << c.name << ", pieces of " << pieceBytes;
        }
        std::vector<SaveDate> whole;
        parseTextResult(c.bytes, whole);
        EXPECT_EQ(readAll(ResultKind::Text, dir / "r.txt"), whole) << c.name;
        whole.clear();
        parseTabResult(c.bytes, whole);
        EXPECT_EQ(readAll(ResultKind::Tab, dir / "r.txt"), whole) << c.name;
    }
}

// ---------------------------------------------------------------- export writers

TEST(ResultWriters, LineWritersReplaceTheFile)
{
    const SaveDate book = catalogueBook("KX1", "I2", "曹雪芹", "1982-03", "红楼梦");
    const std::string text = toGbk("KX1" + kSep + "I2" + kSep + "曹雪芹" + kSep + "1982-03" + kSep + "红楼梦") +
                             "\r\r\n";
    const std::string tab = toGbk("KX1\tI2\t曹雪芹\t1982-03\t红楼梦") + "\r\n";
    for (const bool isText : {true, false}) {
        test::TempDir dir;
        const auto path = dir / "r.txt";
        test::writeBytes(path, std::string(5000, 'x'));
        writeAll(isText ? ResultKind::Text : ResultKind::Tab, path, {book});
        EXPECT_EQ(test::readBytes(path), isText ? text : tab);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"r.txt"}) << "no temporary file is left";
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
    } catch (const FileError &e) {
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
    writeAll(ResultKind::Database, dir / "r.mdb",
             {catalogueBook("KX1", "I2", "O'Brien", "1982-03", "红楼梦\"; drop table 挑书结果; --"),
              catalogueBook("KX2", "TP3", "", "", "")},
             {dir / "sr.mdb", std::nullopt, logs});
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
    writeAll(ResultKind::Database, dir / "r.mdb",
             {catalogueBook("KX1", "I2", "甲", "2001", "短书名"),
              catalogueBook("KX2", "I3", "乙", "2002", "一个比十个字还要长的书名啊"),
              catalogueBook("KX-BAD", "I4", "丙", "2003", "短"), catalogueBook("KX3", "I5", "丁", "2004", "又一本")},
             {dir / "sr.mdb", std::nullopt, logs});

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
        {"an Access file without the result table", test::fixture("access/holdings.mdb").string(), "挑书结果"},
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
            openDatabaseResultWriter(dir / "r.mdb", {templ, std::nullopt, logs});
            ADD_FAILURE() << c.name;
        } catch (const FileError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expectedText), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "r.mdb")) << c.name;
        EXPECT_EQ(namesIn(dir.path()).size(), c.templateFile.empty() ? 0u : 1u) << c.name << ": nothing is left";
    }
}

// ---------------------------------------------------------------- records read back

TEST(ResultWriters, RecordsReadBackKeepTheirRestInBothLayouts)
{
    const std::vector<SaveDate> records{{"KX1", "作者" + kSep + "1999" + kSep + "书名", "I2"}, {"KX2", "只有书名", "TP"}};
    const struct {
        ResultKind kind;
        std::string expected;
    } cases[] = {
        {ResultKind::Text, toGbk("KX1" + kSep + "I2" + kSep + "作者" + kSep + "1999" + kSep + "书名") + "\r\r\n" +
                               toGbk("KX2" + kSep + "TP" + kSep + "只有书名") + "\r\r\n"},
        {ResultKind::Tab, toGbk("KX1\tI2\t作者" + kSep + "1999" + kSep + "书名") + "\r\n" +
                              toGbk("KX2\tTP\t只有书名") + "\r\n"},
    };
    for (const auto &c : cases) {
        test::TempDir dir;
        test::writeBytes(dir / "m", "old\r\n");
        writeAll(c.kind, dir / "m", records);
        EXPECT_EQ(test::readBytes(dir / "m"), c.expected) << "replaced, never extended";
    }
}

TEST(ResultWriters, DatabaseGetsThreeColumnsAndFallsBackToTheBookNumber)
{
    test::TempDir dir;
    test::makeTemplate(dir / "sr.mdb", kStrictTemplate);
    test::writeBytes(dir / "m.mdb", "replaced");
    const Logs logs(dir.path());
    writeAll(ResultKind::Database, dir / "m.mdb", {{"KX1", "书名", "I2"}, {"KX2", "作者   |   1999   |   书名", "I3"}},
             {dir / "sr.mdb", "password setting", logs});
    EXPECT_EQ(resultRows(dir / "m.mdb"), (std::vector<std::vector<std::string>>{
                                             {"KX1", "书名", "<null>", "<null>", "I2"},
                                             {"KX2", "<null>", "<null>", "<null>", "<null>"}}));
    EXPECT_EQ(test::readBytes(logs.exceptionLogPath()), toGbk("KX2CHECK constraint failed: 书名长度\r\n"));
}

// ---------------------------------------------------------------- writing safely

TEST(ResultWriters, DatabaseResultIsOneFileWithARollbackJournal)
{
    test::TempDir dir;
    test::makeTemplate(dir / "sr.mdb"); // made in WAL mode, as the catalogue layer makes databases
    const std::string templateBytes = test::readBytes(dir / "sr.mdb");
    ASSERT_EQ(templateBytes[18], 2) << "the template is a WAL database";
    writeAll(ResultKind::Database, dir / "r.mdb", {{"KX1", "书名", "I2"}}, {dir / "sr.mdb", "", Logs(dir.path())});

    const std::string bytes = test::readBytes(dir / "r.mdb");
    EXPECT_EQ(bytes[18], 1) << "file format write version: rollback journal";
    EXPECT_EQ(bytes[19], 1) << "file format read version: rollback journal";
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"r.mdb", "sr.mdb"})) << "no -wal, -shm or journal";
    EXPECT_EQ(test::readBytes(dir / "sr.mdb"), templateBytes) << "the template is never written";
    EXPECT_EQ(readAll(ResultKind::Database, dir / "r.mdb"), (std::vector<SaveDate>{{"KX1", "书名", "I2"}}));
}

// A writer that fails or is given up leaves the old target as it was and
// nothing of its own: no half result, no temporary file, no journal.
TEST(ResultWriters, FailureLeavesTheTargetAndNothingElse)
{
    const std::string old = "AN OLD RESULT THAT MUST SURVIVE";
    std::vector<SaveDate> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back({"KX" + std::to_string(i), "一个相当长的书名，用来把文件写大" + std::to_string(i), "I2"});

    for (const ResultKind kind : {ResultKind::Text, ResultKind::Tab, ResultKind::Database}) {
        for (const bool diskFull : {false, true}) {
            const std::string name = std::string(extension(kind)) + (diskFull ? " on a full disk" : " given up");
            test::TempDir dir;
            test::makeTemplate(dir / "sr.mdb");
            const auto target = dir / ("r" + std::string(extension(kind)));
            test::writeBytes(target, old);
            const DatabaseResultSettings settings{dir / "sr.mdb", std::nullopt, Logs(dir / "logs")};
            try {
                std::optional<test::FileSizeLimit> limit;
                if (diskFull)
                    limit.emplace(64 * 1024);
                const auto writer = openResultWriter(kind, target, settings);
                for (const SaveDate &r : many)
                    writer->write(r);
                EXPECT_EQ(test::readBytes(target), old) << name << ": untouched before the rename";
                if (diskFull)
                    writer->commit();
                else
                    throw std::runtime_error("an error escaping the writing");
                ADD_FAILURE() << name << ": the writing should have failed";
            } catch (const FileError &e) {
                EXPECT_TRUE(diskFull) << name << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << name << ": " << e.what();
            } catch (const std::runtime_error &e) {
                EXPECT_FALSE(diskFull) << name << ": " << e.what();
            }
            EXPECT_EQ(test::readBytes(target), old) << name;
            EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{target.filename().string(), "sr.mdb"})) << name;
        }
    }
}

TEST(ResultWriters, TargetOpenInThisProcessIsNeverReplaced)
{
    test::TempDir dir;
    test::makeTemplate(dir / "sr.mdb");
    test::makeTemplate(dir / "live.mdb");
    db::Connection live(db::sqliteFile(dir / "live.mdb"));
    live.open();
    live.execute(db::Statement("insert into 挑书结果 (KX号) values ('LIVE')"));
    const auto writer = openResultWriter(ResultKind::Database, dir / "live.mdb", {dir / "sr.mdb", std::nullopt, Logs()});
    writer->write({"KX1", "t", "c"});
    EXPECT_THROW(writer->commit(), FileError);
    live.execute(db::Statement("insert into 挑书结果 (KX号) values ('STILL')"));
    live.close();
    EXPECT_EQ(resultRows(dir / "live.mdb").size(), 2u);
}
