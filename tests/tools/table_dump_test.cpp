#include "catalogue/catalogue_schema.h"
#include "db/database.h"
#include "core/settings.h"
#include "tests/support/temp_dir.h"
#include "tools/table_dump.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tavrin;
using namespace tavrin::tools;

TEST(TableDump, PrintsHeaderAndRowsInStoredOrderWithNullsEmptyAndBreaksEscaped)
{
    test::TempDir dir;
    const auto file = dir / "sr.mdb";
    db::createDatabaseFile(file);
    db::Connection c(db::sqliteFile(file));
    catalogue::createResultTable(c);
    c.execute(db::Statement("insert into 挑书结果 values (?, ?, ?, ?, ?)",
                            {std::string("KX9"), std::string("书\t名\n第二行\\"), std::string("王伟"),
                             std::string("2001-02"), std::string("I21")}));
    c.executeScript("insert into 挑书结果 values ('KX1', '诗经', null, '1999-12', 'I22');"
                    "insert into 挑书结果 (KX号) values ('KX5')");
    std::ostringstream out;
    EXPECT_EQ(dumpTable(c, "挑书结果", out), 3);
    EXPECT_EQ(out.str(), "KX号\t书名\t作者\t出版日期\t分类号\n"
                         "KX9\t书\\t名\\n第二行\\\\\t王伟\t2001-02\tI21\n"
                         "KX1\t诗经\t\t1999-12\tI22\n"
                         "KX5\t\t\t\t\n");
}

TEST(TableDump, RefusesUnknownTablesAndReportsMissingOnes)
{
    test::TempDir dir;
    const auto file = dir / "sr.mdb";
    db::createDatabaseFile(file);
    db::Connection c(db::sqliteFile(file));
    catalogue::createResultTable(c);
    std::ostringstream out;
    EXPECT_THROW(dumpTable(c, "sqlite_master", out), db::DbError);
    EXPECT_THROW(dumpTable(c, "挑书结果; drop table 挑书结果", out), db::DbError);
    EXPECT_THROW(dumpTable(c, "学校馆藏", out), db::DbError); // a known name this file lacks
    EXPECT_EQ(out.str(), "");
}

TEST(TableDump, AccessHoldingsPrintAlikeFromJetAndAceFiles)
{
    std::string dumps[2];
    int i = 0;
    for (const char *name : {"access/holdings.mdb", "access/holdings.accdb"}) {
        db::Connection c(db::sqliteFile(test::fixture(name)));
        std::ostringstream out;
        EXPECT_EQ(dumpTable(c, "学校馆藏", out), 60) << name;
        dumps[i++] = out.str();
    }
    EXPECT_EQ(dumps[0], dumps[1]);
    EXPECT_TRUE(dumps[0].starts_with("KX号\t书名\t入藏日期\n"));
    // The row of nulls prints its book number and two empty fields.
    EXPECT_NE(dumps[0].find("\nKX999002\t\t\n"), std::string::npos);
}
