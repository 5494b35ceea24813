#include "search/index_keeper.h"

#include <QTimer>

#include <memory>

namespace tavrin::search {

std::string indexBuildingText(int percent) { return "正在建立检索索引… " + std::to_string(percent) + "%"; }

class IndexKeeper::Worker : public QObject {
public:
    db::ConnectionSettings settings;
};

IndexKeeper::IndexKeeper(QObject *parent) : QObject(parent), worker_(new Worker)
{
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("text index"));
    thread_.start();
}

IndexKeeper::~IndexKeeper()
{
    cancel_.store(true); // a running build stops within a thousand books
    thread_.quit();
    thread_.wait();
}

void IndexKeeper::setConnectionSettings(db::ConnectionSettings settings)
{
    QMetaObject::invokeMethod(
        worker_, [w = worker_, s = std::move(settings)] { w->settings = s; }, Qt::QueuedConnection);
}

void IndexKeeper::setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

void IndexKeeper::setWorkerProgressHook(std::function<void(std::int64_t, std::int64_t)> hook)
{
    // Read by the worker only while it builds; set before any request.
    workerHook_ = std::move(hook);
}

void IndexKeeper::keep(std::uint64_t epoch)
{
    {
        std::lock_guard lock(mutex_);
        ++pending_;
        ++requests_;
    }
    QMetaObject::invokeMethod(worker_, [this, epoch] { keepOnWorker(epoch); }, Qt::QueuedConnection);
}

void IndexKeeper::keepOnWorker(std::uint64_t epoch)
{
    IndexReport report;
    if (cancel_.load()) {
        report.outcome = IndexOutcome::Cancelled;
    } else {
        int shown = -1;
        textindex::BuildControl control;
        control.cancel = &cancel_;
        control.progress = [this, &shown](std::int64_t done, std::int64_t total) {
            if (workerHook_)
                workerHook_(done, total);
            const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
            if (percent == shown)
                return;
            shown = percent;
            deliver([this, percent] {
                if (handlers_.building)
                    handlers_.building(percent);
            });
        };
        try {
            // A connection for this request alone: the keeper holds nothing
            // open between requests.
            db::Connection catalogue(worker_->settings);
            report = makeIndexReady(catalogue, control);
        } catch (const std::exception &e) {
            report.outcome = IndexOutcome::Failed;
            report.error = e.what();
        }
    }
    deliver([this, epoch, report] {
        if (report.outcome == IndexOutcome::InUse)
            QTimer::singleShot(retryInterval_, this, [this, epoch] { keep(epoch); });
        if (handlers_.settled)
            handlers_.settled(epoch, report);
    });
    finishedOne();
}

void IndexKeeper::deliver(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void IndexKeeper::finishedOne()
{
    std::lock_guard lock(mutex_);
    if (--pending_ == 0)
        idle_.notify_all();
}

std::uint64_t IndexKeeper::requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void IndexKeeper::waitForIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_ == 0; });
}

} // namespace tavrin::search
