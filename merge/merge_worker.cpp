#include "merge/merge_worker.h"

#include <atomic>
#include <mutex>

namespace tavrin::merge {

// What the two threads share.
struct MergeWorker::Shared {
    std::atomic<bool> cancel{false};

    std::mutex mutex;
    // The latest progress and whether a call to deliver it is on its way.
    std::size_t index = 0;
    std::size_t count = 0;
    bool progressPosted = false;
};

class MergeWorker::Observer : public MergeObserver {
public:
    Observer(MergeWorker *worker, std::shared_ptr<Shared> shared, const db::ConnectionWorker::Context &context)
        : worker_(worker), shared_(std::move(shared)), context_(context)
    {
    }

    void phaseChanged(MergePhase phase) override
    {
        context_.deliverIfLatest([w = worker_, phase] {
            if (w->handlers_.phase)
                w->handlers_.phase(phase);
        });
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
        // Always delivered, so that the next report posts a call again.
        context_.deliver([w = worker_, g = context_.generation()] { w->deliverProgress(g); });
    }

    bool cancelRequested() const override { return shared_->cancel.load(); }

private:
    MergeWorker *worker_;
    std::shared_ptr<Shared> shared_;
    const db::ConnectionWorker::Context &context_;
};

MergeWorker::MergeWorker(QObject *parent)
    : QObject(parent), shared_(std::make_shared<Shared>()),
      worker_(this, QStringLiteral("merge"), db::ConnectionWorker::Mode::Every)
{
}

MergeWorker::~MergeWorker()
{
    shared_->cancel = true;
    worker_.stop();
}

void MergeWorker::setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

bool MergeWorker::start(MergeRequest request)
{
    if (running_)
        return false;
    running_ = true;
    shared_->cancel = false;
    worker_.post([this, shared = shared_, request = std::move(request)](db::ConnectionWorker::Context &c) {
        Observer observer(this, shared, c);
        MergeOutcome outcome = runMerge(request, observer);
        c.deliver([this, generation = c.generation(), outcome = std::move(outcome)] {
            deliverFinished(generation, outcome);
        });
    });
    return true;
}

void MergeWorker::cancel()
{
    if (running_)
        shared_->cancel = true;
}

void MergeWorker::waitForIdle() { worker_.waitForIdle(); }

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
    if (generation == worker_.generation() && running_ && handlers_.progress)
        handlers_.progress(index, count);
}

void MergeWorker::deliverFinished(std::uint64_t generation, const MergeOutcome &outcome)
{
    if (generation != worker_.generation())
        return;
    running_ = false;
    if (handlers_.finished)
        handlers_.finished(outcome);
}

} // namespace tavrin::merge
