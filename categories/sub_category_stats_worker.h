#pragma once
// Sub-category statistics off the window thread: one worker thread with its
// own catalogue connection. Every request carries a generation number; a
// request that a newer one superseded before it ran is skipped, and the
// handler is given the generation so that the window can drop a stale result.

#include "categories/sub_category_stats.h"

#include "db/connection_worker.h"

#include <QObject>

#include <functional>

namespace tavrin {

class SubCategoryStatsWorker : public QObject {
    Q_OBJECT
public:
    explicit SubCategoryStatsWorker(Logs logs, QObject *parent = nullptr);
    ~SubCategoryStatsWorker() override;

    void setConnectionSettings(db::ConnectionSettings settings);
    // Called on this object's thread with each finished count.
    void setResultHandler(std::function<void(std::uint64_t generation, const StatsResult &)> handler);

    // Starts a count and returns its generation.
    std::uint64_t start(StatsRequest request);
    // Blocks until no count is pending; results are delivered by the event loop.
    void waitForIdle();

private:
    Logs logs_;
    std::function<void(std::uint64_t, const StatsResult &)> handler_;
    db::ConnectionWorker worker_; // last: stopped before the rest goes
};

} // namespace tavrin
