#include "presenter/main_presenter.h"

#include <QCoreApplication>

#include "browse/book_sort.h"
#include "catalogue/collection_flags.h"
#include "core/gbk.h"
#include "catalogue/schema.h"
#include "catalogue/table_names.h"
#include "holdings/holdings_check.h"
#include "selection/clear_all.h"
#include "selection/selection_ops.h"
#include "db/dialect.h"
#include "db/job_lock.h"
#include "transfer/server_schema.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tavrin {
namespace {

constexpr std::size_t kCategoryNameBytes = 199;
constexpr const char *kFailureRecord = "insert出错\n";

} // namespace

MainPresenter::MainPresenter(SelectionCounter &counter, QObject *parent)
    : QObject(parent), counter_(counter), intervalCounter_(this)
{
    intervalCounter_.setResultHandler([this](const IntervalCount &count) { countFinished(count); });
    connect(&clearing_, &QFutureWatcher<ClearingEnd>::finished, this, [this] { clearingFinished(clearing_.result()); });
    importer_.setProgressHandler([this](const std::string &table) {
        emit importReached(QString::fromStdString(holdings::importNotice(table)));
    });
    importer_.setResultHandler([this](const holdings::HoldingsImportOutcome &outcome) {
        counter_.add(-outcome.selectedDeleted());
        recountBudget();
        emit holdingsImported(QString::fromStdString(holdings::importMessage(outcome)), outcome.deleted() > 0);
    });
    // Another window moved the counter: the running sum follows by a recount.
    connect(&counter_, &SelectionCounter::changed, this, [this] {
        if (!movingCounter_ && hasPrices_)
            recountBudget();
    });
    connect(&counter_, &SelectionCounter::bulkWritingChanged, this, [this](bool writing) {
        if (!writing && clearingWaits_) {
            clearingWaits_ = false;
            startClearing();
        }
    });
}

MainPresenter::~MainPresenter()
{
    importer_.setResultHandler({});
    importer_.setProgressHandler({});
    importer_.waitForIdle();
    waitForClearing();
    intervalCounter_.setResultHandler({});
    intervalCounter_.waitForIdle();
}

void MainPresenter::openCatalogue(const db::ConnectionSettings &settings)
{
    catalogue_.setSettings(settings);
    // The count worker folds the log into the file after every count and
    // bulk selection; the window's own commits do it only as a backstop.
    catalogue_.setAutoCheckpoint(20000);
    catalogue_.open();
    intervalCounter_.setConnectionSettings(settings);
    history_.setConnectionSettings(settings);
    hasPrices_ = catalogueHasPrices(catalogue_);
    recountBudget();
    holdingsMarksChanged();
    if (settings.engine == db::Engine::Postgres) {
        // A catalogue pushed by an older program gains what this one needs
        // (the announcements of changes) before it is listened to.
        {
            pg::PgConnection upgrade(settings.conninfo);
            transfer::upgradeServerSchema(upgrade);
        }
        listener_ = std::make_unique<db::ChangeListener>(settings, transfer::kPicksChannel);
        connect(listener_.get(), &db::ChangeListener::changed, this, &MainPresenter::othersChanged);
        connect(listener_.get(), &db::ChangeListener::connectionLost, this, &MainPresenter::serverLost);
        connect(listener_.get(), &db::ChangeListener::connectionRestored, this, &MainPresenter::serverBack);
        upkeep_ = std::make_unique<db::TableUpkeep>(settings);
    }
}

std::vector<std::pair<std::int64_t, bool>> MainPresenter::currentFlags(const std::vector<std::int64_t> &rowids)
{
    std::vector<std::pair<std::int64_t, bool>> flags;
    if (!hasCategory() || rowids.empty())
        return flags;
    const std::string id(db::rowIdColumn());
    db::Prepared read(catalogue_, "select " + id + ", 选中标志 from " + quoteTable(scope_.table) + " where " +
                                      db::inNumberList(catalogue_, id));
    read.bindAll({db::listValue(std::span<const std::int64_t>(rowids))});
    while (read.step())
        flags.emplace_back(read.integer(0), read.text(1) == schema::kIsSelected);
    return flags;
}

