// The main window's logic without a widget, on a small real catalogue: the
// category and its scope, the display filter, paging and sorting, the
// interval counts and when they are dropped, every selection written from the
// main window with the counter it moves, clearing all selections, and the
// failure record.

#include "presenter/main_presenter.h"

#include "core/gbk.h"
#include "holdings/holdings_check.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <functional>

using namespace tavrin;

namespace {

constexpr const char *kLiterature = "文学图书馆"; // class prefix I1
constexpr const char *kPhilosophy = "哲学宗教图书馆";
// "insert出错" and CR LF, as the operation log stores it (GBK).
const std::string kFailureRecord = "insert\xB3\xF6\xB4\xED\r\n";

// The category nodes of 文学图书馆 as the tree hands them over: I1 (the
// collection) above I11 (with the leaves I111 and I112), the leaf I12 and
// the leaf I1I12, whose class number holds I12 without beginning with it.
const CategoryScope kCollection{kLiterature, "I1", "1", 3};
const CategoryScope kChinese{kLiterature, "I11", "2", 2};
const CategoryScope kPoetry{kLiterature, "I111", "3", 0};
const CategoryScope kForeign{kLiterature, "I12", "2", 0};
const CategoryScope kAboveCollections{kLiterature, "I1", "0", 1};
const CategoryScope kNoTable{"", "X", "1", 2};

struct Counts {
    QStringList captions;
    QString header;
    QString total;
};

std::vector<std::string> bookNumbers(const std::vector<BookRow> &rows)
{
    std::vector<std::string> out;
    for (const BookRow &row : rows)
        out.push_back(row.bookNumber);
    return out;
}

std::vector<std::string> sortedNumbers(const std::vector<BookRow> &rows)
{
    std::vector<std::string> out = bookNumbers(rows);
    std::sort(out.begin(), out.end());
    return out;
}

long long selectedCount(const std::vector<BookRow> &rows)
{
    return std::count_if(rows.begin(), rows.end(), [](const BookRow &r) { return r.selected; });
}

class PresenterTest : public ::testing::Test {
protected:
    test::TestCatalogue cat;
    SelectionCounter counter;
    MainPresenter presenter{counter};

    // What the presenter and the counter told, in order.
    std::vector<Counts> counts;
    QStringList clearingTables;
    QStringList clearingEnds;
    std::vector<std::pair<std::int64_t, int>> counterChanges;
    std::vector<bool> heldChanges;

    void SetUp() override
    {
        cat.addCategory(kLiterature, "I1", "文学", "1", "");
        cat.addCategory(kLiterature, "I11", "中国文学", "2", "I1");
        cat.addCategory(kLiterature, "I111", "诗歌", "3", "I11");
        cat.addCategory(kLiterature, "I112", "小说", "3", "I11");
        cat.addCategory(kLiterature, "I12", "外国文学", "2", "I1");
        cat.addCategory(kLiterature, "I1I12", "外国文学评论", "2", "I1");

        QObject::connect(&presenter, &MainPresenter::countsReady,
                         [this](const QStringList &captions, const QString &header, const QString &total) {
                             counts.push_back({captions, header, total});
                         });
        QObject::connect(&presenter, &MainPresenter::clearingCollection,
                         [this](const QString &table) { clearingTables << table; });
        QObject::connect(&presenter, &MainPresenter::selectionsCleared,
                         [this](const QString &failed) { clearingEnds << failed; });
        QObject::connect(&counter, &SelectionCounter::changed,
                         [this](std::int64_t value, int spaces) { counterChanges.emplace_back(value, spaces); });
        QObject::connect(&counter, &SelectionCounter::selectionsHeldChanged,
                         [this](bool held) { heldChanges.push_back(held); });

        presenter.setLogs(Logs(cat.directory()));
        presenter.setIntervals(intervalItems(defaultIntervals()).items);
        presenter.openCatalogue(cat.connectionSettings());
    }

    // n books of a class of 文学图书馆, one a year from firstYear on; their
    // book numbers in the list's order (newest first). Titles are "书" and
    // the number, so the list's title order is the numbers' order.
    std::vector<std::string> addByYear(const std::string &classNo, int n, int firstYear = 1950,
                                       const std::string &flag = "0")
    {
        std::vector<std::string> newestFirst;
        db::Transaction t(cat.connection());
        for (int i = 0; i < n; ++i) {
            const std::string number = std::to_string(nextNumber_++);
            cat.addBook({.table = kLiterature, .bookNumber = "KX" + number, .title = "书" + number, .author = "作者", .flag = flag, .classNumber = classNo, .year = firstYear + i});
            newestFirst.insert(newestFirst.begin(), "KX" + number);
        }
        t.commit();
        return newestFirst;
    }

