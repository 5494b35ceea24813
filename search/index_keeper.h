#pragma once
// Keeps the text index ready off the window thread: one worker thread with
// its own catalogue connection checks the index (a scan of every book) and
// builds it when it is missing or stale (makeIndexReady), reporting the
// build's progress and the outcome to the thread that owns the keeper, each
// with a queued call.
//
// Every request carries an epoch chosen by the caller: the outcome names the
// epoch it answers, so that an answer about books that have changed since
// (an import deleted some) can be told from the current one and dropped.
// An index that another connection still has open cannot be replaced: the
// keeper then tries again after a while, quietly. Destroying the keeper
// stops a running build through its cancel flag (nothing is left behind)
// and waits for the worker; a running check ends first (a few hundred
// milliseconds for a million books).

#include "search/search_index.h"

#include "db/connection_worker.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>

namespace tavrin::search {

class IndexKeeper : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        // A build's progress in percent, each value once, from 0 to 100.
        std::function<void(int percent)> building;
        // A request has been answered.
        std::function<void(std::uint64_t epoch, const IndexReport &report)> settled;
    };

    explicit IndexKeeper(QObject *parent = nullptr);
    ~IndexKeeper() override;

    void setConnectionSettings(db::ConnectionSettings settings);
    void setHandlers(Handlers handlers);
    // How long after finding the index in use the keeper tries again.
    void setRetryInterval(std::chrono::milliseconds interval) { retryInterval_ = interval; }

    // Checks the index and builds it when needed; answered by settled.
    void keep(std::uint64_t epoch);

    // Blocks until no request is pending; results are delivered by the event
    // loop (tests and shutdown).
    void waitForIdle();
    // How many requests were made so far (retries included).
    std::uint64_t requests();

    // Called on the worker thread with each progress report of a build
    // (done, total), before it is handed over: tests pace a build with it.
    void setWorkerProgressHook(std::function<void(std::int64_t done, std::int64_t total)> hook);
    // Whether the keeper is being destroyed (its build is to stop).
    bool cancelling() const { return cancel_.load(); }

private:
    void keepOnWorker(db::ConnectionWorker::Context &context, std::uint64_t epoch);

    Handlers handlers_;
    std::function<void(std::int64_t, std::int64_t)> workerHook_;
    std::atomic<bool> cancel_{false};
    std::chrono::milliseconds retryInterval_{std::chrono::seconds(30)};
    // Every request runs.
    db::ConnectionWorker worker_; // last: stopped before the rest goes
};

// The status line of a build in progress: "正在建立检索索引… N%".
std::string indexBuildingText(int percent);

} // namespace tavrin::search
