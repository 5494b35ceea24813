#include "selection/interval_counter.h"

#include <atomic>

namespace tavrin {

db::Statement yearCountStatement(const CategoryScope &scope)
{
    const Condition where = scopeCondition(scope);
    return db::Statement("select 出版日期范围 as year, count(*) as books from " + db::quoteTable(scope.table) + " " +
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
    std::string connectionString;
    std::atomic<std::uint64_t> latest{0};
    std::unique_ptr<db::Connection> connection;

    std::optional<IntervalCount> run(const IntervalCountRequest &request)
    {
        if (request.generation < latest.load())
            return std::nullopt; // a newer fill has started meanwhile
        try {
            std::optional<IntervalCount> result = countIntervals(open(), request);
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
            connection = std::make_unique<db::Connection>(connectionString);
        return *connection;
    }
};

IntervalCounter::IntervalCounter(QObject *parent) : QObject(parent), worker_(new Worker)
{
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("interval count"));
    thread_.start();
}

IntervalCounter::~IntervalCounter()
{
    thread_.quit();
    thread_.wait();
}

void IntervalCounter::setConnectionString(std::string connectionString)
{
    QMetaObject::invokeMethod(
        worker_,
        [w = worker_, s = std::move(connectionString)] {
            w->connection.reset();
            w->connectionString = s;
        },
        Qt::QueuedConnection);
}

void IntervalCounter::setResultHandler(std::function<void(const IntervalCount &)> handler)
{
    handler_ = std::move(handler);
}

void IntervalCounter::start(IntervalCountRequest request)
{
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    worker_->latest.store(request.generation);
    QMetaObject::invokeMethod(
        worker_,
        [this, w = worker_, request = std::move(request)] {
            std::optional<IntervalCount> result = w->run(request);
            if (result) {
                QMetaObject::invokeMethod(
                    this,
                    [this, r = std::move(*result)] {
                        if (handler_)
                            handler_(r);
                    },
                    Qt::QueuedConnection);
            }
            finished();
        },
        Qt::QueuedConnection);
}

void IntervalCounter::checkpoint()
{
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->checkpoint(); }, Qt::QueuedConnection);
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