    // Records from..to-1 of a list, as a page shows them (title order).
    static std::vector<std::string> records(const std::vector<std::string> &list, int from, int to)
    {
        const int end = std::min<int>(to, static_cast<int>(list.size()));
        std::vector<std::string> out(list.begin() + from, list.begin() + end);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Lets the latest count land, as the window's event loop would.
    void settle()
    {
        presenter.waitForCounts();
        QCoreApplication::sendPostedEvents();
    }

    PageView choose(const CategoryScope &node)
    {
        const ListOutcome outcome = presenter.chooseCategory(node);
        settle();
        EXPECT_TRUE(outcome.shown()) << node.classNo;
        return outcome.page.value_or(PageView{});
    }

    std::string operationLog() const { return test::readBytes(presenter.logs().operationLogPath()); }
    long long selectedIn(const std::string &where = {})
    {
        return cat.count("select count(*) from 文学图书馆 where 选中标志 = '1'" + (where.empty() ? "" : " and " + where));
    }

private:
    int nextNumber_ = 200000;
};

} // namespace

// ---------------------------------------------------------------- the category

// A collection takes its whole table, a category with sub-categories the
// class numbers that begin with its own, a leaf its own class number; each
// choice shows the first page and starts a count that fills the header lines
// with the category's name and total.
TEST_F(PresenterTest, ChoosingACategoryListsItsScopeAndCountsIt)
{
    const auto poetry = addByYear("I111", 3, 1960);
    const auto novels = addByYear("I112", 4, 1970);
    const auto foreign = addByYear("I12", 5, 1980);
    const auto review = addByYear("I1I12", 6, 1990);
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        std::sort(out.begin(), out.end());
        return out;
    };
    const struct {
        CategoryScope node;
        std::vector<std::string> books;
        const char *header;
    } cases[] = {
        {kCollection, join({poetry, novels, foreign, review}), "文学图书馆->文学"},
        {kChinese, join({poetry, novels}), "文学图书馆->中国文学"},
        {kPoetry, join({poetry}), "文学图书馆->诗歌"},
        {kForeign, join({foreign}), "文学图书馆->外国文学"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node.classNo);
        counts.clear();
        const ListOutcome outcome = presenter.chooseCategory(c.node);
        ASSERT_TRUE(outcome.shown());
        EXPECT_EQ(sortedNumbers(outcome.page->rows), c.books);
        EXPECT_EQ(outcome.page->pageText, "1/1");
        EXPECT_FALSE(outcome.page->previousEnabled);
        EXPECT_FALSE(outcome.page->nextEnabled);
        EXPECT_TRUE(presenter.hasCategory());
        EXPECT_EQ(presenter.scope().classNo, c.node.classNo);
        settle();
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0].header, c.header);
        EXPECT_EQ(counts[0].total, QStringLiteral("总数量 : ") + QString::number(c.books.size()));
        EXPECT_EQ(presenter.categoryName(), QString(c.header).section("->", 1).toStdString());
    }
}

// A node without a table changes nothing; a node above the collections
// empties the list and is not counted; either way nothing is written to the
// log.
TEST_F(PresenterTest, NodesWithoutBooksLeaveOrEmptyTheList)
{
    addByYear("I12", 25);
    EXPECT_EQ(presenter.chooseCategory(kNoTable).kind, ListOutcome::Kind::Unchanged);
    EXPECT_FALSE(presenter.hasCategory());

    choose(kForeign);
    counts.clear();
    EXPECT_EQ(presenter.chooseCategory(kNoTable).kind, ListOutcome::Kind::Unchanged);
    EXPECT_EQ(presenter.scope().classNo, "I12");
    const auto second = presenter.nextPage(); // the list stays open where it was
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pageText, "2/2");

    const ListOutcome above = presenter.chooseCategory(kAboveCollections);
    EXPECT_EQ(above.kind, ListOutcome::Kind::Emptied);
    EXPECT_FALSE(above.page);
    EXPECT_EQ(presenter.scope().level, "0");
    settle();
    EXPECT_TRUE(counts.empty());
    // The filter keeps the node: still nothing to list.
    EXPECT_EQ(presenter.changeFilter(FlagFilter::Selected).kind, ListOutcome::Kind::Emptied);
    EXPECT_EQ(operationLog(), "");
}

// A list that cannot be opened leaves the list empty and starts no count;
// a category click logs it, a filter change does not.
TEST_F(PresenterTest, AListThatCannotBeOpenedIsLoggedOnlyForACategoryClick)
{
    addByYear("I12", 3);
    choose(kForeign);
    counts.clear();
    cat.connection().executeScript("ALTER TABLE 文学图书馆 RENAME TO 旧表");

    EXPECT_EQ(presenter.changeFilter(FlagFilter::Unselected).kind, ListOutcome::Kind::Failed);
    EXPECT_EQ(operationLog(), "");
    EXPECT_EQ(presenter.chooseCategory(kForeign).kind, ListOutcome::Kind::Failed);
    EXPECT_EQ(operationLog(), kFailureRecord);
    settle();
    EXPECT_TRUE(counts.empty());
    EXPECT_FALSE(presenter.nextPage());
}

// ---------------------------------------------------------------- the display filter

// Each filter lists its flags ("2", held books, and an empty flag show only
// under all, unticked); the count that follows each change counts the
// category whatever the filter.
TEST_F(PresenterTest, EachFilterListsItsFlagsAndTheCountIgnoresIt)
{
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "已选", .author = "甲", .flag = "1", .classNumber = "I12", .year = 2001});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "未选", .author = "乙", .flag = "0", .classNumber = "I12", .year = 2002});
    cat.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "馆藏", .author = "丙", .flag = "2", .classNumber = "I12", .year = 2003});
    cat.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "空", .author = "丁", .flag = "", .classNumber = "I12", .year = 2004});
    choose(kForeign);
    const struct {
        FlagFilter filter;
        std::vector<std::string> books;
        long long ticked;
    } cases[] = {
        {FlagFilter::Selected, {"KX1"}, 1},
        {FlagFilter::Unselected, {"KX2"}, 0},
        {FlagFilter::All, {"KX1", "KX2", "KX3", "KX4"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.filter));
        counts.clear();
        const ListOutcome outcome = presenter.changeFilter(c.filter);
        ASSERT_TRUE(outcome.shown());
        EXPECT_EQ(sortedNumbers(outcome.page->rows), c.books);
        EXPECT_EQ(selectedCount(outcome.page->rows), c.ticked);
        EXPECT_EQ(presenter.filter(), c.filter);
        EXPECT_EQ(presenter.scope().classNo, "I12");
        settle();
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0].total, "总数量 : 4");
    }
}

