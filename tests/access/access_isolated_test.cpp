// Reading Access files in a child process: the same tables and rows as the
// reader in this process, and an AccessError naming the file, never a crash
// of this process, for damaged files and a reading program that dies.

#include "access/access_isolated.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>

using namespace tavrin::access;
using tavrin::test::fixture;
using tavrin::test::readBytes;
using tavrin::test::TempDir;
using tavrin::test::writeBytes;

namespace {

// Every test starts from the real reading program.
class AccessIsolated : public ::testing::Test {
protected:
    void SetUp() override { setIsolatedReaderProgram(TAVRIN_ACCESS_READER); }
    void TearDown() override { setIsolatedReaderProgram(TAVRIN_ACCESS_READER); }
};

Table readIsolated(const std::filesystem::path &file, const std::string &table)
{
    Table result;
    readTableIsolated(
        file, table, [&](const std::vector<Column> &columns) { result.columns = columns; },
        [&](Row &&row) { result.rows.push_back(std::move(row)); });
    return result;
}

void expectSameTable(const Table &isolated, const Table &inProcess)
{
    ASSERT_EQ(isolated.columns.size(), inProcess.columns.size());
    for (std::size_t i = 0; i < isolated.columns.size(); ++i) {
        EXPECT_EQ(isolated.columns[i].name, inProcess.columns[i].name);
        EXPECT_EQ(isolated.columns[i].integer, inProcess.columns[i].integer);
    }
    EXPECT_EQ(isolated.rows, inProcess.rows);
}

// The AccessError of reading every table of the file through the child.
std::string isolatedError(const std::filesystem::path &file)
{
    try {
        for (const std::string &name : tableNamesIsolated(file))
            readIsolated(file, name);
    } catch (const AccessError &e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST_F(AccessIsolated, ReadsTheSameTablesAndRowsAsTheReaderInThisProcess)
{
    for (const char *name : {"access/holdings.mdb", "access/holdings.accdb", "access/catalogue.mdb"}) {
        SCOPED_TRACE(name);
        const auto path = fixture(name);
        const AccessFile file(path);
        const std::vector<std::string> tables = tableNamesIsolated(path);
        EXPECT_EQ(tables, file.tableNames());
        for (const std::string &table : tables) {
            SCOPED_TRACE(table);
            expectSameTable(readIsolated(path, table), file.readTable(table));
        }
    }
}

TEST_F(AccessIsolated, PathsWithSpacesAndQuotesAndLeadingDashes)
{
    TempDir dir;
    const auto path = dir / "--馆藏 \"it's\" $(rm -rf x) ;.mdb";
    writeBytes(path, readBytes(fixture("access/holdings.mdb")));
    EXPECT_EQ(tableNamesIsolated(path), std::vector<std::string>{"学校馆藏"});
    expectSameTable(readIsolated(path, "学校馆藏"), AccessFile(path).readTable("学校馆藏"));
}

TEST_F(AccessIsolated, DamagedFilesAreAccessErrorsNamingTheFile)
{
    const std::string holdings = readBytes(fixture("access/holdings.mdb"));
    auto changed = [&](std::initializer_list<std::pair<std::size_t, std::string>> edits) {
        std::string bytes = holdings;
        for (const auto &[offset, replacement] : edits)
            bytes.replace(offset, replacement.size(), replacement);
        return bytes;
    };
    std::mt19937 random(7);
    std::string noise = holdings.substr(0, 0x20);
    while (noise.size() < holdings.size())
        noise += char(random() & 0xff);

    const struct {
        const char *name;
        std::string bytes;
        const char *says; // part of the message
    } cases[] = {
        // The table list's usage map is gone: libmdb would fault on it.
        {"no usage map.mdb", changed({{8247, std::string("\x80\x00", 2)}}), "has no usage map"},
        {"corrupt row.mdb", changed({{110585, std::string("\x05\x00", 2)}}), "corrupt row"},
        {"truncated.mdb", holdings.substr(0, 20000), ""},
        {"header then noise.mdb", noise, ""},
        {"table list cut.mdb", changed({{4096 * 2, std::string(4096, '\xee')}}), ""},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        writeBytes(path, c.bytes);
        const std::string message = isolatedError(path);
        ASSERT_FALSE(message.empty()) << "read without an error";
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

TEST_F(AccessIsolated, MissingTablesAndFilesAreAccessErrors)
{
    TempDir dir;
    writeBytes(dir / "text.mdb", "KX号,书名\n");
    const struct {
        std::filesystem::path file;
        std::string table;
    } cases[] = {
        {fixture("access/holdings.mdb"), "不存在的表"},
        {dir / "missing.mdb", "学校馆藏"},
        {dir / "text.mdb", "学校馆藏"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        try {
            readIsolated(c.file, c.table);
            ADD_FAILURE() << "read without an error";
        } catch (const AccessError &e) {
            EXPECT_NE(std::string(e.what()).find(c.file.string()), std::string::npos) << e.what();
        }
    }
}

TEST_F(AccessIsolated, AReaderThatDiesOrCannotStartIsAnAccessError)
{
    TempDir dir;
    writeBytes(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    // The start of a table, cut off in its first column, and a good exit.
    writeBytes(dir / "cut-short", "#!/bin/sh\nprintf 'TAF1C\\001\\000\\000\\000\\000'\nexit 0\n");
    std::filesystem::permissions(dir / "cut-short", std::filesystem::perms::owner_all);
    const struct {
        std::filesystem::path program;
        const char *says;
    } cases[] = {
        {TAVRIN_CRASHING_READER, "signal 11"},
        {dir / "not-executable", "cannot start the reading program"},
        {dir / "missing", "cannot start the reading program"},
        {"/bin/true", "output is broken"},
        {dir / "cut-short", "output is broken"},
    };
    const auto file = fixture("access/holdings.mdb");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        setIsolatedReaderProgram(c.program);
        for (int call = 0; call < 2; ++call) {
            try {
                if (call == 0)
                    tableNamesIsolated(file);
                else
                    readIsolated(file, "学校馆藏");
                ADD_FAILURE() << "read without an error";
            } catch (const AccessError &e) {
                const std::string message = e.what();
                EXPECT_NE(message.find(file.string()), std::string::npos) << message;
                EXPECT_NE(message.find(c.says), std::string::npos) << message;
            }
        }
    }
}

TEST_F(AccessIsolated, ACallersExceptionStopsTheReaderAndPassesThrough)
{
    struct Stop {};
    const auto file = fixture("access/catalogue.mdb");
    EXPECT_THROW(readTableIsolated(
                     file, "分类表", [](const std::vector<Column> &) {}, [](Row &&) { throw Stop{}; }),
                 Stop);
    // The reader is reaped: the next read works as before.
    EXPECT_EQ(readIsolated(file, "分类表").rows.size(), 154u);
}
