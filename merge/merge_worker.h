#pragma once
// Runs merges on a thread of its own, so that the window stays responsive.
//
// The worker thread opens its own connections for database inputs and the
// output. Everything it reports (phases, progress, the outcome) is handed to
// this object's thread with queued calls; progress is coalesced, so a fast
// merge never floods the window with more updates than it can draw. Every
// merge carries a generation number, and reports of a merge other than the
// latest one started are dropped.

#include "merge/merge_job.h"

#include "db/connection_worker.h"

#include <QObject>

#include <functional>
#include <memory>

namespace tavrin::merge {

class MergeWorker : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(MergePhase)> phase;
        std::function<void(std::size_t index, std::size_t count)> progress;
        std::function<void(const MergeOutcome &)> finished;
    };

    explicit MergeWorker(QObject *parent = nullptr);
    // Cancels a running merge and waits for its end.
    ~MergeWorker() override;

    // Called on this object's thread.
    void setHandlers(Handlers handlers);

    // Starts a merge on the worker thread; false, and nothing starts, while a
    // merge runs.
    bool start(MergeRequest request);
    // Asks the running merge to stop at its next report; it then finishes as
    // cancelled. Nothing happens when none runs.
    void cancel();
    // From start() until the finished handler was called.
    bool isRunning() const { return running_; }
    // Blocks until the worker thread holds no merge (tests and shutdown); the
    // reports are still delivered by the event loop afterwards.
    void waitForIdle();

private:
    struct Shared;
    class Observer;
    void deliverProgress(std::uint64_t generation);
    void deliverFinished(std::uint64_t generation, const MergeOutcome &outcome);

    std::shared_ptr<Shared> shared_;
    Handlers handlers_;
    bool running_ = false;
    // Every merge runs; the job opens its own connections.
    db::ConnectionWorker worker_; // last: stopped before the rest goes
};

} // namespace tavrin::merge