// After a check against the holdings, the rows carry the marks, and the
// filter of held books lists only the marked books of the category (any
// flag), with its own page count; a catalogue never checked has no marks.
TEST_F(PresenterTest, TheHeldFilterListsTheMarkedBooksOfTheCategory)
{
    const auto foreign = addByYear("I12", 25, 1950, "0");
    const auto poetry = addByYear("I111", 2, 1990, "0");
    cat.connection().executeScript("update 文学图书馆 set 选中标志 = '1' where KX号 in ('" + foreign[0] + "', '" +
                                   foreign[24] + "')");
    EXPECT_FALSE(presenter.hasHoldingsMarks());
    EXPECT_EQ(choose(kForeign).rows.size(), 20u);

    // Held: 22 books of I12 (all but three) and one of I111.
    holdings::HoldingsIndex index;
    std::vector<std::string> held(foreign.begin(), foreign.begin() + 22);
    for (const std::string &number : held)
        index.add(holdings::keyOf(std::string_view{}, "书" + number.substr(2), "作者", std::string_view{}));
    index.add(holdings::keyOf(std::string_view{}, "书" + poetry[0].substr(2), "作者", std::string_view{}));
    ASSERT_EQ(holdings::markHeldBooks(cat.connection(), index).size(), 23u);
    presenter.holdingsMarksChanged();
    EXPECT_TRUE(presenter.hasHoldingsMarks());

    const ListOutcome first = presenter.changeFilter(FlagFilter::Held);
    ASSERT_TRUE(first.shown());
    EXPECT_EQ(first.page->pageText, "1/2");
    EXPECT_TRUE(first.page->nextEnabled);
    EXPECT_EQ(presenter.pager().recordCount(), 22);
    EXPECT_EQ(bookNumbers(first.page->rows), records(held, 0, 20));
    EXPECT_EQ(selectedCount(first.page->rows), 1);
    const auto second = presenter.nextPage();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pageText, "2/2");
    EXPECT_EQ(bookNumbers(second->rows), records(held, 20, 22));
    for (const auto *rows : {&first.page->rows, &second->rows})
        for (const BookRow &row : *rows)
            EXPECT_TRUE(row.held) << row.bookNumber;

    // Under all books, the three unmarked ones carry no mark.
    const ListOutcome all = presenter.changeFilter(FlagFilter::All);
    ASSERT_TRUE(all.shown());
    const auto last = presenter.jumpTo("2");
    ASSERT_TRUE(last);
    std::vector<std::string> unmarked;
    for (const auto *rows : {&all.page->rows, &last->rows})
        for (const BookRow &row : *rows)
            if (!row.held)
                unmarked.push_back(row.bookNumber);
    EXPECT_EQ(unmarked, records(foreign, 22, 25));
    // The filter's text in the window names it.
    EXPECT_EQ(displayFilterFromText(kFilterHeld), FlagFilter::Held);
}

// A filter chosen before any category lists nothing and logs nothing, and
// applies to the category chosen next; a filter change goes back to page one.
TEST_F(PresenterTest, TheFilterCarriesOverAndStartsAtPageOne)
{
    const auto unselected = addByYear("I12", 25, 1950, "0");
    addByYear("I12", 3, 2000, "1");
    EXPECT_EQ(presenter.changeFilter(FlagFilter::Unselected).kind, ListOutcome::Kind::Failed);
    EXPECT_EQ(operationLog(), "");

    const PageView first = choose(kForeign);
    EXPECT_EQ(first.pageText, "1/2");
    EXPECT_EQ(bookNumbers(first.rows), records(unselected, 0, 20));
    ASSERT_TRUE(presenter.nextPage());

    const ListOutcome all = presenter.changeFilter(FlagFilter::All);
    ASSERT_TRUE(all.shown());
    EXPECT_EQ(all.page->pageText, "1/2");
    EXPECT_FALSE(all.page->previousEnabled);
    EXPECT_EQ(all.page->rows.size(), 20u);
    EXPECT_EQ(selectedCount(all.page->rows), 3);
}

// ---------------------------------------------------------------- paging

namespace {

struct PageStep {
    const char *action; // "next", "previous", or the text typed into the jump box
    const char *pageText;
    int from, to;       // the records shown
    bool previous, next;
};

struct PagingWalk {
    const char *name;
    int books;
    const char *firstPage;
    bool firstNext;
    std::vector<PageStep> steps;
};

void PrintTo(const PagingWalk &walk, std::ostream *out) { *out << walk.name; }

class PresenterPagingTest : public PresenterTest, public ::testing::WithParamInterface<PagingWalk> {};

} // namespace

// Pages of twenty in the list's order, each shown in title order, with the
// page display and the two buttons after every move.
TEST_P(PresenterPagingTest, WalksTheResultPageByPage)
{
    const PagingWalk &walk = GetParam();
    const auto list = addByYear("I12", walk.books);
    const PageView first = choose(kForeign);
    EXPECT_EQ(first.pageText, walk.firstPage);
    EXPECT_EQ(bookNumbers(first.rows), records(list, 0, 20));
    EXPECT_FALSE(first.previousEnabled);
    EXPECT_EQ(first.nextEnabled, walk.firstNext);
    for (const PageStep &step : walk.steps) {
        SCOPED_TRACE(std::string(step.action) + " to " + step.pageText);
        const std::string action = step.action;
        const auto page = action == "next"       ? presenter.nextPage()
                          : action == "previous" ? presenter.previousPage()
                                                 : presenter.jumpTo(QString::fromUtf8(step.action));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pageText, step.pageText);
        EXPECT_EQ(bookNumbers(page->rows), records(list, step.from, step.to));
        EXPECT_EQ(page->previousEnabled, step.previous);
        EXPECT_EQ(page->nextEnabled, step.next);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PresenterPagingTest,
    ::testing::Values(PagingWalk{"None", 0, "1/1", false, {}}, PagingWalk{"OnePage", 20, "1/1", false, {}},
                      PagingWalk{"OneMore", 21, "1/2", true, {{"next", "2/2", 20, 21, true, false}}},
                      PagingWalk{"TwoPages",
                                 40,
                                 "1/2",
                                 true,
                                 {{"next", "2/2", 20, 40, true, false}, {"previous", "1/2", 0, 20, false, true}}},
                      PagingWalk{"ShortLastPage",
                                 45,
                                 "1/3",
                                 true,
                                 {{"next", "2/3", 20, 40, true, true},
                                  {"next", "3/3", 40, 45, true, false},
                                  {"previous", "2/3", 20, 40, true, true},
                                  {"previous", "1/3", 0, 20, false, true}}},
                      PagingWalk{"Jumps",
                                 60,
                                 "1/3",
                                 true,
                                 {{"3", "3/3", 40, 60, true, false},
                                  {"previous", "2/3", 20, 40, true, true},
                                  {"1", "1/3", 0, 20, false, true},
                                  {" 2 ", "2/3", 20, 40, true, true},
                                  {"next", "3/3", 40, 60, true, false}}}),
    [](const ::testing::TestParamInfo<PagingWalk> &info) { return std::string(info.param.name); });

