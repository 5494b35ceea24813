#include "catalogue/database.h"
#include "catalogue/password.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::db;

namespace {
const std::string kSecret = "S3cr#t!pw";

std::filesystem::path makeProtected(const test::TempDir &dir)
{
    const auto path = dir / "class.mdb";
    createDatabaseFile(path);
    Connection c(resultConnectionString(path));
    setDatabasePassword(c.handle(), kSecret);
    c.executeScript("create table 图书馆表 (编号 integer)");
    return path;
}
} // namespace

TEST(Password, ProtectedCatalogueOpensOnlyWithItsPassword)
{
    test::TempDir dir;
    const auto path = makeProtected(dir);

    Connection right(catalogueConnectionString(path, kSecret));
    EXPECT_NO_THROW(right.open());

    for (const std::string &wrong : {std::string("wrong"), std::string(), kSecret + " "}) {
        Connection c(catalogueConnectionString(path, wrong));
        try {
            c.open();
            FAIL() << "opened with '" << wrong << "'";
        } catch (const DbError &e) {
            EXPECT_STREQ(e.what(), kWrongPasswordMessage);
        }
        EXPECT_FALSE(c.isOpen());
    }
    Connection none(resultConnectionString(path)); // names no password at all
    EXPECT_THROW(none.open(), DbError);
}

TEST(Password, NeitherThePasswordNorItsTextStandsInTheFile)
{
    test::TempDir dir;
    const auto path = makeProtected(dir);
    Connection c(catalogueConnectionString(path, kSecret));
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
        Connection c(catalogueConnectionString(path, pw));
        EXPECT_NO_THROW(c.open());
    }
}
