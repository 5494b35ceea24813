// The main window driven offscreen through its slots, each figure beside
// SQLite's own time for the statements behind it. Every figure that selects
// releases again and puts the collection flags back, so that the later
// figures and the next run see the catalogue as it was.

#include "bench/figures.h"
#include "catalogue/catalogue_database.h"
#include "bench/recording_ui_port.h"

#include "app/main_window.h"
#include "access/access_reader.h"
#include "catalogue/schema.h"
#include "browse/book_list_statement.h"
#include "app/book_list_view.h"
#include "catalogue/collections.h"
#include "categories/category_tree_model.h"
#include "results/export.h"
#include "results/result_files.h"
#include "results/xlsx_result_reader.h"
#include "results/result_kind.h"
#include "selection/interval_counter.h"
#include "selection/selection_ops.h"
#include "selection/years.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace tavrin::bench {
namespace fs = std::filesystem;
namespace {

// The collections that hold the books of the export figures, a quarter each.
const char *const kExportCollections[] = {"工业技术图书馆", "文学图书馆", "经济图书馆", "艺术图书馆"};

// The peak resident memory of the process so far (VmHWM), in MB.
double peakResidentMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

// Starts the peak of resident memory afresh from what is resident now, so
// that the catalogue generation and the layer figures before the window do
// not count towards the window's peak.
bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

std::string text(const QString &s) { return s.toStdString(); }

} // namespace