// Nothing to page before a list is open, no page before the first, and no
// jump outside 1 to the number of pages (none at all for an empty list); a
// refused move leaves the paging where it was.
TEST_F(PresenterTest, PagingRefusesWhatItCannotShow)
{
    EXPECT_FALSE(presenter.nextPage());
    EXPECT_FALSE(presenter.previousPage());
    EXPECT_FALSE(presenter.jumpTo("1"));

    choose(kPoetry);
    EXPECT_FALSE(presenter.jumpTo("1")) << "an empty list has no page to jump to";

    const auto list = addByYear("I12", 60);
    choose(kForeign);
    EXPECT_FALSE(presenter.previousPage());
    for (const char *text : {"0", "4", "-1", "abc", "", "2.5"})
        EXPECT_FALSE(presenter.jumpTo(QString::fromUtf8(text))) << text;
    const auto second = presenter.nextPage();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pageText, "2/3");
    EXPECT_EQ(bookNumbers(second->rows), records(list, 20, 40));
}

// A tick marks the list to be read again: the next move still shows the old
// result, then reads it again, so that later pages show the change; a
// re-read that fails is logged, the page it followed stays shown, and the
// list is closed.
TEST_F(PresenterTest, TicksAreReadIntoThePagesThatFollow)
{
    const auto list = addByYear("I12", 45);
    EXPECT_EQ(presenter.changeFilter(FlagFilter::Unselected).kind, ListOutcome::Kind::Failed);
    const PageView first = choose(kForeign);
    const BookRow ticked = first.rows.front();
    ASSERT_TRUE(presenter.setBookSelected(ticked, true));

    const auto second = presenter.nextPage();
    ASSERT_TRUE(second);
    EXPECT_EQ(bookNumbers(second->rows), records(list, 20, 40)) << "the old result";
    const auto back = presenter.previousPage();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pageText, "1/3");
    EXPECT_EQ(back->rows.size(), 20u);
    EXPECT_EQ(std::count(list.begin(), list.end(), ticked.bookNumber), 1);
    for (const BookRow &row : back->rows)
        EXPECT_NE(row.bookNumber, ticked.bookNumber) << "read again: the ticked book left the unselected list";

    ASSERT_TRUE(presenter.setBookSelected(back->rows.front(), true));
    // The rows stay readable; the list's condition no longer is.
    cat.connection().executeScript("ALTER TABLE 文学图书馆 RENAME COLUMN 分类号 TO 旧分类号");
    const auto shown = presenter.nextPage();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pageText, "2/3");
    EXPECT_EQ(operationLog(), kFailureRecord);
    EXPECT_FALSE(presenter.nextPage());
}

// ---------------------------------------------------------------- sorting

// Titles ascending, the other columns descending, by GBK bytes with Latin
// letters folded; the column stays in force for every later page and
// category.
TEST_F(PresenterTest, TheSortColumnOrdersEveryPageAndCarriesOver)
{
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "A书", .author = "张", .classNumber = "I111", .year = 2002});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "b书", .author = "李", .classNumber = "I11", .year = 2003});
    cat.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "啊", .author = "王", .classNumber = "I112", .year = 2001});
    const PageView byTitle = choose(kChinese);
    EXPECT_EQ(bookNumbers(byTitle.rows), (std::vector<std::string>{"KX1", "KX2", "KX3"}));
    const struct {
        int column;
        std::vector<std::string> order;
    } cases[] = {
        // 张 (D5C5) > 王 (CDF5) > 李 (C0EE)
        {1, {"KX1", "KX3", "KX2"}},
        {2, {"KX3", "KX2", "KX1"}},
        {3, {"KX2", "KX1", "KX3"}},
        {4, {"KX3", "KX1", "KX2"}},
        {0, {"KX1", "KX2", "KX3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        presenter.setSortColumn(c.column);
        EXPECT_EQ(presenter.sortColumn(), c.column);
        EXPECT_EQ(bookNumbers(presenter.sorted(byTitle.rows)), c.order);
        EXPECT_EQ(bookNumbers(choose(kChinese).rows), c.order) << "the next fill";
    }
    presenter.setSortColumn(1);
    cat.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "中", .author = "阿", .classNumber = "I12", .year = 2004});
    cat.addBook({.table = kLiterature, .bookNumber = "KX5", .title = "乙", .author = "赵", .classNumber = "I12", .year = 2005});
    EXPECT_EQ(bookNumbers(choose(kForeign).rows), (std::vector<std::string>{"KX5", "KX4"}));
}

// ---------------------------------------------------------------- interval counts

