#pragma once
// Counting a category's books per year interval off the window thread.
//
// One worker thread with its own catalogue connection runs the counts, one
// grouped statement each, and the checkpoints of the catalogue's log. Every request carries a generation number; a
// request that a newer one has superseded is skipped, and the window drops a
// result whose generation is not the latest it started.

#include "browse/category_scope.h"
#include "selection/years.h"

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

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
db::Statement yearCountStatement(const CategoryScope &scope);
// Runs a count on a connection; throws DbError.
IntervalCount countIntervals(db::Connection &catalogue, const IntervalCountRequest &request);

class IntervalCounter : public QObject {
    Q_OBJECT
public:
    explicit IntervalCounter(QObject *parent = nullptr);
    ~IntervalCounter() override;

    void setConnectionString(std::string connectionString);
    // Called on this object's thread with each finished count.
    void setResultHandler(std::function<void(const IntervalCount &)> handler);

    void start(IntervalCountRequest request);
    // Folds the catalogue's write-ahead log into the file on the worker
    // thread, so that the window's own commits need not (it is also done
    // after every count).
    void checkpoint();
    // Blocks until no count is pending; results are delivered by the event loop.
    void waitForIdle();

private:
    class Worker;
    void finished();

    QThread thread_;
    Worker *worker_;
    std::function<void(const IntervalCount &)> handler_;
    std::mutex mutex_;
    std::condition_variable idle_;
    int pending_ = 0;
};

} // namespace tavrin
