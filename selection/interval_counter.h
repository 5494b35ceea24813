#pragma once
// Counting a category's books per year interval off the window thread.
//
// One worker thread with its own catalogue connection runs the counts, one
// grouped statement each, and the checkpoints of the catalogue's log. Every
// count started gets a new generation, and so does invalidate(): a count
// still queued when a newer generation exists is skipped by the worker, and a
// finished count is handed on only while its generation is the latest, so a
// count never lands over a list that has changed since it started.

#include "browse/category_scope.h"
#include "selection/years.h"

#include "db/connection_worker.h"

#include <QObject>

#include <functional>

namespace tavrin {

struct IntervalCountRequest {
    std::uint64_t generation = 0;
    CategoryScope scope;
    std::vector<IntervalItem> intervals; // one per item of the interval list
};

struct IntervalCount {
    std::uint64_t generation = 0;
    CategoryScope scope;
    std::vector<long long> counts; // one per interval
    long long total = 0;           // all books of the category
    std::string categoryName;      // 分类名称 of the category's class number
};

// The category's books per publication year: one grouped statement, whose
// rows the count adds up into the intervals (each interval is a condition on
// the year alone).
db::Statement yearCountStatement(const CategoryScope &scope, db::Engine engine);
// Runs a count on a connection; throws DbError.
IntervalCount countIntervals(db::Connection &catalogue, const IntervalCountRequest &request);

class IntervalCounter : public QObject {
    Q_OBJECT
public:
    using CountFunction = std::function<IntervalCount(db::Connection &, const IntervalCountRequest &)>;

    // count runs on the worker thread (countIntervals unless a test holds it back).
    explicit IntervalCounter(QObject *parent = nullptr, CountFunction count = countIntervals);
    ~IntervalCounter() override;

    void setConnectionSettings(db::ConnectionSettings settings);
    // Called on this object's thread with each finished count of the latest generation.
    void setResultHandler(std::function<void(const IntervalCount &)> handler);

    // Starts a count; returns its generation.
    std::uint64_t start(CategoryScope scope, std::vector<IntervalItem> intervals);
    // Makes every count started so far stale.
    void invalidate();
    std::uint64_t generation() const { return worker_.generation(); }

    // Folds the catalogue's write-ahead log into the file on the worker
    // thread, so that the window's own commits need not (it is also done
    // after every count).
    void checkpoint();
    // Stops using the catalogue: the worker closes its connection (the next
    // count opens it again). Blocks until done.
    void closeConnection();
    // Blocks until no count is pending; results are delivered by the event loop.
    void waitForIdle();

private:
    CountFunction count_;
    std::function<void(const IntervalCount &)> handler_;
    db::ConnectionWorker worker_; // last: stopped before the rest goes
};

} // namespace tavrin