// Each interval's caption gets the category's name and its count (a range
// includes its last year; books of another category are not counted), and
// the category's name is kept within 199 bytes.
TEST_F(PresenterTest, CountsFillTheCaptionsAndTheHeaderLines)
{
    cat.addBook({.table = kLiterature, .bookNumber = "KX1990", .title = "一", .author = "甲", .classNumber = "I12", .year = 1990});
    cat.addBook({.table = kLiterature, .bookNumber = "KX1994", .title = "二", .author = "乙", .classNumber = "I12", .year = 1994});
    cat.addBook({.table = kLiterature, .bookNumber = "KX1999", .title = "三", .author = "丙", .classNumber = "I12", .year = 1999});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2005", .title = "四", .author = "丁", .classNumber = "I12", .year = 2005});
    cat.addBook({.table = kLiterature, .bookNumber = "KX1989", .title = "五", .author = "戊", .classNumber = "I1I12", .year = 1989});
    choose(kForeign);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].captions,
              (QStringList{"外国文学 -- 选择1990年前所有图书  ( 0 ) ", "外国文学 -- 选择1990-1994年间所有图书  ( 2 ) ",
                           "外国文学 -- 选择1995-1999年间所有图书  ( 1 ) ", "外国文学 -- 选择2000年所有图书  ( 0 ) ",
                           "外国文学 -- 选择2001年所有图书  ( 0 ) ", "外国文学 -- 选择2002年所有图书  ( 0 ) ",
                           "外国文学 -- 选择2003年所有图书  ( 0 ) ", "外国文学 -- 选择2004年所有图书  ( 0 ) ",
                           "外国文学 -- 选择2005年后所有图书  ( 1 ) "}));
    EXPECT_EQ(counts[0].header, "文学图书馆->外国文学");
    EXPECT_EQ(counts[0].total, "总数量 : 4");

    // Other intervals: one caption per item, in item order.
    presenter.setIntervals(intervalItems({{3, 1998, 1999}, {4, 1994, 0}}).items);
    EXPECT_EQ(presenter.intervalCaptions(), (QStringList{"选择1998年所有图书", "选择1999年所有图书", "选择1994年后所有图书"}));
    counts.clear();
    choose(kForeign);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].captions, (QStringList{"外国文学 -- 选择1998年所有图书  ( 0 ) ", "外国文学 -- 选择1999年所有图书  ( 1 ) ",
                                               "外国文学 -- 选择1994年后所有图书  ( 3 ) "}));

    cat.connection().execute(db::Statement("update 分类表 set 分类名称 = ? where 分类号 = 'I12'",
                                           {std::string(192, 'x') + "文学文学文学文学"}));
    choose(kForeign);
    EXPECT_EQ(toGbk(presenter.categoryName()).size(), 198u) << "cut before the character that would pass 199 bytes";
}

namespace {

struct LateCountCase {
    const char *name;
    // Given the catalogue (as another program), the presenter and the page shown.
    std::function<void(db::Connection &, MainPresenter &, const PageView &)> action;
    std::size_t landed;  // counts that reach the window afterwards
    const char *header;  // the last one's header line
};

void PrintTo(const LateCountCase &c, std::ostream *out) { *out << c.name; }

class PresenterLateCountTest : public PresenterTest, public ::testing::WithParamInterface<LateCountCase> {};

} // namespace

// A count of I12 has finished but not yet reached the window when something
// happens: it is dropped when the list was replaced or emptied meanwhile
// (only the new list's count lands, if any), and lands when the list is
// still the category's.
TEST_P(PresenterLateCountTest, ACountThatLandsAfterTheListChangedIsDropped)
{
    addByYear("I12", 25);
    addByYear("I111", 2);
    const ListOutcome shown = presenter.chooseCategory(kForeign);
    ASSERT_TRUE(shown.shown());
    presenter.waitForCounts(); // done and on its way, not handed over yet
    ASSERT_TRUE(counts.empty());

    GetParam().action(cat.connection(), presenter, *shown.page);
    settle();
    ASSERT_EQ(counts.size(), GetParam().landed);
    if (!counts.empty()) {
        EXPECT_EQ(counts.back().header, GetParam().header);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, PresenterLateCountTest,
    ::testing::Values(
        LateCountCase{"NextPage", [](auto &, auto &p, auto &) { p.nextPage(); }, 1, "文学图书馆->外国文学"},
        LateCountCase{"Jump", [](auto &, auto &p, auto &) { p.jumpTo("2"); }, 1, "文学图书馆->外国文学"},
        LateCountCase{"Sort", [](auto &, auto &p, auto &) { p.setSortColumn(2); }, 1, "文学图书馆->外国文学"},
        LateCountCase{"Tick", [](auto &, auto &p, auto &page) { p.setBookSelected(page.rows.front(), true); }, 1,
                      "文学图书馆->外国文学"},
        LateCountCase{"IntervalListed", [](auto &, auto &p, auto &) { p.listInterval(0); }, 1, "文学图书馆->外国文学"},
        LateCountCase{"CategorySelected", [](auto &, auto &p, auto &) { p.selectCategory(true); }, 1,
                      "文学图书馆->外国文学"},
        LateCountCase{"NodeWithoutTable", [](auto &, auto &p, auto &) { p.chooseCategory(kNoTable); }, 1,
                      "文学图书馆->外国文学"},
        LateCountCase{"AnotherCategory", [](auto &, auto &p, auto &) { p.chooseCategory(kPoetry); }, 1,
                      "文学图书馆->诗歌"},
        LateCountCase{"FilterChanged", [](auto &, auto &p, auto &) { p.changeFilter(FlagFilter::Unselected); }, 1,
                      "文学图书馆->外国文学"},
        LateCountCase{"NodeAboveCollections", [](auto &, auto &p, auto &) { p.chooseCategory(kAboveCollections); }, 0,
                      ""},
        LateCountCase{"ListFailed",
                      [](auto &catalogue, auto &p, auto &) {
                          catalogue.executeScript("ALTER TABLE 文学图书馆 RENAME TO 旧表");
                          p.chooseCategory(kForeign);
                      },
                      0, ""},
        LateCountCase{"AllSelectionsCleared",
                      [](auto &, auto &p, auto &) {
                          p.clearAllSelections();
                          p.waitForClearing();
                      },
                      0, ""}),
    [](const ::testing::TestParamInfo<LateCountCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- single tick

// A tick writes the book's flag and its collection's flag, and moves the
// counter by what really changed: a book another program selected meanwhile
// moves it by nothing.
TEST_F(PresenterTest, ATickWritesTheFlagAndMovesTheCounterByWhatChanged)
{
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "一", .author = "甲", .flag = "0", .classNumber = "I12", .year = 2001});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "二", .author = "乙", .flag = "1", .classNumber = "I12", .year = 2002});
    const PageView page = choose(kForeign);
    const auto row = [&](const std::string &number) {
        return *std::find_if(page.rows.begin(), page.rows.end(), [&](const BookRow &r) { return r.bookNumber == number; });
    };
    counter.set(12);
    counterChanges.clear();
    const struct {
        const char *book;
        bool select;
        const char *flag;
        std::int64_t counter;
    } cases[] = {
        {"KX1", true, "1", 13},  {"KX1", false, "0", 12}, {"KX2", false, "0", 11},
        {"KX2", true, "1", 12},  {"KX2", true, "1", 12},  // already selected: nothing changes
        {"KX1", false, "0", 12},                          // already released
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.book) + (c.select ? " selected" : " released"));
        EXPECT_TRUE(presenter.setBookSelected(row(c.book), c.select));
        EXPECT_EQ(cat.flagOf(kLiterature, c.book), c.flag);
        EXPECT_EQ(counter.value(), c.counter);
        EXPECT_EQ(counterChanges.back(), std::make_pair(c.counter, SelectionCounter::kTrailingSpaces));
    }
    // The page shows KX1 unticked; another program selects it meanwhile.
    cat.connection().execute(db::Statement("update 文学图书馆 set 选中标志 = '1' where KX号 = 'KX1'"));
    EXPECT_TRUE(presenter.setBookSelected(row("KX1"), true));
    EXPECT_EQ(counter.value(), 12);
    EXPECT_EQ(cat.collectionFlag(kLiterature), "1");
    EXPECT_EQ(operationLog(), "");
}