// Runs the figures in a fixed order on one window, so each figure starts from the state the one
// before left. The category clicked in category-click is the list that page-next and page-jump
// move through. The flag snapshot taken before tick is what tick, select-category and export
// restore. Each timed action of the window is paired with raw SQLite statements that do the same
// reads and writes.
void runWindowFigures(const BenchContext &context, Report &report)
{
    const RunPlan &plan = context.plan;
    // Printed before the reset below, because this figure is lost once the peak starts afresh.
    std::cerr << "  peak resident memory before the window: " << formatNumber(peakResidentMb(), 1)
              << " MB (not counted in collection-list-peak-mb)" << std::endl;
    // The reset comes before the window is built, so the peak read for collection-list-peak-mb
    // covers the window's start, the earlier figures and the collection clicks. When the reset
    // fails, only a warning is printed and the run goes on.
    if (!resetPeakResident())
        std::cerr << "  (cannot reset the peak of resident memory: it includes the work before the window)"
                  << std::endl;

    RecordingUiPort ui;
    Settings settings = Settings::load(context.directory);
    settings.logDirectory = context.directory / "logs";
    SelectionCounter counter;
    TForm1 form(ui, context.directory, settings, counter);
    // A failed start reports the first message the window showed, or "(no message)" when it showed
    // none.
    require(form.FormCreate(), "the main window did not start: " + (ui.shown.empty() ? std::string("(no message)")
                                                                                     : text(ui.shown.front())));
    form.show();
    // Lets the window handle what it posted while showing, so none of that work lands in the first
    // timed run.
    QCoreApplication::processEvents();
    // A figure fails when the window showed a message or logged a failed statement.
    const auto quiet = [&](const std::string &figure) {
        // A failed statement shows up as the operation log file existing. Nothing here removes
        // that file, so once it exists every later quiet check fails as well.
        require(ui.shown.empty(), figure + ": the window said " + (ui.shown.empty() ? "" : text(ui.shown.front())));
        require(!fs::exists(form.logs().operationLogPath()),
                figure + ": the window wrote to " + form.logs().operationLogPath().string());
    };
    // Between two runs: the interval count of the last fill finishes and the
    // window handles what it posted, as between two clicks of a user.
    const auto settle = [&] {
        form.waitForCounts();
        QCoreApplication::processEvents();
    };

    RawDatabase raw(context.catalogue);
    // Taken before any figure changes a flag; each restoreFlags call below returns the catalogue
    // to this state.
    const CollectionFlagsSnapshot flags = snapshotFlags(raw);
    // Prepared once and bound with a table name on each use, so the raw side updates the
    // collection's flag as the window does when it selects.
    RawStatement rawFlag = raw.prepare(flagUpdateSql());

    // The nodes, found by walking the tree the window shows.
    const CategoryTreeModel &model = *form.treeModel();
    // Searches from the root for a level "1" node of the large collection; the two category nodes
    // are then searched under that node.
    const QModelIndex collectionNode = findIndex(model, {}, [](const TreeNode &n) {
        return n.record.level() == "1" && n.record.tableName() == kLargeCollection;
    });
    require(collectionNode.isValid(), std::string("the window's tree has no collection ") + kLargeCollection);
    const QModelIndex level2Node =
        findIndex(model, collectionNode, [](const TreeNode &n) { return n.record.classNo() == kLevel2Class; });
    const QModelIndex leafNode =
        findIndex(model, collectionNode, [](const TreeNode &n) { return n.record.classNo() == kLeafClass; });
    require(level2Node.isValid() && leafNode.isValid(), "the window's tree lacks the categories of the figures");

    const CategoryScope &level2 = context.level2;
    // The category's condition parameters, turned into raw values once and bound on every raw run.
    const std::vector<RawValue> level2Values = rawValues(scopeCondition(level2, db::Engine::Sqlite).params);
    RawStatement rawLevel2Count = raw.prepare(countSql(level2));
    // The raw book count of the category is the reference for the window's record count checked
    // after the click.
    const std::int64_t level2Books = rawLevel2Count.bind(level2Values).scalar();

    // ---- category-click: the list and its first page, the count excluded
    form.VirtualStringTreeChange(level2Node);
    settle();
    const db::Statement list = form.presenter().pager().CurrentListSql;
    const std::vector<RawValue> listValues = rawValues(list.params);
    RawStatement rawFirstPage = raw.prepare(pageSql(list, 0));
    // The raw side times the count and the first page, which are the two reads the pager needs.
    // The third callable runs untimed between runs, as page-next relies on.
    const PairedTimes click = measurePaired(
        plan, [&] { form.VirtualStringTreeChange(level2Node); },
        [&] {
            rawLevel2Count.bind(level2Values).scalar();
            rawFirstPage.bind(listValues).readRows();
        },
        settle);
    quiet("category-click");
    // The list must be open, hold as many records as raw SQLite counted, and show min(kPageSize,
    // books) rows. For example, a 7-book category shows 7 rows.
    require(form.presenter().pager().isOpen() && form.presenter().pager().recordCount() == level2Books &&
                form.ListView->topLevelItemCount() == std::min<std::int64_t>(kPageSize, level2Books),
            "category-click: the window does not show the category's first page");
    report.add({"category-click", median(click.ours), median(click.raw)});

    // ---- page-next: page 1 to page 2, back to page 1 untimed
    RawStatement rawNextPage = raw.prepare(pageSql(list, kPageSize));
    // Each timed click goes from page 1 to page 2. The untimed callable checks page 2, goes back
    // to page 1 and checks it, so every run starts from the same page.
    const PairedTimes next = measurePaired(
        plan, [&] { form.BitBtn2Click(); }, [&] { rawNextPage.bind(listValues).readRows(); },
        [&] {
            require(form.presenter().pager().CurrentPage == 2, "page-next: the window is not on page 2");
            form.BitBtn1Click();
            require(form.presenter().pager().CurrentPage == 1, "page-next: the window did not go back to page 1");
            QCoreApplication::processEvents();
        });
    quiet("page-next");
    report.add({"page-next", median(next.ours), median(next.raw)});

    // ---- page-jump: the page at record 20,000
    const int far =
        std::min<int>(kFarRecord, std::max<int>(0, (form.presenter().pager().recordCount() - 1) / kPageSize * kPageSize));
    const int farPage = far / kPageSize + 1;
    // Set once: every timed click reads the same page number from the box.
    form.Edit9->setText(QString::number(farPage));
    RawStatement rawFarPage = raw.prepare(pageSql(list, far));
    const PairedTimes jump = measurePaired(
        plan, [&] { form.BitBtnJumpClick(); }, [&] { rawFarPage.bind(listValues).readRows(); },
        [&] {
            // No move back is needed here, since each jump goes to the same page whatever page the
            // list is on.
            require(form.presenter().pager().CurrentPage == farPage, "page-jump: the window is not on the page asked for");
            QCoreApplication::processEvents();
        });
    quiet("page-jump");
    report.add({"page-jump", median(jump.ours), median(jump.raw)});

    // ---- tick: a row's box, select and release in turn. Raw SQLite ticks
    // the book of the second row, so that the two never undo each other.
    form.VirtualStringTreeChange(level2Node);
    settle();
    QTreeWidgetItem *row = form.ListView->topLevelItem(0);
    // The raw side uses the second row, so its writes never undo the window's tick on the first
    // row. Both rows must start unticked.
    QTreeWidgetItem *rawRow = form.ListView->topLevelItem(1);
    require(row && rawRow && !BookListView::isTicked(row) && !BookListView::isTicked(rawRow),
            "tick: the first rows are missing or ticked already");
    const BookRow rawBook = BookListView::rowOf(rawRow);
    RawStatement rawSelectBook = raw.prepare(bookUpdateSql(level2.table, true));
    RawStatement rawReleaseBook = raw.prepare(bookUpdateSql(level2.table, false));
    bool ticked = false;
    bool rawTicked = false;
    // Each run flips the book; ticked and rawTicked keep count of the flips. After an odd number
    // of runs a book stays ticked, and it is released just after the measurement.
    const PairedTimes tick = measurePaired(
        plan, [&] { form.ListViewClick(row, true); },
        [&] {
            raw.transaction([&] {
                // The raw side alternates select and release. Exactly one book row must change, or
                // the two sides would not be doing the same work.
                const std::int64_t changed = (rawTicked ? rawReleaseBook : rawSelectBook)
                                                 .bind({rawBook.bookNumber, rawBook.classNumber})
                                                 .run();
                // The flag update is in the same transaction as the book update, matching one
                // commit per click.
                rawFlag.bind({level2.table}).run();
                require(changed == 1, "tick: the book did not change (raw)");
            });
            rawTicked = !rawTicked;
        },
        [&] {
            ticked = !ticked;
            require(BookListView::isTicked(row) == ticked, "tick: the box does not show the click");
            QCoreApplication::processEvents();
        });
    // Releases whatever an odd number of runs left ticked, on both sides, before the check that no
    // book stays selected.
    if (ticked)
        form.ListViewClick(row, true);
    if (rawTicked)
        raw.transaction([&] { rawReleaseBook.bind({rawBook.bookNumber, rawBook.classNumber}).run(); });
    quiet("tick");
    // The collection flags are restored from the snapshot; selectedBooks must then be 0 across the
    // catalogue.
    restoreFlags(raw, flags);
    require(selectedBooks(raw) == 0, "tick: a book stayed selected");
    report.add({"tick", median(tick.ours), median(tick.raw)});

    // ---- collection-list-peak-mb: the 200,000 books of the largest collection
    const std::int64_t collectionBooks =
        raw.prepare("select count(*) from " + quoteName(kLargeCollection)).scalar();
    // Only the window is timed: this figure reports memory, and the click median is printed for
    // reference only.
    const auto collectionClick = measure(plan, [&] { form.VirtualStringTreeChange(collectionNode); }, settle);
    quiet("collection-list-peak-mb");
    require(form.presenter().pager().recordCount() == collectionBooks, "collection click: the list is not the whole collection");
    // Read after the collection clicks, so the peak includes the largest list the window has held
    // since the reset.
    const double peak = peakResidentMb();
    std::cerr << "  collection " << kLargeCollection << ": " << collectionBooks << " books, click median "
              << formatNumber(median(collectionClick)) << " ms" << std::endl;
    report.add({"collection-list-peak-mb", peak, std::nullopt});

    // ---- interval-counts: the window's counter, off the window thread
    IntervalCounter intervalCounter;
    intervalCounter.setConnectionSettings(catalogueDatabase(context.catalogue, context.password));
    std::optional<IntervalCount> delivered;
    // Keeps only the last result delivered; the generation check below ties it to the run that
    // started it.
    intervalCounter.setResultHandler([&](const IntervalCount &count) { delivered = count; });
    const std::vector<IntervalItem> intervals = form.presenter().intervals();
    std::uint64_t generation = 0;
    RawStatement rawGrouped = raw.prepare(intervalCountSql(level2));
    RawStatement rawName = raw.prepare("select 分类名称 from 分类表 where 分类号 = ?");
    std::vector<std::int64_t> rawCounts;
    std::int64_t rawTotal = 0;
    const PairedTimes counts = measurePaired(
        plan,
        [&] {
            delivered.reset();
            generation = intervalCounter.start(level2, intervals);
            intervalCounter.waitForIdle();
            // Dispatches the events posted to the counter, so the result handler has run before
            // the timed call returns.
            QCoreApplication::sendPostedEvents(&intervalCounter);
            require(delivered && delivered->generation == generation, "interval-counts: no count came back");
        },
        [&] {
            // Fills rawCounts with one count per interval and returns the total, then reads the
            // category name as a second raw query.
            rawTotal = rawIntervalCounts(rawGrouped, level2Values, intervals, &rawCounts);
            rawName.bind({level2.classNo}).readRows();
        });
    // Compares the results of the last run on each side; this needs at least one timed run, so
    // that delivered is set.
    require(delivered->total == rawTotal &&
                std::equal(delivered->counts.begin(), delivered->counts.end(), rawCounts.begin(), rawCounts.end()),
            "interval-counts: the window's counter and raw SQLite counted differently");
    report.add({"interval-counts", median(counts.ours), median(counts.raw)});

    // ---- select-category and release-category: the leaf, first page refilled
    const CategoryScope &leaf = context.leaf;
    const std::vector<RawValue> leafValues = rawValues(scopeCondition(leaf, db::Engine::Sqlite).params);
    // The leaf's book count is read from the window's own list after the click.
    form.VirtualStringTreeChange(leafNode);
    settle();
    const std::int64_t leafBooks = form.presenter().pager().recordCount();
    Condition selectedInLeaf = scopeCondition(leaf, db::Engine::Sqlite);
    // Narrows the leaf's condition to selected books, so the checks count what is actually
    // selected in the leaf.
    selectedInLeaf.andAlso({"选中标志 = '1'", {}});
    RawStatement rawSelectedInLeaf =
        raw.prepare("select count(*) from " + quoteName(leaf.table) + " " + whereClause(selectedInLeaf));
    // The raw and layer sides refill from this statement, which lists all flags, instead of the
    // window's current statement.
    const db::Statement leafList = scopedListStatement(leaf, {}, FlagFilter::All, false, db::Engine::Sqlite);
    const std::vector<RawValue> leafListValues = rawValues(leafList.params);
    RawStatement rawLeafCount = raw.prepare(countSql(leaf));
    RawStatement rawLeafPage = raw.prepare(pageSql(leafList, 0));
    RawStatement rawSelectLeaf = raw.prepare(scopeUpdateSql(leaf, true));
    RawStatement rawReleaseLeaf = raw.prepare(scopeUpdateSql(leaf, false));
    // Update and flag are one transaction, followed by the count and the first page: the same
    // refill the window does after Button13 and Button14.
    const auto rawSetLeaf = [&](bool selecting) {
        std::int64_t changed = 0;
        raw.transaction([&] {
            changed = (selecting ? rawSelectLeaf : rawReleaseLeaf).bind(leafValues).run();
            rawFlag.bind({leaf.table}).run();
        });
        rawLeafCount.bind(leafValues).scalar();
        rawLeafPage.bind(leafListValues).readRows();
        return changed;
    };
    // The same work through the layer alone, without the window, tells the
    // window's share of these two figures.
    db::Connection own(catalogueDatabase(context.catalogue, context.password));
    db::Query ownQuery(own);
    BookListPager ownPager(ownQuery);
    const auto layerSetLeaf = [&](bool selecting) {
        // The number of rows setScopeSelected changed, compared with the leaf's book count below.
        const std::int64_t changed = setScopeSelected(own, leaf, {}, selecting).count();
        ownPager.open(leafList);
        ownPager.first();
        return changed;
    };
    std::vector<double> selectMs;
    std::vector<double> releaseMs;
    std::vector<double> layerSelectMs;
    std::vector<double> layerReleaseMs;
    std::vector<double> rawSelectMs;
    std::vector<double> rawReleaseMs;
    // The window's selection counter before the rounds: select must raise it by the leaf's books,
    // and release must bring it back.
    const std::int32_t countBefore = counter.value();
    // Each round: the window selects and releases, then the layer alone, then
    // raw SQLite.
    for (int i = 0; i < plan.warmups + plan.runs; ++i) {
        const bool counted = i >= plan.warmups;
        Stopwatch watch;
        form.Button13Click();
        if (counted)
            selectMs.push_back(watch.milliseconds());
        // Requires every book in the leaf to be selected, so the leaf must hold no selected book
        // before the first round.
        require(rawSelectedInLeaf.bind(leafValues).scalar() == leafBooks &&
                    counter.value() == countBefore + leafBooks && form.presenter().pager().isOpen(),
                "select-category: the leaf's books are not all selected");
        QCoreApplication::processEvents();
        // The stopwatch starts afresh after the untimed checks and event handling, so the release
        // time excludes them.
        watch = Stopwatch();
        form.Button14Click();
        if (counted)
            releaseMs.push_back(watch.milliseconds());
        require(rawSelectedInLeaf.bind(leafValues).scalar() == 0 && counter.value() == countBefore,
                "release-category: the leaf's books are not all released");
        QCoreApplication::processEvents();
        // Each side selects and then releases. Every call must change all the leaf's books, which
        // holds only because each round ends with all of them released.
        for (const bool selecting : {true, false}) {
            watch = Stopwatch();
            const std::int64_t changed = layerSetLeaf(selecting);
            if (counted)
                (selecting ? layerSelectMs : layerReleaseMs).push_back(watch.milliseconds());
            require(changed == leafBooks, "select-category: the leaf's books did not all change (layer)");
        }
        for (const bool selecting : {true, false}) {
            watch = Stopwatch();
            const std::int64_t changed = rawSetLeaf(selecting);
            if (counted)
                (selecting ? rawSelectMs : rawReleaseMs).push_back(watch.milliseconds());
            require(changed == leafBooks, "select-category: the leaf's books did not all change (raw)");
        }
    }
    quiet("select-category");
    std::cerr << "  " << leaf.table << " " << leaf.classNo << ": " << leafBooks
              << " books; the layer alone selects in " << formatNumber(median(layerSelectMs))
              << " ms and releases in " << formatNumber(median(layerReleaseMs))
              << " ms (update, commit, first page)" << std::endl;
    // Restores the flags of the collections the select and release figures changed.
    restoreFlags(raw, flags);
    require(selectedBooks(raw) == 0, "select-category: books stayed selected");
    report.add({"select-category", median(selectMs), median(rawSelectMs)});
    report.add({"release-category", median(releaseMs), median(rawReleaseMs)});

    // ---- export-text and export-db: 10,000 books in four flagged collections
    const std::int64_t perCollection = kExportBooks / static_cast<std::int64_t>(std::size(kExportCollections));
    raw.transaction([&] {
        for (const char *table : kExportCollections) {
            // Marks the first perCollection rows by rowid. A smaller table marks all its rows,
            // which is why the count below may differ from kExportBooks.
            raw.prepare("update " + quoteName(table) + " set 选中标志 = '1' where rowid in (select rowid from " +
                        quoteName(table) + " order by rowid limit ?)")
                .bind({perCollection})
                .run();
            rawFlag.bind({std::string(table)}).run();
        }
    });
    // The catalogue held no selected books before this step (checked just above), so this counts
    // only the books marked here.
    const std::int64_t exportBooks = selectedBooks(raw);
    if (exportBooks != kExportBooks)
        std::cerr << "  the catalogue is small: the export figures write " << exportBooks << " books" << std::endl;
    const fs::path textOut = context.directory / "bench-export.txt";
    const fs::path databaseOut = context.directory / "bench-export.mdb";
    const fs::path resultTemplate = context.directory / kResultTemplateFileName;
    // Reads the collection flags from the window's catalogue and opens a fresh writer on each run.
    // The export must succeed and write exactly the selected books.
    const auto exportWith = [&](const std::function<std::unique_ptr<results::ResultWriter>()> &makeWriter) {
        const results::CollectionFlags taking = results::readCollectionFlags(form.presenter().catalogue());
        const auto writer = makeWriter();
        const results::ExportOutcome outcome =
            results::exportSelectedBooks(form.presenter().catalogue(), taking, *writer, form.logs());
        require(outcome.ok && outcome.booksWritten == exportBooks,
                "export: " + (outcome.ok ? std::to_string(outcome.booksWritten) + " books written"
                                         : outcome.errorText));
    };
    std::vector<RawStatement> rawSelected;
    // One prepared select per collection, reused by every raw export run.
    for (const char *table : kExportCollections)
        rawSelected.push_back(raw.prepare("select * from " + quoteName(table) + " where 选中标志 = '1'"));
    std::int64_t rawRows = 0;
    // Reads every selected row. The same raw side is paired with each of the four export formats.
    const auto rawExport = [&] {
        rawRows = 0;
        for (RawStatement &statement : rawSelected)
            rawRows += statement.readRows().rows;
        require(rawRows == exportBooks, "export: raw SQLite read a different number of selected books");
    };
    const PairedTimes exportText = measurePaired(
        plan,
        [&] {
            exportWith([&] {
                return results::openResultWriter(results::ResultKind::Text, textOut,
                                                 {resultTemplate, std::nullopt, form.logs()});
            });
        },
        rawExport);
    const PairedTimes exportDatabase = measurePaired(
        plan,
        [&] {
            exportWith([&] {
                return results::openResultWriter(results::ResultKind::Database, databaseOut,
                                                 {resultTemplate, std::nullopt, form.logs()});
            });
        },
        rawExport);
    {
        // Scoped so that the result database is closed again before the files are removed below.
        RawDatabase written(databaseOut);
        require(written.prepare("select count(*) from 挑书结果").scalar() == exportBooks,
                "export-db: the result database does not hold every book");
    }
    // ---- export-xlsx: the same books into an Excel result
    const fs::path excelOut = context.directory / "bench-export.xlsx";
    const PairedTimes exportExcel = measurePaired(
        plan,
        [&] {
            exportWith([&] {
                return results::openResultWriter(results::ResultKind::Excel, excelOut,
                                                 {resultTemplate, std::nullopt, form.logs()});
            });
        },
        rawExport);
    require(static_cast<std::int64_t>(results::readXlsxResult(excelOut).size()) == exportBooks,
            "export-xlsx: the workbook does not hold every book");
    // ---- export-access: the same books into a real Access result
    const fs::path accessTemplate = context.directory / kAccessResultTemplateFileName;
    const fs::path accessOut = context.directory / "bench-export-access.mdb";
    // Same result kind as export-db, but written through the Access template into a separate file.
    const PairedTimes exportAccess = measurePaired(
        plan,
        [&] {
            exportWith([&] {
                return results::openResultWriter(results::ResultKind::Database, accessOut,
                                                 {accessTemplate, std::nullopt, form.logs()});
            });
        },
        rawExport);
    {
        std::int64_t rows = 0;
        access::AccessFile written(accessOut);
        // The column callback ignores the header; the row callback only counts rows.
        written.readTable(
            schema::kResultTable, [](const std::vector<access::Column> &) {}, [&](access::Row &&) { ++rows; });
        require(rows == exportBooks, "export-access: the Access result does not hold every book");
    }
    // Clears every selected flag in the export collections, then restores the collection flags, so
    // the catalogue holds no selected book again.
    raw.transaction([&] {
        for (const char *table : kExportCollections)
            raw.prepare("update " + quoteName(table) + " set 选中标志 = '0' where 选中标志 = '1'").run();
    });
    restoreFlags(raw, flags);
    require(selectedBooks(raw) == 0, "export: books stayed selected");
    for (const fs::path &file : {textOut, databaseOut, accessOut, excelOut})
        fs::remove(file);
    // Checked once after all four exports and the clean-up, covering messages or logged failures
    // from any of them.
    quiet("export");
    report.add({"export-text", median(exportText.ours), median(exportText.raw)});
    report.add({"export-db", median(exportDatabase.ours), median(exportDatabase.raw)});
    report.add({"export-access", median(exportAccess.ours), median(exportAccess.raw)});
    report.add({"export-xlsx", median(exportExcel.ours), median(exportExcel.raw)});
}

} // namespace tavrin::bench