void MainPresenter::othersChanged(const QStringList &sources, bool allChanged)
{
    // A clearing under way sets the counter when it ends.
    if (counter_.selectionsHeld())
        return;
    try {
        const std::int64_t selected = countSelectedBooks(catalogue_);
        if (selected != counter_.value())
            counter_.set(selected);
    } catch (const db::DbError &) {
        logFailure();
        return;
    }
    if (!hasCategory() || !(allChanged || sources.contains(QString::fromStdString(scope_.table))))
        return;
    // The pages that follow are read again, as after a click of this window.
    if (pager_.isOpen())
        pager_.ListStale = true;
    startCount();
    emit shownRowsChanged();
}

void MainPresenter::setIntervals(std::vector<IntervalItem> items)
{
    intervals_ = std::move(items);
    captions_.clear();
    for (const IntervalItem &item : intervals_)
        captions_.append(item.caption);
}

void MainPresenter::logFailure() const { logs_.WriteLog(kFailureRecord); }

// ---------------------------------------------------------------- pages

PageView MainPresenter::page(const BookListPager::Page &p)
{
    std::vector<BookRow> rows = p.rows;
    markHeld(rows);
    return {sorted(std::move(rows)), QString::number(p.number) + QLatin1Char('/') + QString::number(p.count), p.previousEnabled,
            p.nextEnabled};
}

std::optional<PageView> MainPresenter::page(const std::optional<BookListPager::Page> &p)
{
    if (!p)
        return std::nullopt;
    return page(*p);
}

std::vector<BookRow> MainPresenter::sorted(std::vector<BookRow> rows) const
{
    sortBookRows(rows, sortColumn_);
    return rows;
}

ListOutcome MainPresenter::openList(const db::Statement &statement, bool logOnFailure)
{
    try {
        pager_.open(statement);
    } catch (const db::DbError &) {
        if (logOnFailure)
            logFailure();
        return {ListOutcome::Kind::Failed, std::nullopt};
    }
    return {ListOutcome::Kind::Shown, page(pager_.first())};
}

ListOutcome MainPresenter::refillFirstPage(const db::Statement &statement) { return openList(statement, true); }

// ---------------------------------------------------------------- category and filter

ListOutcome MainPresenter::chooseCategory(const CategoryScope &node)
{
    if (node.table.empty())
        return {};
    scope_ = node;
    scope_.table = truncateToGbkBytes(node.table, 99);
    pager_.PageEnd = 0;
    // Whatever comes next replaces the list: earlier counts are stale.
    invalidateCounts();
    std::optional<db::Statement> statement;
    try {
        statement = categoryListStatement(scope_, filter_, catalogue_.engine());
    } catch (const db::DbError &) {
        // A tree node that names no collection of the catalogue lists
        // nothing, as a list that cannot be opened.
        logFailure();
        return {ListOutcome::Kind::Failed, std::nullopt};
    }
    if (!statement)
        return {ListOutcome::Kind::Emptied, std::nullopt};
    // The counts are made on the count worker's connection while the list
    // is read here, side by side; they go when the list cannot be shown.
    startCount();
    ListOutcome outcome = openList(*statement, true);
    if (!outcome.shown())
        invalidateCounts();
    return outcome;
}

ListOutcome MainPresenter::changeFilter(FlagFilter filter)
{
    filter_ = filter;
    pager_.PageEnd = 0;
    invalidateCounts();
    std::optional<db::Statement> statement;
    try {
        statement = categoryListStatement(scope_, filter_, catalogue_.engine());
    } catch (const db::DbError &) {
        return {ListOutcome::Kind::Failed, std::nullopt}; // no category chosen yet
    }
    if (!statement)
        return {ListOutcome::Kind::Emptied, std::nullopt};
    // A filter change that cannot list is not logged.
    startCount(); // side by side with the list, as for a category
    ListOutcome outcome = openList(*statement, false);
    if (!outcome.shown())
        invalidateCounts();
    return outcome;
}

// ---------------------------------------------------------------- paging

void MainPresenter::rereadIfStale()
{
    // Flags changed by clicks since the list was read: read it again so that
    // the pages that follow show them. The page just shown stays as it is.
    if (!pager_.ListStale)
        return;
    try {
        pager_.reread();
    } catch (const db::DbError &) {
        logFailure();
        return;
    }
    pager_.ListStale = false;
}

std::optional<PageView> MainPresenter::nextPage()
{
    auto shown = page(pager_.next());
    if (shown)
        rereadIfStale();
    return shown;
}

std::optional<PageView> MainPresenter::previousPage()
{
    auto shown = page(pager_.previous());
    if (shown)
        rereadIfStale();
    return shown;
}

