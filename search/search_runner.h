#pragma once
// Searches, and the sorting of their results, off the window thread.
//
// One worker thread with its own catalogue connection runs the searches and
// the sorts.
// Every search carries a generation number: starting a newer one makes the
// worker stop the older between two collections, and the handlers should
// drop what an older generation still delivers. The handlers run on the
// runner's own thread (the window's), through queued calls, in this order
// for each collection: progress (the table about to be searched), then its
// batch; finished comes last, also after a search was stopped. A sort
// request that a newer one has superseded is skipped, and a running one
// stops when a newer sort or search is asked for; its result names the
// request it answers.
//
// The worker's connection searches through the text index once it is told
// that the index is ready (useIndex), until it is told otherwise; every
// search in between scans. While it uses the index, each search reads the
// catalogue's change marks in its own snapshot and scans the collections
// changed since the index was found to describe them (their batches say
// outdated).
//
// The bulk selections ("全部选择", "取消选择") are written by a second worker
// thread of the runner with a connection of its own, which never has the
// index, so that they neither wait for nor hold up the search worker (its
// searches, sorts and the checkpoint after a selection): writing names each
// collection before it is written, written hands over what became of it,
// and finished comes last (BulkHandlers).

#include "search/result_selection.h"
#include "search/search_batch.h"
#include "search/search_results.h"

#include "db/connection_worker.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin::search {

class ResultRowReader;

struct SearchRequest {
    std::uint64_t generation = 0;
    SearchCondition condition;
};

struct SortRequest {
    std::uint64_t token = 0;      // newer requests have larger tokens
    std::uint64_t generation = 0; // the search whose rows these are
    int column = 0;
    std::vector<ListedRow> rows;
};

struct SortResult {
    std::uint64_t token = 0;
    std::uint64_t generation = 0;
    std::vector<std::uint32_t> order; // empty when the rows could not be read
};

class SearchRunner : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(std::uint64_t generation, const std::string &table)> progress;
        std::function<void(SearchBatch &&batch)> batch;
        std::function<void(std::uint64_t generation)> finished;
        std::function<void(SortResult &&result)> sorted;
    };
    struct BulkHandlers {
        std::function<void(std::uint64_t generation, const std::string &table)> writing;
        std::function<void(BulkStep &&step)> written;
        std::function<void(std::uint64_t generation)> finished;
    };

    explicit SearchRunner(QObject *parent = nullptr);
    ~SearchRunner() override;

    void setConnectionSettings(db::ConnectionSettings settings);
    void setHandlers(Handlers handlers);
    void setBulkHandlers(BulkHandlers handlers);

    void start(SearchRequest request);
    // Makes a running search stop at its next collection (its finished is
    // still delivered).
    void supersede(std::uint64_t generation);
    void sort(SortRequest request);
    // Attaches the text index to the worker's connection (searches then go
    // through it), or detaches it (searches scan). Requests are handled in
    // order, so every search started after useIndex(false) scans. With true
    // the worker checks the index itself first (a reading of every book) and
    // takes it up only when it describes the catalogue and the catalogue
    // carries change marks.
    void useIndex(bool use);
    // Takes up the index for the collections unchanged since these marks,
    // under which it was found to describe the catalogue (IndexReport).
    void useIndex(const textindex::ChangeMarks &marks);
    // Writes a bulk selection on the writing worker.
    void writeAll(BulkRequest request);
    // Calls call on this object's thread once the worker has handled every
    // request made before (a detach of the index, say).
    void afterRequests(std::function<void()> call);
    // Whether the worker's connection had the index attached after the last
    // request handled (tests).
    bool indexInUse() const { return indexInUse_.load(); }
    // Folds the catalogue's write-ahead log into the file on the worker
    // thread, so that the window's own commits need not.
    void checkpoint();
    // Blocks until no search, sort, bulk selection or change of the index is
    // pending; results are delivered by the event loop.
    void waitForIdle();
    // How many searches, sorts, bulk selections and calls after the pending
    // requests were asked for so far.
    std::uint64_t requests();

private:
    using Context = db::ConnectionWorker::Context;
    // On the worker thread.
    void runOnWorker(Context &context, const SearchRequest &request);
    void sortOnWorker(Context &context, const SortRequest &request);
    void writeOnWorker(Context &context, const BulkRequest &request);
    void setIndexOnWorker(bool use, std::optional<textindex::ChangeMarks> marks);
    // Attaches or detaches the index as wanted; false when it is not in use.
    bool settleIndex(Context &context);
    ResultRowReader &rowReader(Context &context);

    Handlers handlers_;
    BulkHandlers bulkHandlers_;
    std::atomic<bool> indexInUse_{false};
    // The latest search and sort asked for: older ones stop.
    std::atomic<std::uint64_t> latest_{0};
    std::atomic<std::uint64_t> latestSort_{0};
    // Used on the search worker only.
    std::unique_ptr<ResultRowReader> reader_; // on the worker's connection
    // Searches go through the text index (the runner was told it is ready).
    bool wantIndex_ = false;
    // The change marks under which the index describes the catalogue; the
    // index is in use only with them.
    std::optional<textindex::ChangeMarks> marks_;
    // Last: stopped before the rest goes. Every request runs on both; the
    // searches and sorts stop by the generations above.
    db::ConnectionWorker worker_;
    db::ConnectionWorker writer_;
};

} // namespace tavrin::search
