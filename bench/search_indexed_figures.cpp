// The search window driven offscreen with its text index ready: a title
// search over all collections until its list shows the first screen, as the
// window runs it (the search worker, the batches handed to the window, the
// list painted), beside SQLite's own LIKE scan of the same condition in the
// same run. Two keywords: the two-character word of search-all, and one
// frequent character found in about a quarter of all books, whose count and
// first screen must come without reading its rows. And the same search right
// after the window ticked a book: a tick changes a selected flag, which must
// not keep the next search from the index.

#include "bench/figures.h"
#include "bench/bench_search_window.h"

#include "app/result_list_view.h"
#include "app/search_window.h"
#include "catalogue/collections.h"
#include "search/search_statement.h"
#include "selection/selection_counter.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QComboBox>

#include <iostream>

namespace tavrin::bench {
namespace {

// A character in about a quarter of the demo titles.
constexpr const char *kFrequentCharacter = "学";
// Found nowhere: searched between two timed runs, so that each timed run
// finds its keyword afresh (a connection keeps the index's last answer).
constexpr const char *kOtherKeyword = "一二三四";
// Found in about 2,000 books: searched before each tick, so that the list
// has a book to tick and the timed search after it finds its keyword afresh.
constexpr const char *kTickListKeyword = "谈（第2版）";

// SQLite's own scan of the window's condition: the count of each collection
// and its first rows until the screen is full.
struct RawScan {
    std::vector<RawStatement> counts;
    std::vector<RawStatement> pages;

    explicit RawScan(RawDatabase &raw)
    {
        for (const int number : searchOrder()) {
            const std::string table = quoteName(*collectionTable(number));
            counts.push_back(raw.prepare("select count(*) from " + table + " where 书名 like ?"));
            pages.push_back(raw.prepare("select * from " + table + " where 书名 like ? limit ?"));
        }
    }

    std::int64_t run(const std::string &keyword)
    {
        const std::string pattern = "%" + keyword + "%";
        std::int64_t found = 0;
        std::int64_t shown = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            found += counts[i].bind({pattern}).scalar();
            if (shown < kPageSize)
                shown += pages[i].bind({pattern, kPageSize - shown}).readRows().rows;
        }
        return found;
    }
};

} // namespace

void runSearchIndexedFigures(const BenchContext &context, Report &report)
{
    const RunPlan &plan = context.plan;
    BenchSearchWindow window(context);
    RecordingUiPort &ui = window.ui;
    TForm2 &form = *window.form;
    // The index as the window finds it at its creation: checked, and built
    // when the working copy has none yet.
    const Stopwatch ready;
    form.waitForIndex();
    require(form.indexInUse(), "search-all-indexed: the window did not take up the text index");
    std::cerr << "  the window's text index ready after " << formatNumber(ready.milliseconds()) << " ms"
              << std::endl;
    form.CBBookKind->setCurrentIndex(0);
    form.RadioButton1->setChecked(true);

    const auto runSearch = [&](const char *keyword) {
        form.Edit->setText(QString::fromUtf8(keyword));
        form.Button1Click();
        form.waitForSearch();
        QCoreApplication::processEvents();
        form.ListView->grab();
    };
    RawDatabase raw(context.catalogue);
    RawScan scan(raw);

    const struct {
        const char *figure;
        const char *keyword;
    } figures[] = {
        {"search-all-indexed", kTitleWord},
        {"search-all-indexed-frequent", kFrequentCharacter},
    };
    for (const auto &f : figures) {
        const std::int64_t readBefore = form.model().rowsRead();
        std::int64_t rawFound = 0;
        const PairedTimes times = measurePaired(
            plan, [&] { runSearch(f.keyword); }, [&] { rawFound = scan.run(f.keyword); },
            [&] { runSearch(kOtherKeyword); });
        runSearch(f.keyword);
        require(ui.shown.empty(), std::string(f.figure) + ": the window showed a message");
        require(rawFound > 0 && form.session().found() == rawFound && form.model().rowCount() == rawFound,
                std::string(f.figure) + ": the window and raw SQLite found different books (or none)");
        require(form.session().indexedCollections() == static_cast<int>(searchOrder().size()),
                std::string(f.figure) + ": not every collection was answered by the text index");
        const std::int64_t read = form.model().rowsRead() - readBefore;
        require(read <= 2 * 64 * 2 * (plan.warmups + plan.runs + 1),
                std::string(f.figure) + ": the window read more rows than it showed");
        std::cerr << "  '" << f.keyword << "' over all collections: " << rawFound << " books, " << read
                  << " rows read for the screens over all runs" << std::endl;
        report.add({f.figure, median(times.ours), median(times.raw)});
    }

    // ---- search-indexed-after-tick: the search of search-all-indexed right
    // after a book of the list was ticked in the window (its durable commit
    // done, not timed), beside SQLite's scan of the same condition.
    {
        RawDatabase flagsDb(context.catalogue);
        const CollectionFlagsSnapshot flags = snapshotFlags(flagsDb);
        const auto tickFirstRow = [&] {
            form.ListViewClick(form.model().index(0, search::ResultListModel::Title), true);
        };
        std::vector<double> oursMs, rawMs;
        std::int64_t rawFound = 0;
        for (int i = 0; i < plan.warmups + plan.runs; ++i) {
            runSearch(kTickListKeyword);
            tickFirstRow();
            const Stopwatch ours;
            runSearch(kTitleWord);
            const double oursTime = ours.milliseconds();
            require(form.session().indexedCollections() == static_cast<int>(searchOrder().size()),
                    "search-indexed-after-tick: a tick kept the search from the text index");
            const Stopwatch rawWatch;
            rawFound = scan.run(kTitleWord);
            const double rawTime = rawWatch.milliseconds();
            require(rawFound > 0 && form.session().found() == rawFound,
                    "search-indexed-after-tick: the window and raw SQLite found different books (or none)");
            if (i >= plan.warmups) {
                oursMs.push_back(oursTime);
                rawMs.push_back(rawTime);
            }
        }
        // The ticked book was ticked once per run: released again when that
        // count was odd.
        runSearch(kTickListKeyword);
        if (form.model().isTicked(0))
            tickFirstRow();
        restoreFlags(flagsDb, flags);
        require(selectedBooks(flagsDb) == 0, "search-indexed-after-tick: books stayed selected");
        require(form.indexInUse(), "search-indexed-after-tick: the window let go of the text index");
        report.add({"search-indexed-after-tick", median(oursMs), median(rawMs)});
    }

    // Sorting the frequent character's result reads every listed row: on
    // the search worker, while the window goes on (not a target).
    runSearch(kFrequentCharacter);
    std::vector<double> sortMs;
    for (int i = 0; i < plan.warmups + std::min(plan.runs, 3); ++i) {
        const Stopwatch sort;
        form.ListViewColumnClick(i % 2 ? 0 : 1);
        const double handler = sort.milliseconds();
        require(handler < 50, "search-sort-frequent: the header click kept the window busy");
        form.waitForSearch();
        require(form.model().isSorted(), "search-sort-frequent: the result was not sorted");
        if (i >= plan.warmups)
            sortMs.push_back(sort.milliseconds());
    }
    report.add({"search-sort-frequent", median(sortMs), std::nullopt});
}

} // namespace tavrin::bench
