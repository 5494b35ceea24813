#include "search/search_runner.h"

#include "catalogue/collections.h"
#include "textindex/text_index.h"
#include "search/result_order.h"

#include <memory>

namespace tavrin::search {

namespace {

// As the window's own connection: folding the log is a backstop only.
constexpr int kWriterAutoCheckpointPages = 20000;

} // namespace

class SearchRunner::Worker : public QObject {
public:
    db::ConnectionSettings settings;
    std::atomic<std::uint64_t> latest{0};
    std::atomic<std::uint64_t> latestSort{0};
    std::unique_ptr<db::Connection> connection;
    std::unique_ptr<ResultRowReader> reader; // on connection
    // Searches go through the text index (the runner was told it is ready).
    bool wantIndex = false;
    // The change marks under which the index describes the catalogue; the
    // index is in use only with them.
    std::optional<textindex::ChangeMarks> marks;

    db::Connection &open()
    {
        if (!connection)
            connection = std::make_unique<db::Connection>(settings);
        return *connection;
    }

    // Attaches or detaches the index as wanted; false when it is not in use.
    bool settleIndex()
    {
        try {
            db::Connection &c = open();
            if (wantIndex && textindex::attachIndex(c)) {
                if (!marks) {
                    // Not told under which marks the index holds: found out
                    // here, the check and the marks in one snapshot.
                    if (textindex::checkIndex(c, &marks) != textindex::IndexState::Ready)
                        marks.reset();
                }
                if (marks)
                    return true;
            }
            marks.reset();
            textindex::detachIndex(c);
            return false;
        } catch (const std::exception &) {
            // No usable index (or no catalogue): searches scan.
            marks.reset();
            try {
                if (connection)
                    textindex::detachIndex(*connection);
            } catch (const std::exception &) {
                // Searches detach it before they run.
            }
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

// The bulk selections' worker: its connection writes, and never has the index.
class SearchRunner::Writer : public QObject {
public:
    db::ConnectionSettings settings;
    std::unique_ptr<db::Connection> connection;

    db::Connection &open()
    {
        if (!connection) {
            connection = std::make_unique<db::Connection>(settings);
            // Its commits leave folding the write-ahead log to checkpoint(),
            // which the window asks for once a bulk selection has ended.
            connection->setAutoCheckpoint(kWriterAutoCheckpointPages);
        }
        return *connection;
    }
};

SearchRunner::SearchRunner(QObject *parent) : QObject(parent), worker_(new Worker), writer_(new Writer)
{
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("search"));
    thread_.start();
    writer_->moveToThread(&writerThread_);
    connect(&writerThread_, &QThread::finished, writer_, &QObject::deleteLater);
    writerThread_.setObjectName(QStringLiteral("search writes"));
    writerThread_.start();
}

SearchRunner::~SearchRunner()
{
    worker_->latest.store(UINT64_MAX); // a running search stops at its next collection
    thread_.quit();
    // A bulk selection under way is written to its end first.
    writerThread_.quit();
    thread_.wait();
    writerThread_.wait();
}

void SearchRunner::setConnectionSettings(db::ConnectionSettings settings)
{
    QMetaObject::invokeMethod(
        worker_,
        [this, w = worker_, s = settings] {
            w->forgetConnection();
            w->settings = s;
            // Another catalogue: its index is not known to be ready.
            w->wantIndex = false;
            w->marks.reset();
            indexInUse_.store(false);
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        writer_,
        [w = writer_, s = std::move(settings)] {
            w->connection.reset();
            w->settings = s;
        },
        Qt::QueuedConnection);
}

void SearchRunner::setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

void SearchRunner::setBulkHandlers(BulkHandlers handlers) { bulkHandlers_ = std::move(handlers); }

void SearchRunner::supersede(std::uint64_t generation)
{
    std::uint64_t current = worker_->latest.load();
    while (current < generation && !worker_->latest.compare_exchange_weak(current, generation)) {
    }
}

void SearchRunner::useIndex(bool use) { setIndexOnWorker(use, std::nullopt); }

void SearchRunner::useIndex(const textindex::ChangeMarks &marks) { setIndexOnWorker(true, marks); }

void SearchRunner::setIndexOnWorker(bool use, std::optional<textindex::ChangeMarks> marks)
{
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    QMetaObject::invokeMethod(
        worker_,
        [this, use, marks = std::move(marks)] {
            worker_->wantIndex = use;
            worker_->marks = marks;
            indexInUse_.store(worker_->settleIndex());
            finishedOne();
        },
        Qt::QueuedConnection);
}

void SearchRunner::requested()
{
    std::lock_guard lock(mutex_);
    ++pending_;
    ++requests_;
}

void SearchRunner::afterRequests(std::function<void()> call)
{
    requested();
    QMetaObject::invokeMethod(
        worker_,
        [this, call = std::move(call)] {
            deliver(call);
            finishedOne();
        },
        Qt::QueuedConnection);
}

void SearchRunner::writeAll(BulkRequest request)
{
    requested();
    QMetaObject::invokeMethod(
        writer_, [this, request = std::move(request)] { writeOnWorker(request); }, Qt::QueuedConnection);
}

void SearchRunner::writeOnWorker(const BulkRequest &request)
{
    const std::uint64_t generation = request.generation;
    for (std::size_t i = 0; i < request.collections.size(); ++i) {
        BulkStep step;
        const auto table = collectionTable(request.collections[i].collection);
        deliver([this, generation, t = std::string(table.value_or(""))] {
            if (bulkHandlers_.writing)
                bulkHandlers_.writing(generation, t);
        });
        try {
            step = writeBulkCollection(writer_->open(), request, i);
        } catch (const std::exception &) {
            // No connection: the collection was not written.
            step = {generation, request.select, std::string(table.value_or("")), request.collections[i].begin,
                    request.collections[i].end, 0, false, {}};
        }
        deliver([this, s = std::make_shared<BulkStep>(std::move(step))] {
            if (bulkHandlers_.written)
                bulkHandlers_.written(std::move(*s));
        });
    }
    deliver([this, generation] {
        if (bulkHandlers_.finished)
            bulkHandlers_.finished(generation);
    });
    finishedOne();
}

void SearchRunner::deliver(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void SearchRunner::start(SearchRequest request)
{
    requested();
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
        db::Connection &catalogue = worker_->open();
        const std::optional<textindex::ChangeMarks> &marks = worker_->marks;
        // Without its marks an attached index is not to be trusted.
        if (!marks && textindex::hasIndex(catalogue))
            textindex::detachIndex(catalogue);
        runSearch(catalogue, request.condition, generation, keepGoing, onBatch, marks ? &*marks : nullptr);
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
    requested();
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