// ---------------------------------------------------------------- whole category

// Selecting a category selects its scope's unselected books, and releasing
// it releases its selected ones, the counter moving by those (five trailing
// spaces); the list then shows the scope's books from page one, whatever the
// display filter.
TEST_F(PresenterTest, WholeCategorySelectAndReleaseTakeTheScope)
{
    cat.addBooks(kLiterature, "I111", 3, 2000);
    cat.addBooks(kLiterature, "I112", 4, 2001);
    cat.addBooks(kLiterature, "I12", 5, 2002, "1");
    cat.addBooks(kLiterature, "I12", 7, 2003);
    cat.addBooks(kLiterature, "I1I12", 4, 2004);
    ASSERT_EQ(presenter.changeFilter(FlagFilter::Unselected).kind, ListOutcome::Kind::Failed);
    const struct {
        CategoryScope node;
        std::int64_t selected, released; // the books each changes
        const char *firstPage;
        long long selectedAfterSelect, selectedAfterRelease; // in the whole table
    } cases[] = {
        {kForeign, 7, 12, "1/1", 12, 0},
        {kChinese, 7, 7, "1/1", 12, 5},
        {kCollection, 18, 23, "1/2", 23, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node.classNo);
        cat.connection().executeScript(
            "update 文学图书馆 set 选中标志 = case when 出版日期范围 = 2002 then '1' else '0' end;"
            "update 图书馆表 set 选择标志 = '0'");
        choose(c.node);
        counter.set(100);

        SelectionOutcome outcome = presenter.selectCategory(true);
        EXPECT_TRUE(outcome.written);
        EXPECT_EQ(counter.value(), 100 + c.selected);
        EXPECT_EQ(counterChanges.back().second, SelectionCounter::kCategoryTrailingSpaces);
        EXPECT_EQ(selectedIn(), c.selectedAfterSelect);
        EXPECT_EQ(cat.collectionFlag(kLiterature), "1");
        ASSERT_TRUE(outcome.list.shown());
        EXPECT_EQ(outcome.list.page->pageText, c.firstPage);
        EXPECT_FALSE(outcome.list.page->previousEnabled);
        EXPECT_EQ(selectedCount(outcome.list.page->rows), static_cast<long long>(outcome.list.page->rows.size()));

        EXPECT_TRUE(presenter.selectCategory(true).written);
        EXPECT_EQ(counter.value(), 100 + c.selected) << "nothing more to select";

        outcome = presenter.selectCategory(false);
        EXPECT_TRUE(outcome.written);
        EXPECT_EQ(counter.value(), 100 + c.selected - c.released);
        EXPECT_EQ(counterChanges.back().second, SelectionCounter::kCategoryTrailingSpaces);
        EXPECT_EQ(selectedIn(), c.selectedAfterRelease);
        ASSERT_TRUE(outcome.list.shown());
        EXPECT_EQ(selectedCount(outcome.list.page->rows), 0);
        EXPECT_EQ(outcome.list.page->pageText, c.firstPage);
    }
    EXPECT_EQ(operationLog(), "");
}

// No category, or a node above the collections: nothing is written.
TEST_F(PresenterTest, WholeCategoryNeedsACategoryWithBooks)
{
    addByYear("I12", 3);
    EXPECT_FALSE(presenter.selectCategory(true).written);
    presenter.chooseCategory(kAboveCollections);
    EXPECT_FALSE(presenter.selectCategory(true).written);
    EXPECT_FALSE(presenter.selectCategory(false).written);
    EXPECT_EQ(selectedIn(), 0);
    EXPECT_TRUE(counterChanges.empty());
    EXPECT_EQ(operationLog(), "");
}

// ---------------------------------------------------------------- intervals

