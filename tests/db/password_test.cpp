#include "db/database.h"
#include "db/password.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tavrin;
using namespace tavrin::db;

namespace {
const std::string kSecret = "S3cr#t!pw";

std::filesystem::path makeProtected(const test::TempDir &dir)
{
    const auto path = dir / "class.mdb";
    createDatabaseFile(path);
    Connection c(sqliteFile(path));
    setDatabasePassword(c, kSecret);
    c.executeScript("create table 图书馆表 (编号 integer)");
    return path;
}
} // namespace

TEST(Password, ProtectedCatalogueOpensOnlyWithItsPassword)
{
    test::TempDir dir;
    const auto path = makeProtected(dir);

    Connection right(sqliteFile(path, kSecret));
    EXPECT_NO_THROW(right.open());

    for (const std::string &wrong : {std::string("wrong"), std::string(), kSecret + " "}) {
        Connection c(sqliteFile(path, wrong));
        try {
            c.open();
            FAIL() << "opened with '" << wrong << "'";
        } catch (const DbError &e) {
            EXPECT_STREQ(e.what(), kWrongPasswordMessage);
        }
        EXPECT_FALSE(c.isOpen());
    }
    Connection none(sqliteFile(path)); // names no password at all
    EXPECT_THROW(none.open(), DbError);
}

TEST(Password, NeitherThePasswordNorItsTextStandsInTheFile)
{
    test::TempDir dir;
    const auto path = makeProtected(dir);
    Connection c(sqliteFile(path, kSecret));
    c.open();
    c.close();
    EXPECT_EQ(test::readBytes(path).find(kSecret), std::string::npos);
}

TEST(Password, UnprotectedDatabaseOpensUnderAnyPassword)
{
    test::TempDir dir;
    const auto path = dir / "r.mdb";
    createDatabaseFile(path);
    for (const std::string &pw : {std::string(), std::string("anything")}) {
        Connection c(sqliteFile(path, pw));
        EXPECT_NO_THROW(c.open());
    }
}

// A crafted file must not stall the start with an endless hash: an iteration
// count outside the sane range is refused before any hashing.
TEST(Password, AnIterationCountOutsideTheSaneRangeIsRefused)
{
    for (const long long iterations : {0LL, -5LL, 2000000000LL, (1LL << 32) + 60000}) {
        test::TempDir dir;
        const auto path = makeProtected(dir);
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        const std::string sql = "update tavrin_security set iterations = " + std::to_string(iterations);
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        Connection c(sqliteFile(path, kSecret));
        try {
            c.open();
            FAIL() << "opened with " << iterations << " iterations";
        } catch (const DbError &e) {
            EXPECT_STREQ(e.what(), kWrongPasswordMessage);
        }
    }
}
