#include "merge/merge_worker.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tavrin::merge {

// What the two threads share.
struct MergeWorker::Shared {
    std::atomic<bool> cancel{false};

    std::mutex mutex;
    std::condition_variable idle;
    bool busy = false;
    // The latest progress and whether a call to deliver it is on its way.
    std::size_t index = 0;
    std::size_t count = 0;
    bool progressPosted = false;
};

class MergeWorker::Observer : public MergeObserver {
public:
    Observer(MergeWorker *worker, std::shared_ptr<Shared> shared, std::uint64_t generation)
        : worker_(worker), shared_(std::move(shared)), generation_(generation)
    {
    }

    void phaseChanged(MergePhase phase) override
    {
        QMetaObject::invokeMethod(
            worker_,
            [w = worker_, g = generation_, phase] {
                if (g == w->generation_ && w->handlers_.phase)
                    w->handlers_.phase(phase);
            },
            Qt::QueuedConnection);
    }

    void progress(std::size_t index, std::size_t count) override
    {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->index = index;
            shared_->count = count;
            if (shared_->progressPosted)
                return; // the call on its way delivers the latest values
            shared_->progressPosted = true;
        }
        QMetaObject::invokeMethod(
            worker_, [w = worker_, g = generation_] { w->deliverProgress(g); }, Qt::QueuedConnection);
    }

    bool cancelRequested() const override { return shared_->cancel.load(); }

private:
    MergeWorker *worker_;
    std::shared_ptr<Shared> shared_;
    std::uint64_t generation_;
};

MergeWorker::MergeWorker(QObject *parent)
    : QObject(parent), context_(new QObject), shared_(std::make_shared<Shared>())
{
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("merge"));
    thread_.start();
}

MergeWorker::~MergeWorker()
{
    shared_->cancel = true;
    thread_.quit();
    thread_.wait();
}

void MergeWorker::setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

bool MergeWorker::start(MergeRequest request)
{
    if (running_)
        return false;
    running_ = true;
    const std::uint64_t generation = ++generation_;
    shared_->cancel = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->busy = true;
    }
    QMetaObject::invokeMethod(
        context_,
        [this, shared = shared_, generation, request = std::move(request)] {
            Observer observer(this, shared, generation);
            MergeOutcome outcome = runMerge(request, observer);
            QMetaObject::invokeMethod(
                this, [this, generation, outcome = std::move(outcome)] { deliverFinished(generation, outcome); },
                Qt::QueuedConnection);
            {
                std::lock_guard lock(shared->mutex);
                shared->busy = false;
            }
            shared->idle.notify_all();
        },
        Qt::QueuedConnection);
    return true;
}

void MergeWorker::cancel()
{
    if (running_)
        shared_->cancel = true;
}

void MergeWorker::waitForIdle()
{
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [this] { return !shared_->busy; });
}

void MergeWorker::deliverProgress(std::uint64_t generation)
{
    std::size_t index;
    std::size_t count;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->progressPosted = false;
        index = shared_->index;
        count = shared_->count;
    }
    if (generation == generation_ && running_ && handlers_.progress)
        handlers_.progress(index, count);
}

void MergeWorker::deliverFinished(std::uint64_t generation, const MergeOutcome &outcome)
{
    if (generation != generation_)
        return;
    running_ = false;
    if (handlers_.finished)
        handlers_.finished(outcome);
}

} // namespace tavrin::merge