// Listing an interval shows its books of the category under the display
// filter; selecting or releasing it writes them and moves the counter by
// those changed, then lists all its books whatever the filter. Items that do
// not exist, and intervals before any category, do nothing.
TEST_F(PresenterTest, IntervalsListUnderTheFilterAndSelectTheirBooks)
{
    const std::size_t y2001 = 4, y2003 = 6; // items of the default intervals
    cat.addBooks(kLiterature, "I12", 2, 2001, "1");
    cat.addBooks(kLiterature, "I12", 3, 2001, "0");
    cat.addBooks(kLiterature, "I12", 2, 2003, "0");
    cat.addBooks(kLiterature, "I1I12", 1, 2001, "0");

    EXPECT_EQ(presenter.listInterval(y2001).kind, ListOutcome::Kind::Unchanged);
    EXPECT_FALSE(presenter.selectInterval(y2001, true).written);

    choose(kForeign);
    const struct {
        FlagFilter filter;
        std::size_t books;
    } listings[] = {{FlagFilter::All, 5}, {FlagFilter::Selected, 2}, {FlagFilter::Unselected, 3}};
    for (const auto &l : listings) {
        ASSERT_TRUE(presenter.changeFilter(l.filter).shown());
        const ListOutcome listed = presenter.listInterval(y2001);
        ASSERT_TRUE(listed.shown());
        EXPECT_EQ(listed.page->rows.size(), l.books) << static_cast<int>(l.filter);
    }
    EXPECT_EQ(presenter.listInterval(presenter.intervals().size()).kind, ListOutcome::Kind::Unchanged);

    counter.set(2);
    SelectionOutcome outcome = presenter.selectInterval(y2001, true);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(counter.value(), 5);
    EXPECT_EQ(counterChanges.back().second, SelectionCounter::kTrailingSpaces);
    EXPECT_EQ(selectedIn("分类号 = 'I12' and 出版日期范围 = 2001"), 5);
    EXPECT_EQ(selectedIn(), 5) << "neither 2003 nor the other category";
    ASSERT_TRUE(outcome.list.shown());
    EXPECT_EQ(outcome.list.page->rows.size(), 5u);
    EXPECT_EQ(selectedCount(outcome.list.page->rows), 5);

    outcome = presenter.selectInterval(y2001, false);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(selectedIn(), 0);
    ASSERT_TRUE(outcome.list.shown());
    EXPECT_EQ(outcome.list.page->rows.size(), 5u);

    EXPECT_TRUE(presenter.selectInterval(y2003, true).written);
    EXPECT_EQ(counter.value(), 2);
    EXPECT_FALSE(presenter.selectInterval(presenter.intervals().size(), true).written);
    EXPECT_EQ(counter.value(), 2);
    EXPECT_EQ(operationLog(), "");
}

// ---------------------------------------------------------------- failures

// A write that fails changes no flag and no counter, reports nothing written
// (the window puts the box back), and leaves one failure record each.
TEST_F(PresenterTest, EveryFailedWriteLeavesOneFailureRecord)
{
    cat.addBooks(kLiterature, "I12", 2, 2003, "1");
    cat.addBooks(kLiterature, "I12", 2, 2003, "0");
    const PageView page = choose(kForeign);
    const BookRow selected = *std::find_if(page.rows.begin(), page.rows.end(), [](auto &r) { return r.selected; });
    const BookRow unselected = *std::find_if(page.rows.begin(), page.rows.end(), [](auto &r) { return !r.selected; });
    const std::size_t y2003 = 6;
    cat.connection().executeScript("CREATE TRIGGER no_writes BEFORE UPDATE ON 文学图书馆 BEGIN "
                                   "SELECT RAISE(ABORT, 'locked'); END");
    counter.set(7);
    counterChanges.clear();
    const struct {
        const char *name;
        std::function<bool()> write;
    } cases[] = {
        {"tick", [&] { return presenter.setBookSelected(unselected, true); }},
        {"untick", [&] { return presenter.setBookSelected(selected, false); }},
        {"select category", [&] { return presenter.selectCategory(true).written; }},
        {"release category", [&] { return presenter.selectCategory(false).written; }},
        {"select interval", [&] { return presenter.selectInterval(y2003, true).written; }},
        {"release interval", [&] { return presenter.selectInterval(y2003, false).written; }},
    };
    std::string log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.write());
        log += kFailureRecord;
        EXPECT_EQ(operationLog(), log);
        EXPECT_EQ(selectedIn(), 2);
        EXPECT_EQ(cat.collectionFlag(kLiterature), "0");
        EXPECT_EQ(counter.value(), 7);
    }
    EXPECT_TRUE(counterChanges.empty());
}

// A tree node that names no collection of the catalogue lists nothing: the
// click is a failed list, logged, and the presenter goes on working.
TEST_F(PresenterTest, ANodeNamingNoCollectionIsAFailedList)
{
    addByYear("I12", 3);
    ListOutcome outcome;
    EXPECT_NO_THROW(outcome = presenter.chooseCategory({"不是书库", "I12", "2", 0}));
    EXPECT_EQ(outcome.kind, ListOutcome::Kind::Failed);
    EXPECT_EQ(operationLog(), kFailureRecord);
    settle();
    EXPECT_TRUE(counts.empty());
    EXPECT_EQ(choose(kForeign).rows.size(), 3u);
}

// ---------------------------------------------------------------- clearing all selections

namespace {

class PresenterClearingTest : public PresenterTest {
protected:
    PageView page;

    void SetUp() override
    {
        PresenterTest::SetUp();
        cat.addBooks(kLiterature, "I12", 4, 2001, "1");
        cat.addBook({.table = kPhilosophy, .bookNumber = "KXB1", .title = "论", .author = "甲", .flag = "1", .classNumber = "B1", .year = 2001});
        cat.connection().executeScript("update 图书馆表 set 选择标志 = '1' where 编号 in (2, 9)");
        page = choose(kForeign);
        counter.restore(5);
    }

    long long selectedEverywhere()
    {
        return selectedIn() + cat.count("select count(*) from 哲学宗教图书馆 where 选中标志 = '1'");
    }

    // Lets the worker run to its end; the end is handed to the presenter only
    // by waitForClearing(), so everything before it happens while the
    // clearing is under way.
    void runWorker()
    {
        while (presenter.isClearing())
            QThread::yieldCurrentThread();
    }
};

} // namespace

