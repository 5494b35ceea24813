#include "selection/interval_counter.h"
#include "catalogue/table_names.h"

#include <atomic>
#include <optional>

namespace tavrin {

db::Statement yearCountStatement(const CategoryScope &scope)
{
    const Condition where = scopeCondition(scope);
    return db::Statement("select 出版日期范围 as year, count(*) as books from " + quoteTable(scope.table) + " " +
                             whereClause(where) + " group by 出版日期范围",
                         where.params);
}

IntervalCount countIntervals(db::Connection &catalogue, const IntervalCountRequest &request)
{
    IntervalCount result;
    result.generation = request.generation;
    result.scope = request.scope;
    result.counts.assign(request.intervals.size(), 0);

    db::Query query(catalogue);
    query.setStatement(yearCountStatement(request.scope));
    query.open();
    for (; !query.eof(); query.next()) {
        const long long books = query.integer("books");
        result.total += books;
        if (query.isNull("year"))
            continue; // a book without a year is in no interval
        const long long year = query.integer("year");
        for (std::size_t i = 0; i < request.intervals.size(); ++i)
            if (intervalContains(request.intervals[i], year))
                result.counts[i] += books;
    }

    query.setStatement(db::Statement("select 分类名称 from 分类表 where 分类号 = ?", {request.scope.classNo}));
    query.open();
    if (query.recordCount() > 0)
        result.categoryName = query.text("分类名称");
    return result;
}

class IntervalCounter::Worker : public QObject {
public:
    Worker(CountFunction count, std::shared_ptr<std::atomic<std::uint64_t>> latest)
        : count_(std::move(count)), latest_(std::move(latest))
    {
    }

    db::ConnectionSettings settings;
    std::unique_ptr<db::Connection> connection;

    std::optional<IntervalCount> run(const IntervalCountRequest &request)
    {
        if (request.generation < latest_->load())
            return std::nullopt; // a newer fill has started meanwhile
        try {
            std::optional<IntervalCount> result = count_(open(), request);
            checkpoint();
            return result;
        } catch (const std::exception &) {
            // A count that fails leaves the window as it was.
            return std::nullopt;
        }
    }

    void checkpoint()
    {
        try {
            open().checkpoint();
        } catch (const std::exception &) {
            // The next commit or checkpoint tries again.
        }
    }

    db::Connection &open()
    {
        if (!connection)
            connection = std::make_unique<db::Connection>(settings);
        return *connection;
    }

private:
    CountFunction count_;
    std::shared_ptr<std::atomic<std::uint64_t>> latest_;
};

IntervalCounter::IntervalCounter(QObject *parent, CountFunction count)
    : QObject(parent), latest_(std::make_shared<std::atomic<std::uint64_t>>(0))
{
    worker_ = new Worker(std::move(count), latest_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("interval count"));
    thread_.start();
}

IntervalCounter::~IntervalCounter()
{
    invalidate();
    thread_.quit();
    thread_.wait();
}

void IntervalCounter::setConnectionSettings(db::ConnectionSettings settings)
{
    QMetaObject::invokeMethod(
        worker_,
        [w = worker_, s = std::move(settings)] {
            w->connection.reset();
            w->settings = s;
        },
        Qt::QueuedConnection);
}

void IntervalCounter::setResultHandler(std::function<void(const IntervalCount &)> handler)
{
    handler_ = std::move(handler);
}

void IntervalCounter::invalidate()
{
    latest_->store(++generation_);
}

std::uint64_t IntervalCounter::start(CategoryScope scope, std::vector<IntervalItem> intervals)
{
    invalidate();
    IntervalCountRequest request{generation_, std::move(scope), std::move(intervals)};
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    QMetaObject::invokeMethod(
        worker_,
        [this, w = worker_, request = std::move(request)] {
            std::optional<IntervalCount> result = w->run(request);
            if (result) {
                QMetaObject::invokeMethod(
                    this,
                    [this, r = std::move(*result)] {
                        // Only the latest count may reach the window.
                        if (r.generation == generation_ && handler_)
                            handler_(r);
                    },
                    Qt::QueuedConnection);
            }
            finished();
        },
        Qt::QueuedConnection);
    return generation_;
}

void IntervalCounter::checkpoint()
{
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->checkpoint(); }, Qt::QueuedConnection);
}

void IntervalCounter::closeConnection()
{
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->connection.reset(); }, Qt::BlockingQueuedConnection);
}

void IntervalCounter::finished()
{
    std::lock_guard lock(mutex_);
    if (--pending_ == 0)
        idle_.notify_all();
}

void IntervalCounter::waitForIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_ == 0; });
}

} // namespace tavrin
