// Catalogues made from an offer carry ISBN, 出版社, 定价 and 复本数; the
// program asks once whether a catalogue has them.

#include "catalogue/catalogue_schema.h"
#include "catalogue/collections.h"
#include "catalogue/offer_columns.h"
#include "catalogue/table_names.h"
#include "db/database.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tavrin;

TEST(OfferColumns, OnlyACatalogueMadeFromAnOfferHasThem)
{
    test::TempDir dir;
    const struct {
        const char *file;
        void (*create)(db::Connection &);
        bool has;
    } cases[] = {
        {"delivered.mdb", catalogue::createCatalogueTables, false},
        {"offer.mdb", catalogue::createOfferCatalogueTables, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        db::createDatabaseFile(dir / c.file);
        db::Connection connection(db::sqliteFile(dir / c.file));
        c.create(connection);
        EXPECT_EQ(catalogue::hasOfferColumns(connection), c.has);
        // The delivered columns stand first, in their order, in either.
        db::Query query(connection);
        query.setSql("select * from " + quoteTable("文学图书馆"));
        query.open();
        const auto names = query.columnNames();
        ASSERT_GE(names.size(), 9u);
        EXPECT_EQ(names[0], "书名");
        EXPECT_EQ(names[8], "图书馆代码");
        EXPECT_EQ(names.size(), c.has ? 13u : 9u);
    }
    // A catalogue that cannot be asked counts as without them.
    db::Connection missing(db::sqliteFile(dir / "nothing-here" / "class.mdb"));
    EXPECT_FALSE(catalogue::hasOfferColumns(missing));
}

TEST(OfferColumns, PricesAreNumbersAndTheOfferRecordTableIsKnown)
{
    test::TempDir dir;
    db::createDatabaseFile(dir / "offer.mdb");
    db::Connection connection(db::sqliteFile(dir / "offer.mdb"));
    catalogue::createOfferCatalogueTables(connection);
    connection.execute(db::Statement("insert into " + quoteTable("文学图书馆") + " (书名, 定价, 复本数) values (?, ?, ?)",
                                     {std::string("活着"), std::string("18.00"), std::int64_t{2}}));
    db::Query query(connection);
    query.setSql("select typeof(定价) as t, 定价 * 复本数 as total from " + quoteTable("文学图书馆"));
    query.open();
    EXPECT_EQ(query.text("t"), "real");
    EXPECT_EQ(query.text("total"), "36.0");
    EXPECT_TRUE(isKnownTable("征订原始记录"));
    EXPECT_NO_THROW(quoteTable("征订原始记录"));
}
