// Selecting from search results: one row, all rows, under each display
// filter; the writes act on exactly the listed rows, move the counter by
// what changed and roll back whole when they fail.

#include "search/search_batch.h"
#include "search/search_session.h"
#include "core/gbk.h"
#include "tests/search/search_books.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tavrin;
using namespace tavrin::search;
using namespace tavrin::test;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kEconomy = "经济图书馆";
constexpr const char *kArt = "艺术图书馆";

// Found books ("网络" in the title) over three collections with mixed flags,
// and books that are not found, selected and not.
void addMixedBooks(TestCatalogue &cat)
{
    cat.addBooks({
                            {kLiterature, "L0", "网络文学", "甲", "0"},
                            {kLiterature, "L1", "网络小说", "乙", "1"},
                            {kLiterature, "Lx", "唐诗", "丙", "1"},
                            {kEconomy, "E0", "网络经济", "丁", "0"},
                            {kEconomy, "En", "网络金融", "戊", std::nullopt},
                            {kEconomy, "Ex", "会计学", "己", "0"},
                            {kArt, "A1", "网络艺术", "庚", "1"},
                            {kArt, "A0", "网络设计", "辛", "0"},
                        });
}

void runAll(SearchSession &session, db::Connection &catalogue, FlagFilter filter)
{
    const SearchRequest request =
        session.begin({"", SearchField::Title, SearchOperator::Contains, "网络", filter});
    runSearch(catalogue, request.condition, request.generation, {},
              [&](SearchBatch &&batch) { session.accept(batch); });
    session.finish(request.generation);
}

std::int64_t ticked(const SearchSession &session)
{
    std::int64_t n = 0;
    for (std::size_t i = 0; i < session.results().size(); ++i)
        n += session.results()[i].ticked ? 1 : 0;
    return n;
}

} // namespace

// After every action the counter has moved by exactly what changed in the
// catalogue; a second press of the same button changes nothing more; the
// pairs that undo each other leave the books and the counter where they
// were. Only collections with listed rows get their collection flag.
TEST(SelectionFromResults, BulkPairsMoveTheCounterByWhatChangedUnderEachFilter)
{
    const std::vector<std::string> allThree{kEconomy, kLiterature, kArt}; // in 编号 order
    const struct {
        FlagFilter filter;
        bool firstSelects;
        std::int64_t listed;
        bool undone; // the pair returns the books to where they were
        std::vector<std::string> touched;
    } cases[] = {
        {FlagFilter::Unselected, true, 3, true, allThree}, // "取消选择" after "全部选择"
        {FlagFilter::Selected, false, 2, true, {kLiterature, kArt}},
        {FlagFilter::All, true, 6, false, allThree},  // the found books end released
        {FlagFilter::All, false, 6, false, allThree}, // the found books end selected
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << static_cast<int>(c.filter) << ", selects first "
                                        << c.firstSelects);
        TestCatalogue cat;
        TempDir logs;
        addMixedBooks(cat);
        const FlagRows before = bookFlags(cat);
        const long long selectedBefore = selectedBooks(cat);
        SearchSession session(cat.connection(), Logs(logs.path()));
        runAll(session, cat.connection(), c.filter);
        ASSERT_EQ(session.found(), c.listed);

        std::int64_t counter = 0;
        int press = 0;
        for (const bool select : {c.firstSelects, c.firstSelects, !c.firstSelects}) {
            const SearchSession::Outcome outcome = session.setAllSelected(select);
            ASSERT_TRUE(outcome.ok);
            if (++press == 2) {
                EXPECT_EQ(outcome.counterDelta, 0);
            }
            counter += outcome.counterDelta;
            EXPECT_EQ(counter, selectedBooks(cat) - selectedBefore);
            EXPECT_EQ(session.selected(), select ? c.listed : 0);
            EXPECT_EQ(ticked(session), session.selected());
            EXPECT_EQ(session.resultLine(), resultLineText(c.listed, session.selected()));
        }
        if (c.undone) {
            EXPECT_EQ(counter, 0);
            EXPECT_EQ(bookFlags(cat), before);
        }
        // Books that were not listed keep their flags.
        EXPECT_EQ(cat.flagOf(kLiterature, "Lx"), "1");
        EXPECT_EQ(cat.flagOf(kEconomy, "Ex"), "0");
        EXPECT_EQ(touchedCollections(cat), c.touched);
    }
}

