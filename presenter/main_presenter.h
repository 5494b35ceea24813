#pragma once
// What the main window shows and does, without a widget: the current
// category, the display filter, the book list's result and pages, the sort
// column, the interval counts, and every selection written from the main
// window with the counter it moves. The window forwards its events here and
// draws the plain state each call returns; failures are logged here as the
// operation log wants them ("insert出错\n") and reported back so that the
// window can put a box back.

#include "browse/book_list_pager.h"
#include "db/change_listener.h"
#include "browse/book_list_statement.h"
#include "core/logs.h"
#include "holdings/holdings_importer.h"
#include "presenter/selection_history.h"
#include "db/table_upkeep.h"
#include "selection/budget.h"
#include "selection/interval_counter.h"
#include "selection/selection_counter.h"
#include "selection/selection_ops.h"
#include "selection/years.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// One page of the book list as the window shows it: rows in the sort order,
// the page display "n/m", and the paging buttons.
struct PageView {
    std::vector<BookRow> rows;
    QString pageText;
    bool previousEnabled = false;
    bool nextEnabled = false;
};

// What became of the book list after an action.
struct ListOutcome {
    enum class Kind {
        Unchanged,       // nothing happened (no category, a node without a table)
        Emptied,         // a node above the collections: list, page display and header lines go blank
        Failed,          // the statement could not be opened: the list is empty
        Shown,           // page holds the first page
    };
    Kind kind = Kind::Unchanged;
    std::optional<PageView> page;

    bool shown() const { return kind == Kind::Shown; }
};

// A selection of many books: whether it was written (else the boxes go
// back), and the list shown afterwards.
struct SelectionOutcome {
    bool written = false;
    ListOutcome list;
};

class MainPresenter : public QObject {
    Q_OBJECT
public:
    MainPresenter(SelectionCounter &counter, QObject *parent = nullptr);
    ~MainPresenter() override;

    // ---- start-up
    void setLogs(Logs logs) { logs_ = std::move(logs); }
    const Logs &logs() const { return logs_; }
    // Opens the catalogue (throws DbError) and lets the interval count use it.
    void openCatalogue(const db::ConnectionSettings &settings);
    const db::ConnectionSettings &connectionSettings() const { return catalogue_.settings(); }
    db::Connection &catalogue() { return catalogue_; }
    // The intervals of the interval list (years.ini, or the nine defaults).
    void setIntervals(std::vector<IntervalItem> items);
    const std::vector<IntervalItem> &intervals() const { return intervals_; }
    const QStringList &intervalCaptions() const { return captions_; }

    // ---- the category and the list
    // A category click (a node's record and its number of children).
    ListOutcome chooseCategory(const CategoryScope &node);
    // A change of the display filter: the same category under the new filter.
    ListOutcome changeFilter(FlagFilter filter);
    FlagFilter filter() const { return filter_; }
    const CategoryScope &scope() const { return scope_; }
    bool hasCategory() const { return !scope_.table.empty(); }
    // The name the last count found for the category (at most 199 GBK bytes).
    const std::string &categoryName() const { return categoryName_; }

    // ---- paging
    // Nothing when the result is not open. A re-read after ticks is done
    // here; a failed re-read is logged and the page stays shown.
    std::optional<PageView> nextPage();
    std::optional<PageView> previousPage();
    // The page typed into the jump box: nothing when out of range or not a
    // number (the window warns).
    std::optional<PageView> jumpTo(const QString &text);
    // The page of the list that holds the book with this row id of the
    // current category's table; nothing when the list does not hold it
    // (another category, or the filter hides it).
    std::optional<PageView> pageOfBook(std::int64_t rowid);
    BookListPager &pager() { return pager_; }

    // ---- sorting
    void setSortColumn(int column) { sortColumn_ = column; }
    int sortColumn() const { return sortColumn_; }
    std::vector<BookRow> sorted(std::vector<BookRow> rows) const;

    // ---- selection
    // One book of the current category; false (and logged) when nothing could
    // be written, and the box goes back. While all selections are being
    // cleared nothing is written (false, not logged), nor by the two below.
    bool setBookSelected(const BookRow &book, bool select);
    // The whole category, then the first page of its books. Nothing is
    // written when no category is chosen; a failed write is logged.
    SelectionOutcome selectCategory(bool select);
    // An interval's books of the category, under the display filter.
    ListOutcome listInterval(std::size_t item);
    // Selects or releases an interval's books, then lists them.
    SelectionOutcome selectInterval(std::size_t item, bool select);

    // ---- undo and redo
    // The journal of the run, shared with the search window. Every
    // selection written here, and every clearing of all selections, is
    // recorded in it; an import of holdings drops it.
    SelectionHistory &history() { return history_; }
    // After an undo or redo: the list shown is read again at the same page
    // (nothing when no list is open, or while selections are held) and the
    // interval counts are made again.
    std::optional<PageView> followReplay();

    // ---- clearing all selections
    // Starts releasing every selected book on a worker with its own
    // connection; clearingCollection() reports each collection,
    // selectionsCleared() the end. The book list is emptied and counts under
    // way go stale at once. Selections are held (the counter's
    // selectionsHeld()) until the end, when the counter is set to the
    // catalogue's count of selected books.
    void clearAllSelections();
    bool isClearing() const { return clearingWaits_ || clearing_.isRunning(); }
    // Blocks until a clearing under way has ended (shutdown and tests).
    void waitForClearing();

    // ---- import of holdings
    // Starts deleting the books the holdings file holds, on a worker with its
    // own connection; false while an import runs. importReached() reports
    // each collection, holdingsImported() the end (the counter is then lower
    // by the selected books deleted).
    bool importHoldings(const std::filesystem::path &holdings);
    bool isImporting() const { return importer_.isRunning(); }
    // Blocks until an import under way has ended and its end was handled.
    void waitForImport();