std::optional<PageView> MainPresenter::jumpTo(const QString &text)
{
    if (!pager_.isOpen())
        return std::nullopt;
    bool ok = false;
    const int t = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return page(pager_.jump(t));
}

std::optional<PageView> MainPresenter::pageOfBook(std::int64_t rowid)
{
    if (!pager_.isOpen())
        return std::nullopt;
    const std::vector<std::int64_t> &ids = listQuery_.rowIds();
    const auto at = std::find(ids.begin(), ids.end(), rowid);
    if (at == ids.end())
        return std::nullopt;
    const int position = static_cast<int>(at - ids.begin());
    return page(pager_.jump(position / BookListPager::PageSize + 1));
}

// ---------------------------------------------------------------- selection

bool MainPresenter::setBookSelected(const BookRow &book, bool select)
{
    if (counter_.selectionsHeld())
        return false; // all selections are being cleared
    try {
        SelectionChange change =
            tavrin::setBookSelected(catalogue_, scope_.table, book.bookNumber, book.classNumber, select);
        pager_.ListStale = true;
        countChange(scope_.table, change, select, SelectionCounter::kTrailingSpaces);
        history_.record({std::string(select ? "选择" : "取消选择") + " 《" + book.title + "》",
                         {{scope_.table, select, "1", std::move(change)}}});
        return true;
    } catch (const db::DbError &) {
        logFailure();
        return false;
    }
}

SelectionOutcome MainPresenter::selectCategory(bool select)
{
    if (!hasCategory() || !scope_.hasBooks() || counter_.selectionsHeld())
        return {};
    try {
        SelectionChange change = setScopeSelected(catalogue_, scope_, {}, select);
        countChange(scope_.table, change, select, SelectionCounter::kCategoryTrailingSpaces);
        history_.record({std::string(select ? "全选 " : "取消全选 ") + scopeCaption(),
                         {{scope_.table, select, "1", std::move(change)}}});
    } catch (const db::DbError &) {
        logFailure();
        return {};
    }
    intervalCounter_.checkpoint();
    return {true, refillFirstPage(scopedListStatement(scope_, {}, FlagFilter::All, false, catalogue_.engine()))};
}

ListOutcome MainPresenter::listInterval(std::size_t item)
{
    if (!hasCategory() || item >= intervals_.size())
        return {};
    return refillFirstPage(scopedListStatement(scope_, IntervalWhere(intervals_[item]), filter_, true, catalogue_.engine()));
}

SelectionOutcome MainPresenter::selectInterval(std::size_t item, bool select)
{
    if (!hasCategory() || item >= intervals_.size() || counter_.selectionsHeld())
        return {};
    const Condition years = IntervalWhere(intervals_[item]);
    try {
        SelectionChange change = setScopeSelected(catalogue_, scope_, years, select);
        countChange(scope_.table, change, select, SelectionCounter::kTrailingSpaces);
        // "选择1990-1994年间所有图书 文学图书馆->外国文学", or "取消" before it.
        history_.record({std::string(select ? "" : "取消") + intervals_[item].caption.toStdString() + " " +
                             scopeCaption(),
                         {{scope_.table, select, "1", std::move(change)}}});
    } catch (const db::DbError &) {
        logFailure();
        return {};
    }
    intervalCounter_.checkpoint();
    return {true, refillFirstPage(scopedListStatement(scope_, years, FlagFilter::All, false, catalogue_.engine()))};
}

std::string MainPresenter::scopeCaption()
{
    // The name as the header line shows it; the count that sets the header
    // may still be running, so it is read here.
    std::string name = scope_.classNo;
    try {
        db::Prepared read(catalogue_, "select 分类名称 from 分类表 where 分类号 = ?");
        read.bind(0, scope_.classNo);
        if (read.step() && !read.isNull(0))
            name = std::string(read.text(0));
    } catch (const db::DbError &) {
        // The class number stands for it.
    }
    return scope_.table + "->" + name;
}

// ---------------------------------------------------------------- undo and redo

std::optional<PageView> MainPresenter::followReplay()
{
    if (!hasCategory() || counter_.selectionsHeld() || !pager_.isOpen())
        return std::nullopt;
    startCount();
    const int shownPage = std::max(1, pager_.CurrentPage);
    try {
        pager_.reread();
    } catch (const db::DbError &) {
        logFailure();
        return std::nullopt;
    }
    pager_.ListStale = false;
    // The same page when it is still there (a filtered list may have
    // shrunk), else the last.
    const int pages = BookListPager::jumpPageCount(pager_.recordCount());
    if (pages <= 1)
        return page(pager_.first());
    return page(pager_.jump(std::min(shownPage, pages)));
}

