#include "search/search_runner.h"

#include "catalogue/text_index.h"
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
    // Searches go through the text index (the runner was told it is ready).
    bool wantIndex = false;

    db::Connection &open()
    {
        if (!connection)
            connection = std::make_unique<db::Connection>(connectionString);
        return *connection;
    }

    // Attaches or detaches the index as wanted; false when it is not in use.
    bool settleIndex()
    {
        try {
            db::Connection &c = open();
            if (!wantIndex) {
                textindex::detachIndex(c);
                return false;
            }
            return textindex::attachIndex(c);
        } catch (const std::exception &) {
            // No usable index (or no catalogue): searches scan.
            return false;
        }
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
        [this, w = worker_, s = std::move(connectionString)] {
            w->forgetConnection();
            w->connectionString = s;
            // Another catalogue: its index is not known to be ready.
            w->wantIndex = false;
            indexInUse_.store(false);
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

void SearchRunner::useIndex(bool use)
{
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    QMetaObject::invokeMethod(
        worker_,
        [this, use] {
            worker_->wantIndex = use;
            indexInUse_.store(worker_->settleIndex());
            finishedOne();
        },
        Qt::QueuedConnection);
}

void SearchRunner::deliver(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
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
        worker_, [this, request = std::move(request)] { runOnWorker(request); }, Qt::QueuedConnection);
}

void SearchRunner::runOnWorker(const SearchRequest &request)
{
    const std::uint64_t generation = request.generation;
    const auto keepGoing = [this, generation](const std::string &table) {
        if (worker_->latest.load() > generation)
            return false; // a newer search has started
        deliver([this, generation, table] {
            if (handlers_.progress)
                handlers_.progress(generation, table);
        });
        return true;
    };
    const auto onBatch = [this](SearchBatch &&batch) {
        deliver([this, b = std::make_shared<SearchBatch>(std::move(batch))] {
            if (handlers_.batch)
                handlers_.batch(std::move(*b));
        });
    };
    try {
        runSearch(worker_->open(), request.condition, generation, keepGoing, onBatch);
    } catch (const std::exception &) {
        // A scope outside the fixed list: nothing is searched.
    }
    deliver([this, generation] {
        if (handlers_.finished)
            handlers_.finished(generation);
    });
    finishedOne();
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
        worker_, [this, request = std::move(request)] { sortOnWorker(request); }, Qt::QueuedConnection);
}

void SearchRunner::sortOnWorker(const SortRequest &request)
{
    if (request.token >= worker_->latestSort.load()) {
        auto result = std::make_shared<SortResult>(SortResult{request.token, request.generation, {}});
        // A newer sort or search makes this one pointless: it stops.
        const std::uint64_t searches = worker_->latest.load();
        const auto keepGoing = [this, &request, searches] {
            return worker_->latestSort.load() <= request.token && worker_->latest.load() <= searches;
        };
        try {
            result->order = sortedOrder(worker_->rowReader(), request.rows, request.column, keepGoing);
        } catch (const std::exception &) {
            // The rows cannot be read now: the list keeps its order.
        }
        deliver([this, result] {
            if (handlers_.sorted)
                handlers_.sorted(std::move(*result));
        });
    }
    finishedOne();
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
