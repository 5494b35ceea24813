#include "transfer/catalogue_transfer.h"
#include "transfer/server_schema.h"

#include "catalogue/catalogue_database.h"
#include "db/database.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/server/server_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Every row of a table with its row id, each value with SQLite's own type,
// read by SQLite itself.
std::vector<std::string> rowsOf(const fs::path &file, const std::string &table)
{
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    sqlite3_stmt *stmt = nullptr;
    const std::string sql = "select rowid, * from \"" + table + "\" order by rowid";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto *bytes = static_cast<const char *>(sqlite3_column_blob(stmt, i));
            row += std::to_string(sqlite3_column_type(stmt, i)) + ":" +
                   std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))) + "|";
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_SERVER();
        database.emplace();
    }

    std::optional<test::ServerDatabase> database;
    test::TempDir out;
};

TEST_F(TransferTest, APulledCatalogueIsThePushedOneRowForRow)
{
    test::TestCatalogue cat({.password = "Kx-7 pass"});
    cat.addCategory("文学图书馆", "I2", "中国文学", "1", "");
    cat.addBook({.table = "文学图书馆", .bookNumber = "KX1", .title = "红楼梦", .author = "曹雪芹", .flag = "1", .classNumber = "I24", .year = 1982});
    // Values COPY must escape, an empty text and a missing one.
    cat.addBook({.table = "文学图书馆", .bookNumber = "KX2", .title = "行一\t行二\n行三\\", .author = "", .flag = "0", .classNumber = "I24", .year = 1990});
    cat.connection().executeScript("update 文学图书馆 set 作者 = null where KX号 = 'KX2';"
                                   "delete from 文学图书馆 where KX号 = 'KX1';"
                                   "insert into 文学图书馆 (书名, KX号, 分类号, 选中标志) values ('再来', 'KX3', 'I24', '1');"
                                   "update 图书馆表 set 选择标志 = '1' where 图书馆代码 = '文学图书馆';"
                                   // A column a later program adds, and a holdings table.
                                   "alter table 文学图书馆 add column ISBN TEXT;"
                                   "update 文学图书馆 set ISBN = '9787020002207' where KX号 = 'KX3';"
                                   "create table 学校馆藏 (KX号 TEXT, 册数 INTEGER);"
                                   "insert into 学校馆藏 values ('KX9', 2);");
    cat.addBooks("哲学宗教图书馆", "B1", 2500, 2001, "1");

    const auto pushed = transfer::pushCatalogue(cat.connection(), database->conninfo());
    EXPECT_EQ(pushed.rows(), 2 + 2500 + 22 + 1 + 1 + 1);
    cat.connection().close();

    const fs::path pulled = out / "class.mdb";
    const auto back = transfer::pullCatalogue(database->conninfo(), pulled);
    EXPECT_EQ(back.rows(), pushed.rows());
    for (const char *table : {"文学图书馆", "哲学宗教图书馆", "图书馆表", "分类表", "tavrin_security", "学校馆藏"})
        EXPECT_EQ(rowsOf(pulled, table), rowsOf(cat.path(), table)) << table;

    // The password gate came along.
    EXPECT_NO_THROW(db::Connection(catalogueDatabase(pulled, "Kx-7 pass")).execute(db::Statement("select 1")));
    try {
        db::Connection(catalogueDatabase(pulled, "wrong")).execute(db::Statement("select 1"));
        FAIL() << "the pulled catalogue opened under a wrong password";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.code(), db::ErrorCode::WrongPassword);
    }
}

// The pushed catalogue opens through the database layer on the server only
// with its password, as the file does.
TEST_F(TransferTest, TheServerCatalogueOpensOnlyWithItsPassword)
{
    test::TestCatalogue cat({.password = "Kx-7 pass"});
    cat.addBook({.table = "文学图书馆", .bookNumber = "KX1", .title = "红楼梦", .author = "曹雪芹", .flag = "1", .classNumber = "I24", .year = 1982});
    transfer::pushCatalogue(cat.connection(), database->conninfo());

    db::Connection right(db::serverDatabase(database->conninfo(), "Kx-7 pass"));
    db::Prepared book(right, "select 书名 from 文学图书馆 where KX号 = ?");
    book.bind(0, std::string_view("KX1"));
    ASSERT_TRUE(book.step());
    EXPECT_EQ(book.text(0), "红楼梦");
    for (const char *wrong : {"wrong", ""}) {
        try {
            db::Connection(db::serverDatabase(database->conninfo(), wrong)).execute(db::Statement("select 1"));
            ADD_FAILURE() << "the server catalogue opened under a wrong password: " << wrong;
        } catch (const db::DbError &e) {
            EXPECT_EQ(e.code(), db::ErrorCode::WrongPassword);
            EXPECT_EQ(std::string(e.what()).find("Kx-7"), std::string::npos);
        }
    }
}

