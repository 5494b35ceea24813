#pragma once
// What the search window shows and does, without widgets: the last search
// and its listed rows, the found and selected counts with the result line,
// and the selections made from the results. The window draws this state and
// moves the shared selection counter by what each action returns.
//
// Counts are signed 64-bit. A selection action changes a row's tick only
// when its write was committed; a failed write is logged ("insert出错") and
// leaves ticks and counts as they were.

#include "core/logs.h"
#include "search/result_rows.h"
#include "search/result_selection.h"
#include "search/search_results.h"
#include "search/search_runner.h"
#include "selection/undo_journal.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavrin::search {

// The four cases of a click on a result row, from the box's state after the
// click (a click on the box flips it) and whether the row was highlighted (a
// click on its text highlights it): a click on the box sets the book to what
// the box now shows; a click on the text toggles the book.
bool clickSelects(bool tickedAfterClick, bool highlighted);

// "搜索结果：共查找到" + found + "条结果," + selected + "条已选中".
std::string resultLineText(std::int64_t found, std::int64_t selected);
// The busy panel's text while a collection is searched:
// "正在检索" + table + ",请稍候....".
std::string searchingText(std::string_view table);
// The busy panel's text while a bulk action writes a collection:
// "正在处理" + table + ",请稍候....".
std::string processingText(std::string_view table);

class SearchSession {
public:
    SearchSession(db::Connection &catalogue, Logs logs);

    // Starts a new search: the listed rows are forgotten, the counts are 0,
    // and the condition becomes the last search. Returns what to run.
    SearchRequest begin(SearchCondition condition);
    // Adds a batch of the current search; false (and nothing changes) for a
    // batch of an older search. A failed batch adds nothing.
    bool accept(const SearchBatch &batch);
    // The current search has delivered everything.
    void finish(std::uint64_t generation);
    bool running() const { return running_; }
    std::uint64_t generation() const { return generation_; }

    // Forgets the listed rows; the counts and the last search stay. A
    // running search is dropped (its rows may carry flags from before
    // whatever made the window forget them).
    void clearRows();

    struct Outcome {
        bool ok = true;                // every write was committed
        std::int64_t counterDelta = 0; // books really selected minus released
        std::vector<JournalPart> changed; // what was written, for undo
    };
    // Selects or releases one listed row. Nothing while a bulk action is
    // under way (its rows are about to be written).
    Outcome setRowSelected(std::size_t index, bool select);
    // Selects or releases every listed row: one transaction per collection
    // with listed rows, in the order they were listed. Nothing when no row
    // is listed.
    Outcome setAllSelected(bool select);

    // The same on a worker with a connection of its own. beginBulk gives
    // what the worker is to write (writeBulkCollection); nothing when no row
    // is listed, a search is running or a bulk action is under way already.
    std::optional<BulkRequest> beginBulk(bool select);
    // One collection has been written (or failed: logged). Its rows' ticks
    // and the counts follow while the rows are still listed; the counter
    // moves by what changed in the catalogue in any case.
    Outcome acceptBulkStep(const BulkStep &step);
    // An undo or redo changed these rows: the ticks of those still listed
    // and the selected count follow.
    void followReplay(const JournalEntry &done, bool undo);
    // The bulk action has ended.
    void finishBulk() { bulkRunning_ = false; }
    bool bulkRunning() const { return bulkRunning_; }

    const SearchResults &results() const { return results_; }
    const SearchCondition &lastSearch() const { return last_; }
    std::int64_t found() const { return found_; }
    // How many collections of the last search the text index answered, and
    // how many were scanned (failed ones count as neither).
    int indexedCollections() const { return indexed_; }
    int scannedCollections() const { return scanned_; }
    std::int64_t selected() const { return selected_; }
    // The text of the result line: empty at first, set by every batch that
    // was read and by every selection action.
    const std::string &resultLine() const { return resultLine_; }

private:
    // Writes the rows of one collection; a failure is logged.
    Outcome write(std::uint8_t collection, std::span<const std::int64_t> rowids, bool select);
    // Ticks and counts after a collection's write.
    void tickWritten(std::size_t begin, std::size_t end, bool select);
    void updateLine();

    db::Connection &catalogue_;
    Logs logs_;
    SearchCondition last_;
    SearchResults results_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
    bool bulkRunning_ = false;
    std::int64_t found_ = 0;
    std::int64_t selected_ = 0;
    int indexed_ = 0;
    int scanned_ = 0;
    std::string resultLine_;
};

} // namespace tavrin::search
