// The journal of selection actions: each action undone puts back exactly the
// rows and collection flags it changed, and redone writes them again; a
// change made since by another connection survives; the journal keeps the
// last twenty actions.

#include "selection/undo_journal.h"

#include "catalogue/table_names.h"
#include "selection/clear_all.h"
#include "tests/support/test_catalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// The two collections the journal entries act on.
constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kEconomy = "经济图书馆";

using Flag = std::optional<std::string>;
// Every book's flag of the two collections, and every collection flag.
using State = std::map<std::string, Flag>;

// 文学图书馆 row ids 1 to 6 with every flag a catalogue may hold, and two
// books of 经济图书馆 (row ids 1 and 2), one selected.
void addBooks(TestCatalogue &cat)
{
    // The flags cover "0", "1", NULL, "2" and the empty string, so undo has to restore each kind
    // exactly.
    const struct {
        const char *number;
        const char *classNumber;
        Flag flag;
    } books[] = {
        {"KX1", "I2", "0"}, {"KX2", "I2", "1"}, {"KX3", "I2", std::nullopt},
        {"KX4", "I2", "2"}, {"KX5", "I2", ""},  {"KX6", "I3", "0"},
    };
    for (const auto &b : books) {
        db::Prepared insert(cat.connection(), "insert into 文学图书馆 (KX号, 分类号, 选中标志) values (?, ?, ?)");
        insert.bind(0, b.number);
        insert.bind(1, b.classNumber);
        // An empty optional binds SQL NULL, which stays distinct from the empty string.
        if (b.flag)
            insert.bind(2, *b.flag);
        else
            insert.bindNull(2);
        insert.run();
    }
    // 经济图书馆 gets one released book and one selected book, and its collection flag in 图书馆表 is set
    // to "1".
    cat.connection().executeScript("insert into 经济图书馆 (KX号, 分类号, 选中标志) values ('KX7', 'F1', '0');"
                                   "insert into 经济图书馆 (KX号, 分类号, 选中标志) values ('KX8', 'F1', '1');"
                                   "update 图书馆表 set 选择标志 = '1' where 图书馆代码 = '经济图书馆';");
}

// Keys look like "文学图书馆3" for books and "flag 经济图书馆" for collection flags. NULL reads as an empty
// optional, so NULL and "" compare as different.
State state(db::Connection &c)
{
    State out;
    for (const char *table : {kLiterature, kEconomy}) {
        db::Prepared q(c, "select rowid, 选中标志 from " + quoteTable(table));
        while (q.step())
            out[std::string(table) + std::to_string(q.integer(0))] =
                q.isNull(1) ? Flag() : Flag(std::string(q.text(1)));
    }
    db::Prepared q(c, "select 图书馆代码, 选择标志 from 图书馆表");
    while (q.step())
        out["flag " + std::string(q.text(0))] = q.isNull(1) ? Flag() : Flag(std::string(q.text(1)));
    return out;
}

// The selected total over both collections, which is compared against the replays' counterDelta.
std::int64_t selected(TestCatalogue &cat)
{
    return cat.count("select count(*) from 文学图书馆 where 选中标志 = '1'") +
           cat.count("select count(*) from 经济图书馆 where 选中标志 = '1'");
}

// Wraps a single change in an entry captioned "act" with one part for the table.
JournalEntry entryOf(const std::string &table, bool select, SelectionChange change)
{
    return {"act", {{table, select, "1", std::move(change)}}};
}

// Runs the real clear-all, then records each collection it cleared as a release part, moving each
// change into the entry.
JournalEntry clearAllEntry(db::Connection &c)
{
    JournalEntry entry{"清空所有已选数据", {}};
    for (ClearedCollection &cleared : clearAllSelections(c).collections)
        entry.parts.push_back({cleared.table, false, "0", std::move(cleared.change)});
    return entry;
}

// Row 99 does not exist, so the listed write has to skip it.
const std::vector<std::int64_t> kListed{1, 2, 3, 4, 5, 99};

} // namespace

TEST(UndoJournal, EachActionUndoneAndRedoneReturnsTheCatalogueToWhereItWas)
{
    const struct {
        const char *what;
        std::function<JournalEntry(db::Connection &)> act;
    } cases[] = {
        {"category selected",
         [](db::Connection &c) {
             // Row 2 is already "1", so only rows 1, 3, 4 and 5 change. The selected total goes
             // from 2 to 6, the undo's counterDelta is -4 and the redo's is +4.
             return entryOf(kLiterature, true, setBooksSelected(c, kLiterature, Condition{"分类号 = 'I2'", {}}, true));
         }},
        {"category released",
         [](db::Connection &c) {
             return entryOf(kEconomy, false, setBooksSelected(c, kEconomy, Condition{}, false));
         }},
        {"listed rows selected",
         [](db::Connection &c) {
             return entryOf(kLiterature, true,
                            setBooksSelected(c, kLiterature, std::span<const std::int64_t>(kListed), true));
         }},
        {"one book released",
         [](db::Connection &c) { return entryOf(kLiterature, false, setBookSelected(c, kLiterature, "KX2", "I2", false)); }},
        {"all selections cleared", clearAllEntry},
    };
    // Every case starts from a fresh catalogue.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestCatalogue cat;
        addBooks(cat);
        const State before = state(cat.connection());
        const std::int64_t selectedBefore = selected(cat);
        const JournalEntry entry = c.act(cat.connection());
        ASSERT_GT(entry.books(), 0);
        const State after = state(cat.connection());
        const std::int64_t selectedAfter = selected(cat);

        const Replay undo = replayEntry(cat.connection(), entry, true);
        EXPECT_EQ(state(cat.connection()), before);
        EXPECT_EQ(undo.counterDelta, selectedBefore - selectedAfter);
        // Nothing has changed the rows in between, so no row may be skipped.
        EXPECT_EQ(undo.skipped, 0);
        EXPECT_EQ(undo.done.books(), entry.books());

        // Redo replays the entry the undo produced, not the original one.
        const Replay redo = replayEntry(cat.connection(), undo.done, false);
        EXPECT_EQ(state(cat.connection()), after);
        EXPECT_EQ(redo.counterDelta, selectedAfter - selectedBefore);
        EXPECT_EQ(redo.skipped, 0);

        // And once more, from what the redo did.
        replayEntry(cat.connection(), redo.done, true);
        EXPECT_EQ(state(cat.connection()), before);
    }
}