// ---------------------------------------------------------------- clearing all selections

void MainPresenter::clearAllSelections()
{
    if (isClearing())
        return;
    // No window selects until the clearing has ended and the counter has
    // been recounted: a book ticked in a collection the clearing has passed
    // would stay selected.
    counter_.holdSelections(true);
    // The window empties the list now, even when the clearing must wait: no
    // count of it may land afterwards.
    invalidateCounts();
    if (counter_.bulkWriting()) {
        clearingWaits_ = true;
        return;
    }
    startClearing();
}

void MainPresenter::startClearing()
{
    // The list goes, and no count of it may land afterwards.
    invalidateCounts();
    intervalCounter_.waitForIdle();
    listQuery_.close();
    pager_.PageEnd = 0;
    clearing_.setFuture(QtConcurrent::run([this, settings = catalogue_.settings()] {
        ClearingEnd end;
        try {
            db::Connection catalogue(settings);
            const ClearAllResult result = tavrin::clearAllSelections(catalogue, [this](std::string_view table) {
                QMetaObject::invokeMethod(
                    this, [this, t = QString::fromUtf8(table.data(), static_cast<qsizetype>(table.size()))] {
                        emit clearingCollection(t);
                    },
                    Qt::QueuedConnection);
            });
            end.failedTables = QString::fromStdString(result.failedTables());
            end.released = result.released();
            end.entry.action = "清空所有已选数据";
            for (const ClearedCollection &cleared : result.collections)
                if (cleared.ok())
                    end.entry.parts.push_back({cleared.table, false, "0", cleared.change});
        } catch (const db::DbError &e) {
            end.error = QString::fromUtf8(e.what());
            end.refused = e.what() == std::string_view(db::kAnotherJobRunning);
        } catch (const std::exception &e) {
            end.error = QString::fromUtf8(e.what());
        }
        return end;
    }));
}

void MainPresenter::clearingFinished(const ClearingEnd &end)
{
    clearing_.waitForFinished();
    // The counter tells what the catalogue holds as selections open again: a
    // collection that could not be cleared, books another program selected
    // meanwhile. When it cannot be counted, the tally less the books released.
    try {
        counter_.set(countSelectedBooks(catalogue_));
    } catch (const db::DbError &) {
        logFailure();
        counter_.add(-end.released);
    }
    if (upkeep_)
        for (const JournalPart &part : end.entry.parts)
            upkeep_->rowsChanged(quoteTable(part.table), part.change.count());
    history_.record(end.entry);
    recountBudget();
    counter_.holdSelections(false);
    if (end.refused) {
        emit selectionsCleared({});
        emit clearingRefused(end.error);
        return;
    }
    emit selectionsCleared(end.error.isEmpty() ? end.failedTables : QStringLiteral("图书馆表：") + end.error);
}

void MainPresenter::waitForClearing()
{
    clearing_.waitForFinished();
    // The collections reached first, then the end (posted to the watcher).
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::sendPostedEvents(&clearing_);
}

// ---------------------------------------------------------------- import of holdings

bool MainPresenter::importHoldings(const std::filesystem::path &holdings)
{
    if (!importer_.start(catalogue_.settings(), holdings))
        return false;
    // The import deletes books: what was done before it is no longer undone.
    history_.clear();
    return true;
}

void MainPresenter::waitForImport()
{
    importer_.waitForIdle();
    QCoreApplication::sendPostedEvents();
}

// ---------------------------------------------------------------- the budget

void MainPresenter::countChange(const std::string &table, const SelectionChange &change, bool select,
                                int trailingSpaces)
{
    const std::int64_t changed = change.count();
    if (hasPrices_ && changed > 0) {
        try {
            const BudgetSum moved = sumOfRows(catalogue_, table, change.rowids);
            budget_ += select ? moved : -moved;
        } catch (const db::DbError &) {
            logFailure(); // the sum is read again at the next recount
        }
    }
    if (upkeep_)
        upkeep_->rowsChanged(quoteTable(table), changed);
    movingCounter_ = true;
    counter_.add(select ? changed : -changed, trailingSpaces);
    movingCounter_ = false;
    if (hasPrices_ && changed > 0)
        emit budgetChanged(budget_);
}