// Selections are held from the request to the end: every selection is
// refused meanwhile (nothing written, nothing logged), the list is gone, and
// at the end the counter is the catalogue's own count, books another program
// selected meanwhile included.
TEST_F(PresenterClearingTest, SelectionsAreHeldUntilTheEndAndTheCounterIsRecounted)
{
    presenter.clearAllSelections();
    EXPECT_TRUE(counter.selectionsHeld());
    EXPECT_EQ(heldChanges, std::vector<bool>{true});
    runWorker();
    EXPECT_EQ(selectedEverywhere(), 0);

    EXPECT_FALSE(presenter.setBookSelected(page.rows.front(), false));
    EXPECT_FALSE(presenter.setBookSelected(page.rows.front(), true));
    EXPECT_FALSE(presenter.selectCategory(true).written);
    EXPECT_FALSE(presenter.selectInterval(4, true).written);
    EXPECT_FALSE(presenter.nextPage());
    EXPECT_FALSE(presenter.jumpTo("1"));
    EXPECT_EQ(selectedEverywhere(), 0);
    EXPECT_EQ(operationLog(), "");
    EXPECT_EQ(counter.value(), 5);

    cat.connection().executeScript("update 文学图书馆 set 选中标志 = '1' where rowid in "
                                   "(select rowid from 文学图书馆 order by rowid limit 2)");
    presenter.waitForClearing();
    EXPECT_FALSE(presenter.isClearing());
    EXPECT_EQ(counter.value(), 2);
    EXPECT_EQ(counterChanges.back(), std::make_pair(std::int64_t{2}, SelectionCounter::kTrailingSpaces));
    EXPECT_EQ(heldChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(clearingTables, (QStringList{kLiterature, kPhilosophy})); // the clearing order
    EXPECT_EQ(clearingEnds, QStringList{""});
    EXPECT_EQ(cat.collectionFlag(kPhilosophy), "0");

    // Afterwards selections are written again.
    EXPECT_TRUE(presenter.selectCategory(true).written);
    EXPECT_EQ(counter.value(), 4);
}

// A clearing asked for while a bulk selection is being written waits for it
// (selections held, nothing cleared, a count under way dropped: the list is
// gone), asking again changes nothing, and it runs when the writing ends.
TEST_F(PresenterClearingTest, AClearingWaitsForABulkSelectionBeingWritten)
{
    ASSERT_TRUE(presenter.chooseCategory(kForeign).shown());
    presenter.waitForCounts(); // done and on its way
    counts.clear();
    counter.setBulkWriting(true);
    presenter.clearAllSelections();
    EXPECT_TRUE(presenter.isClearing());
    EXPECT_TRUE(counter.selectionsHeld());
    presenter.clearAllSelections();
    presenter.waitForClearing();
    QCoreApplication::processEvents();
    EXPECT_TRUE(counts.empty()) << "a count landed on the emptied list";
    EXPECT_TRUE(clearingTables.isEmpty());
    EXPECT_TRUE(clearingEnds.isEmpty());
    EXPECT_EQ(selectedEverywhere(), 5);
    EXPECT_FALSE(presenter.setBookSelected(page.rows.front(), false));

    counter.setBulkWriting(false);
    EXPECT_TRUE(counter.selectionsHeld());
    presenter.waitForClearing();
    EXPECT_FALSE(presenter.isClearing());
    EXPECT_EQ(selectedEverywhere(), 0);
    EXPECT_EQ(counter.value(), 0);
    EXPECT_FALSE(counter.selectionsHeld());
    EXPECT_EQ(clearingEnds, QStringList{""});
}

// A collection that cannot be cleared keeps its books and its flag and is
// named at the end; the counter is recounted, or, when the catalogue cannot
// be counted (logged), lowered by the books released. 图书馆表 that cannot be
// read clears nothing and says so.
TEST_F(PresenterClearingTest, WhatCouldNotBeClearedIsNamedAndCounted)
{
    const struct {
        const char *name;
        const char *breakIt;
        const char *undo;
        const char *failed; // the start of the end's text
        std::int64_t counter;
        bool logged;
    } cases[] = {
        {"blocked", "CREATE TRIGGER no_writes BEFORE UPDATE ON 文学图书馆 BEGIN SELECT RAISE(ABORT, 'locked'); END",
         "DROP TRIGGER no_writes", "文学图书馆", 4, false},
        {"gone", "ALTER TABLE 文学图书馆 RENAME TO 旧表", "ALTER TABLE 旧表 RENAME TO 文学图书馆", "文学图书馆", 4, true},
        {"no collections list", "ALTER TABLE 图书馆表 RENAME TO 旧表", "ALTER TABLE 旧表 RENAME TO 图书馆表", "图书馆表：", 5,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cat.connection().executeScript("update 文学图书馆 set 选中标志 = '1'; update 哲学宗教图书馆 set 选中标志 = '1';"
                                       "update 图书馆表 set 选择标志 = '1' where 编号 in (2, 9)");
        counter.set(5);
        clearingEnds.clear();
        std::filesystem::remove(presenter.logs().operationLogPath());
        cat.connection().executeScript(c.breakIt);

        presenter.clearAllSelections();
        presenter.waitForClearing();
        cat.connection().executeScript(c.undo);
        ASSERT_EQ(clearingEnds.size(), 1u);
        EXPECT_TRUE(clearingEnds[0].startsWith(QString::fromUtf8(c.failed))) << clearingEnds[0].toStdString();
        EXPECT_EQ(counter.value(), c.counter);
        EXPECT_EQ(operationLog(), c.logged ? kFailureRecord : "");
        EXPECT_EQ(selectedIn(), 4);
        EXPECT_EQ(cat.collectionFlag(kLiterature), "1");
        EXPECT_FALSE(counter.selectionsHeld());
    }
}
