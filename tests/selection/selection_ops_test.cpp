// The one writer of selections: by a condition or by row ids, selecting or
// releasing, it writes exactly the rows whose flag changes, hands back their
// row ids, sets the collection's flag in the same transaction, and changes
// nothing when it fails.

#include "selection/selection_ops.h"

#include "catalogue/table_names.h"
#include "tests/support/test_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kEconomy = "经济图书馆";

using Flags = std::map<std::int64_t, std::optional<std::string>>; // row id -> 选中标志

// Books of every flag a catalogue may hold: row ids 1 to 6 of 文学图书馆, and
// one unselected book of 经济图书馆.
void addBooks(TestCatalogue &cat)
{
    const struct {
        const char *number;
        const char *classNumber;
        std::optional<std::string> flag;
    } books[] = {
        {"KX1", "I2", "0"}, {"KX2", "I2", "1"}, {"KX3", "I2", std::nullopt},
        {"KX4", "I2", "2"}, {"KX5", "I2", ""},  {"KX6", "I3", "0"},
    };
    for (const auto &b : books)
        cat.connection().execute(db::Statement(
            "insert into 文学图书馆 (KX号, 分类号, 图书馆代码, 选中标志) values (?, ?, '文学图书馆', " +
                std::string(b.flag ? "?" : "null") + ")",
            b.flag ? std::vector<db::Value>{b.number, b.classNumber, *b.flag}
                   : std::vector<db::Value>{b.number, b.classNumber}));
    cat.connection().execute(db::Statement("insert into 经济图书馆 (KX号, 分类号, 选中标志) values ('KX7', 'F1', '0')"));
}

Flags flags(TestCatalogue &cat, const std::string &table)
{
    Flags out;
    db::Prepared q(cat.connection(), "select rowid, 选中标志 from " + quoteTable(table));
    while (q.step())
        out[q.integer(0)] = q.isNull(1) ? std::nullopt : std::optional<std::string>(std::string(q.text(1)));
    return out;
}

// Every row the engine updates in 文学图书馆, changed or not, is noted in a
// table of this connection.
void noteUpdatedRows(TestCatalogue &cat)
{
    cat.connection().executeScript("create temp table updated (id integer);"
                                   "create temp trigger note_update after update on main.文学图书馆 "
                                   "begin insert into updated values (new.rowid); end;");
}

std::vector<std::int64_t> updatedRows(TestCatalogue &cat)
{
    std::vector<std::int64_t> rows;
    db::Prepared q(cat.connection(), "select id from temp.updated order by id");
    while (q.step())
        rows.push_back(q.integer(0));
    return rows;
}

std::vector<std::int64_t> sorted(std::vector<std::int64_t> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

TEST(SelectionOps, WritesOnlyTheRowsWhoseFlagChangesAndReturnsThem)
{
    const std::vector<std::int64_t> listed{1, 2, 3, 5, 99}; // 99 is no book
    const struct {
        const char *what;
        ChosenBooks books;
        bool select;
        std::vector<std::int64_t> changed;
    } cases[] = {
        {"category, select", Condition{"分类号 = ?", {std::string("I2")}}, true, {1, 3, 4, 5}},
        {"category, release", Condition{"分类号 = ?", {std::string("I2")}}, false, {2}},
        {"whole collection, select", Condition{}, true, {1, 3, 4, 5, 6}},
        {"a condition with or", Condition{"KX号 = ? or KX号 = ?", {std::string("KX1"), std::string("KX2")}}, false,
         {2}},
        {"one book already selected", Condition{"KX号 = ?", {std::string("KX2")}}, true, {}},
        {"one book already released", Condition{"KX号 = ?", {std::string("KX1")}}, false, {}},
        {"row ids, select", std::span<const std::int64_t>(listed), true, {1, 3, 5}},
        {"row ids, release", std::span<const std::int64_t>(listed), false, {2}},
        {"no row ids", std::span<const std::int64_t>(), true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestCatalogue cat;
        addBooks(cat);
        Flags expected = flags(cat, kLiterature);
        const Flags economy = flags(cat, kEconomy);
        noteUpdatedRows(cat);

        const SelectionChange change = setBooksSelected(cat.connection(), kLiterature, c.books, c.select);
        EXPECT_EQ(sorted(change.rowids), c.changed);
        EXPECT_EQ(change.count(), static_cast<std::int64_t>(c.changed.size()));
        // The engine updated no other row, and the rows returned hold the
        // new flag; every other book is as it was.
        EXPECT_EQ(updatedRows(cat), c.changed);
        for (const std::int64_t rowid : c.changed)
            expected[rowid] = c.select ? "1" : "0";
        EXPECT_EQ(flags(cat, kLiterature), expected);
        EXPECT_EQ(flags(cat, kEconomy), economy);
        // The collection's flag, and no other, says it was worked on, even
        // when nothing changed.
        EXPECT_EQ(cat.collectionFlag(kLiterature), "1");
        EXPECT_EQ(cat.collectionFlag(kEconomy), "0");
    }
}

TEST(SelectionOps, AFailureChangesNothing)
{
    const std::vector<std::int64_t> rows{1, 3};
    const struct {
        const char *what;
        const char *table;
        ChosenBooks books;
        bool failFlag; // the collection's flag cannot be written
    } cases[] = {
        {"condition, flag fails", kLiterature, Condition{"分类号 = ?", {std::string("I2")}}, true},
        {"row ids, flag fails", kLiterature, std::span<const std::int64_t>(rows), true},
        {"not a collection", "分类表", Condition{}, false},
        {"a name that is no table", "文学图书馆\"; drop table 图书馆表; --", Condition{}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestCatalogue cat;
        addBooks(cat);
        const Flags before = flags(cat, kLiterature);
        if (c.failFlag)
            cat.connection().executeScript("create temp trigger refuse before update on main.图书馆表 "
                                           "begin select raise(abort, 'refused'); end;");
        for (const bool select : {true, false})
            EXPECT_THROW(setBooksSelected(cat.connection(), c.table, c.books, select), db::DbError);
        EXPECT_EQ(flags(cat, kLiterature), before);
        EXPECT_EQ(cat.collectionFlag(kLiterature), "0");
        EXPECT_FALSE(cat.connection().inTransaction());
        EXPECT_EQ(cat.count("select count(*) from 图书馆表"), 22);
    }
}

// The main window's two conditions go through the same writer.
TEST(SelectionOps, ABookAndACategoryOfTheMainWindow)
{
    TestCatalogue cat;
    addBooks(cat);
    EXPECT_EQ(setBookSelected(cat.connection(), kLiterature, "KX1", "I2", true).rowids, std::vector<std::int64_t>{1});
    EXPECT_EQ(setBookSelected(cat.connection(), kLiterature, "KX1", "I3", true).count(), 0); // another class
    const CategoryScope leaf{kLiterature, "I2", "2", 0};
    EXPECT_EQ(sorted(setScopeSelected(cat.connection(), leaf, {"KX号 <> ?", {std::string("KX4")}}, true).rowids),
              (std::vector<std::int64_t>{3, 5}));
    EXPECT_EQ(sorted(setScopeSelected(cat.connection(), leaf, {}, false).rowids),
              (std::vector<std::int64_t>{1, 2, 3, 5}));
    EXPECT_EQ(cat.flagOf(kLiterature, "KX4"), "2");
}
