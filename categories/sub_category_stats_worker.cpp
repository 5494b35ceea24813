#include "categories/sub_category_stats_worker.h"

#include <memory>

namespace tavrin {

class SubCategoryStatsWorker::Runner : public QObject {
public:
    explicit Runner(Logs l) : logs(std::move(l)) {}

    Logs logs;
    db::ConnectionSettings settings;
    std::unique_ptr<db::Connection> connection;
    std::atomic<std::uint64_t> latest{0};

    std::optional<StatsResult> run(std::uint64_t generation, const StatsRequest &request)
    {
        if (generation < latest.load())
            return std::nullopt; // a newer request came meanwhile
        // The connection stays open between counts; the count opens it
        // (and logs a failure to) itself.
        if (!connection)
            connection = std::make_unique<db::Connection>(settings);
        return SearchChild(*connection, request, logs);
    }
};

SubCategoryStatsWorker::SubCategoryStatsWorker(Logs logs, QObject *parent)
    : QObject(parent), runner_(new Runner(std::move(logs)))
{
    runner_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, runner_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("sub-category statistics"));
    thread_.start();
}

SubCategoryStatsWorker::~SubCategoryStatsWorker()
{
    thread_.quit();
    thread_.wait();
}

void SubCategoryStatsWorker::setConnectionSettings(db::ConnectionSettings settings)
{
    QMetaObject::invokeMethod(
        runner_,
        [r = runner_, s = std::move(settings)] {
            r->connection.reset();
            r->settings = s;
        },
        Qt::QueuedConnection);
}

void SubCategoryStatsWorker::setResultHandler(std::function<void(std::uint64_t, const StatsResult &)> handler)
{
    handler_ = std::move(handler);
}

std::uint64_t SubCategoryStatsWorker::start(StatsRequest request)
{
    const std::uint64_t generation = ++generation_;
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    runner_->latest.store(generation);
    QMetaObject::invokeMethod(
        runner_,
        [this, r = runner_, generation, request = std::move(request)] {
            std::optional<StatsResult> result = r->run(generation, request);
            if (result) {
                QMetaObject::invokeMethod(
                    this,
                    [this, generation, res = std::move(*result)] {
                        if (handler_)
                            handler_(generation, res);
                    },
                    Qt::QueuedConnection);
            }
            finished();
        },
        Qt::QueuedConnection);
    return generation;
}

void SubCategoryStatsWorker::finished()
{
    std::lock_guard lock(mutex_);
    if (--pending_ == 0)
        idle_.notify_all();
}

void SubCategoryStatsWorker::waitForIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_ == 0; });
}

} // namespace tavrin