// One row at a time: the click writes the one listed book (by its row id,
// not every book that shares its numbers), and a book already as asked
// moves no count in the catalogue's tally.
TEST(SelectionFromResults, OneRowWritesThatBookAndCountsOnlyARealChange)
{
    TestCatalogue cat;
    TempDir logs;
    cat.addBooks({
                            {kLiterature, "KX1", "网络文学", "甲", "0", "I2"},
                            {kLiterature, "KX1", "网络文学（重复）", "甲", "0", "I2"},
                        });
    SearchSession session(cat.connection(), Logs(logs.path()));
    runAll(session, cat.connection(), FlagFilter::All);
    ASSERT_EQ(session.found(), 2);

    EXPECT_EQ(session.setRowSelected(0, true).counterDelta, 1);
    EXPECT_EQ(bookFlags(cat), (FlagRows{{kLiterature, "KX1", "1"}, {kLiterature, "KX1", "0"}}));
    EXPECT_TRUE(session.results()[0].ticked);
    EXPECT_EQ(session.resultLine(), "搜索结果：共查找到2条结果,1条已选中");
    // Selected meanwhile elsewhere: the tick follows, the tally does not move.
    cat.connection().execute(db::Statement("update 文学图书馆 set 选中标志 = '1'"));
    EXPECT_EQ(session.setRowSelected(1, true).counterDelta, 0);
    EXPECT_EQ(session.selected(), 2);
    EXPECT_EQ(session.setRowSelected(1, false).counterDelta, -1);
    EXPECT_EQ(session.selected(), 1);
    EXPECT_EQ(touchedCollections(cat), std::vector<std::string>{kLiterature});
}

// A write that fails is rolled back whole (book and collection flag in one
// transaction), logged, and leaves ticks and counts alone; in a bulk action
// the other collections still go through.
TEST(SelectionFromResults, AFailedWriteIsRolledBackLoggedAndLeavesTicksAndCounts)
{
    TestCatalogue cat;
    TempDir logs;
    addMixedBooks(cat);
    // The collection flag of 文学图书馆 cannot be written: its transaction fails
    // after the book's flag was written.
    cat.connection().executeScript("create trigger refuse before update on 图书馆表 when old.图书馆代码 = '文学图书馆' "
                                   "begin select raise(abort, 'refused'); end");
    const FlagRows before = bookFlags(cat);
    SearchSession session(cat.connection(), Logs(logs.path()));
    runAll(session, cat.connection(), FlagFilter::Unselected);
    ASSERT_EQ(session.found(), 3);
    const std::size_t literature = 1; // after 经济图书馆 in search order
    ASSERT_EQ(session.results().table(literature), kLiterature);

    const SearchSession::Outcome one = session.setRowSelected(literature, true);
    EXPECT_FALSE(one.ok);
    EXPECT_EQ(one.counterDelta, 0);
    EXPECT_FALSE(session.results()[literature].ticked);
    EXPECT_EQ(session.selected(), 0);
    EXPECT_EQ(bookFlags(cat), before);
    EXPECT_EQ(readBytes(logs / "LogFile.log"), toGbk("insert出错\r\n"));

    const SearchSession::Outcome all = session.setAllSelected(true);
    EXPECT_FALSE(all.ok);
    EXPECT_EQ(all.counterDelta, 2); // 经济 and 艺术 went through
    EXPECT_EQ(cat.flagOf(kLiterature, "L0"), "0");
    EXPECT_EQ(cat.flagOf(kEconomy, "E0"), "1");
    EXPECT_EQ(cat.flagOf(kArt, "A0"), "1");
    EXPECT_EQ(ticked(session), 2);
    EXPECT_FALSE(session.results()[literature].ticked);
    EXPECT_EQ(session.resultLine(), "搜索结果：共查找到3条结果,2条已选中");
    EXPECT_EQ(readBytes(logs / "LogFile.log"), toGbk("insert出错\r\ninsert出错\r\n"));
    EXPECT_EQ(touchedCollections(cat), (std::vector<std::string>{kEconomy, kArt}));
}

// A bulk action as a worker runs it: while it is under way no row is
// written on its own and no second one starts; a collection written after
// the rows were forgotten (all selections cleared, a new search) still
// moves the counter by what it changed, and ticks nothing.
TEST(SelectionFromResults, ABulkActionOnAWorkerOwnsTheRowsUntilItEnds)
{
    TestCatalogue cat;
    TempDir logs;
    addMixedBooks(cat);
    SearchSession session(cat.connection(), Logs(logs.path()));
    runAll(session, cat.connection(), FlagFilter::All);
    ASSERT_EQ(session.found(), 6);

    std::optional<BulkRequest> request = session.beginBulk(true);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->collections.size(), 3u);
    EXPECT_TRUE(session.bulkRunning());
    EXPECT_FALSE(session.beginBulk(false).has_value());
    EXPECT_EQ(session.setRowSelected(0, true).counterDelta, 0);
    EXPECT_EQ(session.setAllSelected(true).counterDelta, 0);
    EXPECT_EQ(selectedBooks(cat), 3); // L1, Lx, A1 as they were

    db::Connection worker(cat.connectionSettings());
    const SearchSession::Outcome first = session.acceptBulkStep(writeBulkCollection(worker, *request, 0));
    EXPECT_EQ(first.counterDelta, 2); // 经济: E0 and En
    EXPECT_EQ(session.selected(), 4); // and L1, A1 as they were listed
    EXPECT_EQ(session.resultLine(), resultLineText(6, 4));

    session.clearRows();
    for (std::size_t i = 1; i < request->collections.size(); ++i)
        EXPECT_EQ(session.acceptBulkStep(writeBulkCollection(worker, *request, i)).counterDelta, 1);
    session.finishBulk();
    EXPECT_TRUE(session.results().empty());
    EXPECT_EQ(session.resultLine(), resultLineText(6, 4));
    EXPECT_EQ(selectedBooks(cat), 7);
    EXPECT_FALSE(session.bulkRunning());
}