TEST_F(TransferTest, APushIntoADatabaseThatIsNotEmptyOrThatFailsLeavesItAsItWas)
{
    test::TestCatalogue cat;
    cat.addBooks("文学图书馆", "I24", 10);
    transfer::pushCatalogue(cat.connection(), database->conninfo());
    EXPECT_THROW(transfer::pushCatalogue(cat.connection(), database->conninfo()), std::runtime_error);

    // A year that is no number cannot go into the server's whole-number
    // column: the push fails and leaves not one table behind.
    test::ServerDatabase empty;
    cat.connection().executeScript("update 文学图书馆 set 出版日期范围 = '一九九九' where rowid = 5");
    EXPECT_THROW(transfer::pushCatalogue(cat.connection(), empty.conninfo()), db::DbError);
    pg::PgConnection server(empty.conninfo());
    EXPECT_EQ(server.exec("select count(*) from information_schema.tables where table_schema = current_schema()")
                  .integer(0, 0),
              0);
}

TEST_F(TransferTest, APullRefusesWhatItCannotReadAndLeavesNoFile)
{
    const fs::path target = out / "class.mdb";
    // Nothing pushed yet.
    EXPECT_THROW(transfer::pullCatalogue(database->conninfo(), target), std::runtime_error);

    test::TestCatalogue cat;
    cat.addBooks("文学图书馆", "I24", 3);
    transfer::pushCatalogue(cat.connection(), database->conninfo());
    pg::PgConnection server(database->conninfo());
    server.execScript("update tavrin_schema set version = 99");
    try {
        transfer::pullCatalogue(database->conninfo(), target);
        FAIL() << "a catalogue of a newer program was read";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("较新版本"), std::string::npos) << e.what();
    }
    server.execScript("update tavrin_schema set version = 1");
    EXPECT_NO_THROW(transfer::pullCatalogue(database->conninfo(), target));
    EXPECT_THROW(transfer::pullCatalogue(database->conninfo(), target), std::runtime_error);
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
}

TEST_F(TransferTest, SchemaUpgradesRunAgainWithoutHarm)
{
    test::TestCatalogue cat;
    transfer::pushCatalogue(cat.connection(), database->conninfo());
    pg::PgConnection server(database->conninfo());
    EXPECT_EQ(transfer::serverSchemaVersion(server), transfer::kServerSchemaVersion);
    transfer::upgradeServerSchema(server);
    transfer::upgradeServerSchema(server);
    EXPECT_EQ(transfer::serverSchemaVersion(server), transfer::kServerSchemaVersion);
    // A catalogue pushed before the gram index gets it from the step, once.
    const auto gramTriggers = [&] {
        return server.exec("select count(*) from pg_trigger where tgname like 'tavrin_grams_%'").integer(0, 0);
    };
    EXPECT_EQ(gramTriggers(), 4 * 22);
    server.execScript("drop function tavrin_grams_inserted() cascade; drop table tavrin_grams; "
                      "update tavrin_schema set version = 1");
    transfer::upgradeServerSchema(server);
    transfer::upgradeServerSchema(server);
    EXPECT_EQ(transfer::serverSchemaVersion(server), transfer::kServerSchemaVersion);
    EXPECT_EQ(gramTriggers(), 4 * 22);
    const auto announcing = [&] {
        return server.exec("select count(*) from pg_trigger where tgname = 'tavrin_picks_changed'").integer(0, 0);
    };
    const auto classIndexes = [&](const char *kind) {
        return server
            .exec("select count(*) from pg_indexes where indexdef like '%(lower(%' and indexdef " +
                  std::string(kind) + " like '%INCLUDE (rowid, \"分类号\")%'")
            .integer(0, 0);
    };
    EXPECT_EQ(announcing(), 22);
    EXPECT_EQ(classIndexes(""), 22);
    EXPECT_EQ(classIndexes("not"), 0);
    // A catalogue of version 2 gains the announcing triggers, and
    // its class index gives way to the one that covers a category's list.
    server.execScript("update tavrin_schema set version = 2; drop function tavrin_picks_changed() cascade;"
                      "drop index \"文学图书馆_class\";"
                      "create index on \"文学图书馆\" (lower(\"分类号\" collate \"C\"), \"出版日期范围\", \"选中标志\")");
    EXPECT_EQ(announcing(), 0);
    EXPECT_EQ(classIndexes("not"), 1);
    transfer::upgradeServerSchema(server);
    EXPECT_EQ(announcing(), 22);
    EXPECT_EQ(classIndexes(""), 22);
    EXPECT_EQ(classIndexes("not"), 0);
    EXPECT_EQ(transfer::serverSchemaVersion(server), transfer::kServerSchemaVersion);
    // A catalogue of version 3 has its collections vacuumed after a
    // thousand changed rows.
    const auto vacuumedSooner = [&] {
        return server
            .exec("select count(*) from pg_class where 'autovacuum_vacuum_threshold=1000' = any(reloptions)")
            .integer(0, 0);
    };
    EXPECT_EQ(vacuumedSooner(), 22);
    server.execScript("update tavrin_schema set version = 3; alter table \"文学图书馆\" reset "
                      "(autovacuum_vacuum_threshold, autovacuum_vacuum_scale_factor)");
    EXPECT_EQ(vacuumedSooner(), 21);
    transfer::upgradeServerSchema(server);
    EXPECT_EQ(vacuumedSooner(), 22);
    server.execScript("update tavrin_schema set version = " + std::to_string(transfer::kServerSchemaVersion + 1));
    EXPECT_THROW(transfer::upgradeServerSchema(server), std::runtime_error);
}

} // namespace
} // namespace tavrin