// Undo skips any row that no longer holds what the action wrote, and restores the rest.
TEST(UndoJournal, AChangeMadeSinceByAnotherConnectionSurvivesTheUndo)
{
    TestCatalogue cat;
    addBooks(cat);
    // Rows 1, 3, 4 and 5 of 文学图书馆 go to "1".
    const JournalEntry entry =
        entryOf(kLiterature, true, setBooksSelected(cat.connection(), kLiterature, Condition{"分类号 = 'I2'", {}}, true));
    ASSERT_EQ(entry.books(), 4);
    {
        // Another librarian releases book 3 and marks book 4 held.
        db::Connection other(cat.connectionSettings());
        // Row 3 goes to "0" and row 5 to "2", so both now differ from the "1" the action wrote.
        other.executeScript("update 文学图书馆 set 选中标志 = '0' where rowid = 3;"
                            "update 文学图书馆 set 选中标志 = '2' where rowid = 5;");
    }
    const Replay undo = replayEntry(cat.connection(), entry, true);
    // Rows 3 and 5 are skipped. Rows 1 and 4 go back to "0" and "2", which is two fewer selected.
    EXPECT_EQ(undo.skipped, 2);
    EXPECT_EQ(undo.counterDelta, -2);
    EXPECT_EQ(cat.flagOf(kLiterature, "KX1"), "0");
    EXPECT_EQ(cat.flagOf(kLiterature, "KX3"), "0"); // the other's release
    EXPECT_EQ(cat.flagOf(kLiterature, "KX4"), "2"); // put back
    EXPECT_EQ(cat.flagOf(kLiterature, "KX5"), "2"); // the other's mark
    EXPECT_EQ(cat.collectionFlag(kLiterature), "0");
    // The redo writes only what the undo put back.
    EXPECT_EQ(undo.done.books(), 2);
    // Only rows 1 and 4 become "1" again. Together with row 2, which was never touched, that makes
    // 3 selected.
    const Replay redo = replayEntry(cat.connection(), undo.done, false);
    EXPECT_EQ(redo.counterDelta, 2);
    EXPECT_EQ(cat.flagOf(kLiterature, "KX3"), "0");
    EXPECT_EQ(cat.flagOf(kLiterature, "KX5"), "2");
    EXPECT_EQ(cat.count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 3);
}

// A temporary trigger makes every update of 图书馆表 abort. The replay must then throw and leave the
// book rows as they were, with no transaction left open.
TEST(UndoJournal, AFailedReplayChangesNothing)
{
    TestCatalogue cat;
    addBooks(cat);
    JournalEntry entry = clearAllEntry(cat.connection());
    const State cleared = state(cat.connection());
    cat.connection().executeScript("create temp trigger refuse before update on main.图书馆表 "
                                   "begin select raise(abort, 'refused'); end;");
    EXPECT_THROW(replayEntry(cat.connection(), entry, true), db::DbError);
    EXPECT_EQ(state(cat.connection()), cleared);
    EXPECT_FALSE(cat.connection().inTransaction());
    // With the trigger still in place, an entry whose part names 分类表 must throw as well.
    entry.parts.front().table = "分类表";
    EXPECT_THROW(replayEntry(cat.connection(), entry, true), db::DbError);
}

TEST(UndoJournal, KeepsTheLastTwentyActions)
{
    const auto action = [](int n) {
        // Each action changes one book, row n, so its caption ends with "(1本)".
        return JournalEntry{"第" + std::to_string(n) + "次", {{kLiterature, true, "1", {{n}, {}, {}}}}};
    };
    UndoJournal journal;
    // An entry whose change holds no rows is not kept.
    journal.record(JournalEntry{"无", {{kLiterature, true, "1", {}}}}); // changed nothing
    EXPECT_FALSE(journal.canUndo());
    for (int n = 1; n <= 21; ++n)
        journal.record(action(n));
    EXPECT_EQ(journal.undoDepth(), UndoJournal::kDepth);
    EXPECT_EQ(journal.nextUndo()->caption(), "第21次 (1本)");
    std::vector<std::string> undone;
    // Each entry taken for undo is handed back through undone(), which makes it redoable.
    while (auto entry = journal.takeUndo()) {
        undone.push_back(entry->action);
        journal.undone(std::move(*entry));
    }
    EXPECT_EQ(undone.size(), 20u);
    EXPECT_EQ(undone.back(), "第2次"); // the first went with the 21st
    EXPECT_EQ(journal.redoDepth(), 20u);
    EXPECT_EQ(journal.nextRedo()->action, "第2次");
    journal.redone(*journal.takeRedo());
    EXPECT_EQ(journal.nextUndo()->action, "第2次");
    // A new action ends what could be redone.
    journal.record(action(22));
    EXPECT_FALSE(journal.canRedo());
    // The redone 第2次 plus the new 第22次.
    EXPECT_EQ(journal.undoDepth(), 2u);
    journal.clear();
    EXPECT_FALSE(journal.canUndo());
}
