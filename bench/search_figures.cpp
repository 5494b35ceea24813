// The search window driven offscreen: a search over all collections until
// its list shows the first screen, and the selection and release of all the
// books a search found, each beside SQLite's own time for the same work.
// The figures leave every book released and the collection flags as they
// were.

#include "bench/figures.h"
#include "bench/bench_search_window.h"

#include "app/result_list_view.h"
#include "app/search_window.h"
#include "catalogue/collections.h"
#include "search/search_statement.h"
#include "selection/selection_counter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>

#include <iostream>
#include <set>

namespace tavrin::bench {
namespace {

// About 2,000 books over 21 collections of the demo catalogue: the second
// editions of titles ending in 趣谈 or 漫谈.
constexpr const char *kBulkKeyword = "谈（第2版）";

std::vector<std::string> searchOrderTables()
{
    std::vector<std::string> tables;
    for (const int number : searchOrder())
        tables.emplace_back(*collectionTable(number));
    return tables;
}

} // namespace

void runSearchFigures(const BenchContext &context, Report &report)
{
    const RunPlan &plan = context.plan;
    BenchSearchWindow window(context);
    RecordingUiPort &ui = window.ui;
    SelectionCounter &counter = window.counter;
    TForm2 &form = *window.form;
    // These figures measure the scan: the window's text index is let finish
    // its check (or build), so that it takes no processor time from them,
    // and then rested as during an import (search-all-indexed measures the
    // search through it).
    form.waitForIndex();
    form.booksChanging();
    const auto quiet = [&](const std::string &figure) {
        require(ui.shown.empty(), figure + ": the window said " + (ui.shown.empty() ? "" : ui.shown.front().toStdString()));
        require(!std::filesystem::exists(context.directory / "logs" / kOperationLogName),
                figure + ": the window logged a failed statement");
    };

    RawDatabase raw(context.catalogue);
    const CollectionFlagsSnapshot flags = snapshotFlags(raw);
    const std::vector<std::string> tables = searchOrderTables();

    // The search as the user starts it: the keyword, "检索", the rows of every
    // collection delivered, and the list's first screen painted.
    const auto runSearch = [&](const char *keyword) {
        form.Edit->setText(QString::fromUtf8(keyword));
        form.Button1Click();
        form.waitForSearch();
        QCoreApplication::processEvents();
        form.ListView->grab();
    };
    // SQLite's own scan of the same condition, every row stepped.
    const auto rawStatements = [&](const char *keyword) {
        std::vector<RawStatement> statements;
        const search::SearchCondition condition{"", search::SearchField::Title, search::SearchOperator::Contains,
                                                keyword, FlagFilter::All};
        for (const std::string &table : tables)
            statements.push_back(raw.prepare(search::collectionSearchStatement(db::Engine::Sqlite, table, condition).sql));
        return statements;
    };
    const auto rawScan = [](std::vector<RawStatement> &statements, const char *keyword) {
        const std::vector<RawValue> pattern{std::string("%") + keyword + "%"};
        std::int64_t rows = 0;
        for (RawStatement &statement : statements)
            rows += statement.bind(pattern).readRows().rows;
        return rows;
    };

    // ---- search-all: a two-character title keyword over all 22 collections
    form.CBBookKind->setCurrentIndex(0);
    form.RadioButton1->setChecked(true);
    std::vector<RawStatement> rawSearch = rawStatements(kTitleWord);
    std::int64_t rawFound = 0;
    const PairedTimes searchAll =
        measurePaired(plan, [&] { runSearch(kTitleWord); }, [&] { rawFound = rawScan(rawSearch, kTitleWord); });
    quiet("search-all");
    require(form.session().indexedCollections() == 0, "search-all: the window did not scan");
    require(rawFound > 0 && form.session().found() == rawFound && form.model().rowCount() == rawFound,
            "search-all: the window and raw SQLite found different books (or none)");
    require(form.model().rowsRead() <= 2 * 64 * (plan.warmups + plan.runs),
            "search-all: the window read more rows than it showed");
    std::cerr << "  search '" << kTitleWord << "' over all collections: " << rawFound << " books, "
              << form.model().rowsRead() << " rows read for the screen over all runs" << std::endl;
    report.add({"search-all", median(searchAll.ours), median(searchAll.raw)});

    // ---- search-select-all and search-release-all: about 2,000 found books
    runSearch(kBulkKeyword);
    quiet("search-select-all");
    const search::SearchResults &listed = form.session().results();
    const auto found = static_cast<std::int64_t>(listed.size());
    require(found > 1000 && listed.ranges().size() > 5,
            "search-select-all: the search found too few books in too few collections");
    std::cerr << "  search '" << kBulkKeyword << "': " << found << " books in " << listed.ranges().size()
              << " collections" << std::endl;
    // Raw SQLite: the same updates by row id with the collection flag, one
    // transaction per collection.
    RawStatement rawFlag = raw.prepare("update 图书馆表 set 选择标志 = '1' where 图书馆代码 = ?");
    const auto rawBulk = [&](bool select) {
        std::int64_t changed = 0;
        for (const search::CollectionRange &range : listed.ranges()) {
            const std::string table(*collectionTable(range.collection));
            RawStatement update = raw.prepare(
                "update " + quoteName(table) +
                (select ? " set 选中标志 = '1' where rowid = ? and (选中标志 is null or 选中标志 <> '1')"
                        : " set 选中标志 = '0' where rowid = ? and 选中标志 = '1'"));
            raw.transaction([&] {
                for (std::size_t i = range.begin; i < range.end; ++i)
                    changed += update.bind({listed[i].rowid}).run();
                rawFlag.bind({table}).run();
            });
        }
        return changed;
    };
    std::vector<double> selectMs, releaseMs, rawSelectMs, rawReleaseMs;
    for (int i = 0; i < plan.warmups + plan.runs; ++i) {
        const std::int64_t before = counter.value();
        // Until the worker's last collection is written and handed back.
        const Stopwatch select;
        form.Button3Click();
        form.waitForSearch();
        const double selectTime = select.milliseconds();
        require(counter.value() - before == found && form.session().selected() == found,
                "search-select-all: not every found book was selected");
        const Stopwatch release;
        form.Button4Click();
        form.waitForSearch();
        const double releaseTime = release.milliseconds();
        require(counter.value() == before && form.session().selected() == 0,
                "search-release-all: not every found book was released");
        const Stopwatch rawSelect;
        const std::int64_t rawSelected = rawBulk(true);
        const double rawSelectTime = rawSelect.milliseconds();
        const Stopwatch rawRelease;
        const std::int64_t rawReleased = rawBulk(false);
        const double rawReleaseTime = rawRelease.milliseconds();
        require(rawSelected == found && rawReleased == found, "search-select-all: raw SQLite changed other books");
        if (i >= plan.warmups) {
            selectMs.push_back(selectTime);
            releaseMs.push_back(releaseTime);
            rawSelectMs.push_back(rawSelectTime);
            rawReleaseMs.push_back(rawReleaseTime);
        }
    }
    quiet("search-release-all");
    restoreFlags(raw, flags);
    require(selectedBooks(raw) == 0, "search-select-all: books stayed selected");
    report.add({"search-select-all", median(selectMs), median(rawSelectMs)});
    report.add({"search-release-all", median(releaseMs), median(rawReleaseMs)});
}

} // namespace tavrin::bench
