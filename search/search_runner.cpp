#include "search/search_runner.h"

#include "search/result_order.h"

#include <memory>

namespace tavrin::search {

class SearchRunner::Worker : public QObject {
public:
    std::string connectionString;
    std::atomic<std::uint64_t> latest{0};
    std::atomic<std::uint64_t> latestSort{0};
    std::unique_ptr<db::Connection> connection;
    std::unique_ptr<ResultRowReader> reader; // on connection

    db::Connection &open()
    {
        if (!connection)
            connection = std::make_unique<db::Connection>(connectionString);
        return *connection;
    }

    ResultRowReader &rowReader()
    {
        if (!reader)
            reader = std::make_unique<ResultRowReader>(open());
        return *reader;
    }

    void forgetConnection()
    {
        reader.reset();
        connection.reset();
    }
};

SearchRunner::SearchRunner(QObject *parent) : QObject(parent), worker_(new Worker)
{
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("search"));
    thread_.start();
}

SearchRunner::~SearchRunner()
{
    worker_->latest.store(UINT64_MAX); // a running search stops at its next collection
    thread_.quit();
    thread_.wait();
}

void SearchRunner::setConnectionString(std::string connectionString)
{
    QMetaObject::invokeMethod(
        worker_,
        [w = worker_, s = std::move(connectionString)] {
            w->forgetConnection();
            w->connectionString = s;
        },
        Qt::QueuedConnection);
}

void SearchRunner::setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

void SearchRunner::supersede(std::uint64_t generation)
{
    std::uint64_t current = worker_->latest.load();
    while (current < generation && !worker_->latest.compare_exchange_weak(current, generation)) {
    }
}

void SearchRunner::start(SearchRequest request)
{
    {
        std::lock_guard lock(mutex_);
        ++pending_;
        ++requests_;
    }
    supersede(request.generation);
    QMetaObject::invokeMethod(
        worker_,
        [this, w = worker_, request = std::move(request)] {
            const std::uint64_t generation = request.generation;
            const auto current = [w, generation] { return w->latest.load() <= generation; };
            try {
                runSearch(
                w->open(), request.condition, generation,
                [&](const std::string &table) {
                    if (!current())
                        return false;
                    QMetaObject::invokeMethod(
                        this,
                        [this, generation, table] {
                            if (handlers_.progress)
                                handlers_.progress(generation, table);
                        },
                        Qt::QueuedConnection);
                    return true;
                },
                [&](SearchBatch &&batch) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, b = std::move(batch)]() mutable {
                            if (handlers_.batch)
                                handlers_.batch(std::move(b));
                        },
                        Qt::QueuedConnection);
                });
            } catch (const std::exception &) {
                // A scope outside the fixed list: nothing is searched.
            }
            QMetaObject::invokeMethod(
                this,
                [this, generation] {
                    if (handlers_.finished)
                        handlers_.finished(generation);
                },
                Qt::QueuedConnection);
            finishedOne();
        },
        Qt::QueuedConnection);
}

void SearchRunner::sort(SortRequest request)
{
    {
        std::lock_guard lock(mutex_);
        ++pending_;
        ++requests_;
    }
    worker_->latestSort.store(request.token);
    QMetaObject::invokeMethod(
        worker_,
        [this, w = worker_, request = std::move(request)] {
            if (request.token >= w->latestSort.load()) {
                SortResult result{request.token, request.generation, {}};
                try {
                    result.order = sortedOrder(w->rowReader(), request.rows, request.column);
                } catch (const std::exception &) {
                    // The rows cannot be read now: the list keeps its order.
                }
                QMetaObject::invokeMethod(
                    this,
                    [this, r = std::move(result)]() mutable {
                        if (handlers_.sorted)
                            handlers_.sorted(std::move(r));
                    },
                    Qt::QueuedConnection);
            }
            finishedOne();
        },
        Qt::QueuedConnection);
}

void SearchRunner::checkpoint()
{
    QMetaObject::invokeMethod(
        worker_,
        [w = worker_] {
            try {
                w->open().checkpoint();
            } catch (const std::exception &) {
                // The next checkpoint or the window's own commits try again.
            }
        },
        Qt::QueuedConnection);
}

void SearchRunner::finishedOne()
{
    std::lock_guard lock(mutex_);
    if (--pending_ == 0)
        idle_.notify_all();
}

std::uint64_t SearchRunner::requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void SearchRunner::waitForIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_ == 0; });
}

} // namespace tavrin::search