    // ---- the budget (catalogues with prices only)
    // The running sum of the picks: moved by what each selection of this
    // presenter changed, recounted when the counter is recounted or moved by
    // another window.
    bool hasPrices() const { return hasPrices_; }
    const BudgetSum &budget() const { return budget_; }
    void setBudgetSettings(const BudgetSettings &settings) { budgetSettings_ = settings; }
    const BudgetSettings &budgetSettings() const { return budgetSettings_; }
    void recountBudget();
    // What a selection would add: one book of the list, the whole category,
    // an interval's books. Nothing without prices or a category.
    BudgetSum budgetToSelectBook(const BookRow &book);
    BudgetSum budgetToSelectCategory();
    BudgetSum budgetToSelectInterval(std::size_t item);
    // What adding that would cross.
    BudgetCrossing crossingOf(const BudgetSum &added) const;

    // ---- marks of the check against the holdings
    // Whether the book of the current category is marked as held.
    bool isHeld(const BookRow &book);
    // Whether the catalogue holds marks: the list then shows them in its
    // 馆藏 column and offers the filter FlagFilter::Held. Asked when the
    // catalogue opens and again by holdingsMarksChanged() after a check.
    bool hasHoldingsMarks() const { return hasMarks_; }
    void holdingsMarksChanged();

    // ---- other desks on a server catalogue
    // The selected flags of these rows of the current category's table as
    // the catalogue holds them now (rows it no longer holds are left out).
    std::vector<std::pair<std::int64_t, bool>> currentFlags(const std::vector<std::int64_t> &rowids);
    // Whether the catalogue is announced by a server: other desks' changes
    // are followed, and a lost connection is told (nothing on a file).
    bool followsOtherDesks() const { return listener_ != nullptr; }
    // Follows changes other programs made, as if announced (tests and the
    // listener): the counter is recounted; when the current category's
    // collection is among the sources, its counts are made again and
    // shownRowsChanged() asks the window to read the flags of its rows.
    void othersChanged(const QStringList &sources, bool allChanged);

    // ---- counts
    // Makes counts under way stale (the list was emptied or replaced).
    void invalidateCounts() { intervalCounter_.invalidate(); }
    // Blocks until no count is pending (tests and shutdown).
    void waitForCounts();
    // Closes the catalogue and the worker's connection (the next statement reopens it).
    void closeCatalogue();

signals:
    // The latest count finished: captions per item and the two header lines.
    void countsReady(const QStringList &captions, const QString &header, const QString &total);
    void clearingCollection(const QString &table);
    // The clearing ended; failedTables names the collections that kept
    // their selections ("" when all were cleared).
    void selectionsCleared(const QString &failedTables);
    // The clearing did not start: another desk runs a whole-catalogue job.
    void clearingRefused(const QString &message);
    void importReached(const QString &notice);
    // The import ended: the message for the user; booksDeleted when the
    // catalogue lost books (the list and counts are to be read again).
    void holdingsImported(const QString &message, bool booksDeleted);
    // The running sum of the picks changed.
    void budgetChanged(const BudgetSum &sum);
    // Another desk changed books of the current category's collection: the
    // flags of the rows shown are to be read again (currentFlags), in place.
    void shownRowsChanged();
    // The connection to the server catalogue was lost / is back.
    void serverLost(const QString &message);
    void serverBack();

private:
    std::optional<PageView> page(const std::optional<BookListPager::Page> &page);
    PageView page(const BookListPager::Page &page);
    // Sets the held mark of rows of the current category.
    void markHeld(std::vector<BookRow> &rows);
    ListOutcome openList(const db::Statement &statement, bool logFailure);
    ListOutcome refillFirstPage(const db::Statement &statement);
    void rereadIfStale();
    void startCount();
    void countFinished(const IntervalCount &count);
    void logFailure() const;
    // Moves the counter and the running sum by a change of this presenter.
    void countChange(const std::string &table, const SelectionChange &change, bool select, int trailingSpaces);
    // What a clearing hands back to the window thread.
    struct ClearingEnd {
        QString failedTables;     // the collections that kept their selections
        QString error;            // 图书馆表 could not be read: nothing was cleared
        std::int64_t released = 0;
        JournalEntry entry;       // what the clearing released, for undo
        bool refused = false;     // another whole-catalogue job held the catalogue
    };
    void startClearing();
    void clearingFinished(const ClearingEnd &end);

    // The caption of the current category for the journal: "表->分类名".
    std::string scopeCaption();

    SelectionCounter &counter_;
    SelectionHistory history_{counter_};
    Logs logs_;
    db::Connection catalogue_;
    db::Query listQuery_{catalogue_};
    BookListPager pager_{listQuery_};
    IntervalCounter intervalCounter_;
    std::unique_ptr<db::ChangeListener> listener_;
    // On a server: the collections vacuumed after this window's bulk writes.
    std::unique_ptr<db::TableUpkeep> upkeep_;

    CategoryScope scope_;
    std::string categoryName_;
    FlagFilter filter_ = FlagFilter::All;
    int sortColumn_ = 0;
    std::vector<IntervalItem> intervals_;
    QStringList captions_;
    QFutureWatcher<ClearingEnd> clearing_;
    // A clearing asked for while a bulk selection was being written: it
    // starts when the writing ends.
    bool clearingWaits_ = false;
    holdings::HoldingsImporter importer_;
    bool hasPrices_ = false;
    bool hasMarks_ = false;
    BudgetSum budget_;
    BudgetSettings budgetSettings_;
    // Set while this presenter moves the counter itself.
    bool movingCounter_ = false;
};

} // namespace tavrin