void MainPresenter::recountBudget()
{
    if (!hasPrices_)
        return;
    try {
        budget_ = pickedSum(catalogue_);
    } catch (const db::DbError &) {
        logFailure();
        return;
    }
    emit budgetChanged(budget_);
}

BudgetSum MainPresenter::budgetToSelectBook(const BookRow &book)
{
    if (!hasPrices_ || !hasCategory())
        return {};
    try {
        return sumToSelect(catalogue_, scope_.table,
                           Condition{"KX号 = ? and 分类号 = ?", {book.bookNumber, book.classNumber}});
    } catch (const db::DbError &) {
        return {};
    }
}

BudgetSum MainPresenter::budgetToSelectCategory()
{
    if (!hasPrices_ || !hasCategory() || !scope_.hasBooks())
        return {};
    try {
        return sumToSelect(catalogue_, scope_.table, scopeCondition(scope_, catalogue_.engine()));
    } catch (const db::DbError &) {
        return {};
    }
}

BudgetSum MainPresenter::budgetToSelectInterval(std::size_t item)
{
    if (!hasPrices_ || !hasCategory() || item >= intervals_.size())
        return {};
    Condition where = scopeCondition(scope_, catalogue_.engine());
    where.andAlso(IntervalWhere(intervals_[item]));
    try {
        return sumToSelect(catalogue_, scope_.table, where);
    } catch (const db::DbError &) {
        return {};
    }
}

BudgetCrossing MainPresenter::crossingOf(const BudgetSum &added) const
{
    return budgetCrossing(budgetSettings_, budget_.fen, budget_.fen + added.fen);
}

// ---------------------------------------------------------------- marks of the holdings check

bool MainPresenter::isHeld(const BookRow &book)
{
    if (!hasCategory())
        return false;
    try {
        db::Prepared q(catalogue_, "select exists (select 1 from sqlite_master where type = 'table' and name = ?)");
        q.bind(0, std::string_view(schema::kHoldingsMatchTable));
        if (!q.step() || q.integer(0) == 0)
            return false;
        q.reset();
        db::Prepared held(catalogue_, "select exists (select 1 from " + quoteTable(schema::kHoldingsMatchTable) +
                                          " where " + schema::kMatchTableColumn + " = ? and " + schema::kBookNumber +
                                          " = ?)");
        held.bind(0, scope_.table);
        held.bind(1, book.bookNumber);
        return held.step() && held.integer(0) != 0;
    } catch (const db::DbError &) {
        return false;
    }
}

void MainPresenter::holdingsMarksChanged()
{
    try {
        hasMarks_ = holdings::hasHoldingsMarks(catalogue_);
    } catch (const db::DbError &) {
        hasMarks_ = false;
    }
}

void MainPresenter::markHeld(std::vector<BookRow> &rows)
{
    if (!hasMarks_ || scope_.table.empty())
        return;
    try {
        db::Prepared held(catalogue_, "select exists (select 1 from " + quoteTable(schema::kHoldingsMatchTable) +
                                          " where " + schema::kMatchTableColumn + " = ? and " +
                                          schema::kMatchRowColumn + " = ?)");
        for (BookRow &row : rows) {
            if (row.rowid == 0)
                continue;
            held.bind(0, scope_.table);
            held.bind(1, row.rowid);
            row.held = held.step() && held.integer(0) != 0;
            held.reset();
        }
    } catch (const db::DbError &) {
        // The marks went (another program): the rows show none.
    }
}

// ---------------------------------------------------------------- counts

void MainPresenter::startCount() { intervalCounter_.start(scope_, intervals_); }

void MainPresenter::countFinished(const IntervalCount &count)
{
    const QString name = QString::fromStdString(count.categoryName);
    QStringList captions;
    for (std::size_t j = 0; j < count.counts.size() && j < static_cast<std::size_t>(captions_.size()); ++j)
        captions.append(countCaption(name, captions_[static_cast<qsizetype>(j)], count.counts[j]));
    categoryName_ = truncateToGbkBytes(count.categoryName, kCategoryNameBytes);
    emit countsReady(captions, QString::fromStdString(count.scope.table) + QStringLiteral("->") + name,
                     QStringLiteral("总数量 : ") + QString::number(count.total));
}

void MainPresenter::waitForCounts() { intervalCounter_.waitForIdle(); }

void MainPresenter::closeCatalogue()
{
    intervalCounter_.invalidate();
    intervalCounter_.waitForIdle();
    intervalCounter_.closeConnection();
    listQuery_.close();
    catalogue_.close();
}

} // namespace tavrin
