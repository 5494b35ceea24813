#include "db/connection_worker.h"

#include <utility>

namespace tavrin::db {

struct ConnectionWorker::State {
    QObject *owner = nullptr;
    Mode mode = Mode::Latest;
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> stopping{false};

    // Used on the worker thread only (and after it has ended).
    ConnectionSettings settings;
    std::unique_ptr<Connection> connection;
    std::function<void(Connection &)> opened;
    std::function<void()> closing;

    std::mutex mutex;
    std::condition_variable idle;
    int pending = 0;
    std::uint64_t requests = 0;

    void dropConnection()
    {
        if (!connection)
            return;
        if (closing)
            closing();
        connection.reset();
    }

    void finishedOne()
    {
        std::lock_guard lock(mutex);
        if (pending > 0 && --pending == 0)
            idle.notify_all();
    }
};

// ---------------------------------------------------------------- context

Connection &ConnectionWorker::Context::connection()
{
    State &s = *state_;
    if (!s.connection) {
        s.connection = std::make_unique<Connection>(s.settings);
        if (s.opened)
            s.opened(*s.connection);
    }
    return *s.connection;
}

bool ConnectionWorker::Context::hasConnection() const { return state_->connection != nullptr; }

void ConnectionWorker::Context::closeConnection() { state_->dropConnection(); }

const ConnectionSettings &ConnectionWorker::Context::settings() const { return state_->settings; }

bool ConnectionWorker::Context::superseded() const { return generation_ < state_->generation.load(); }

bool ConnectionWorker::Context::stopping() const { return state_->stopping.load(); }

void ConnectionWorker::Context::deliver(std::function<void()> call) const
{
    QMetaObject::invokeMethod(state_->owner, std::move(call), Qt::QueuedConnection);
}

void ConnectionWorker::Context::deliverIfLatest(std::function<void()> call) const
{
    QMetaObject::invokeMethod(
        state_->owner,
        [s = state_, g = generation_, call = std::move(call)] {
            if (g == s->generation.load())
                call();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- worker

ConnectionWorker::ConnectionWorker(QObject *owner, const QString &threadName, Mode mode)
    : state_(std::make_shared<State>()), context_(new QObject)
{
    state_->owner = owner;
    state_->mode = mode;
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.setObjectName(threadName);
    thread_.start();
}

ConnectionWorker::~ConnectionWorker() { stop(); }

void ConnectionWorker::stop()
{
    if (state_->stopping.exchange(true))
        return;
    state_->generation.fetch_add(1);
    thread_.quit();
    thread_.wait();
    // The thread has ended: nothing else uses the connection now.
    state_->dropConnection();
    std::lock_guard lock(state_->mutex);
    state_->pending = 0;
    state_->idle.notify_all();
}

void ConnectionWorker::setConnectionHooks(std::function<void(Connection &)> opened, std::function<void()> closing)
{
    perform([opened = std::move(opened), closing = std::move(closing)](Context &c) {
        c.state_->opened = opened;
        c.state_->closing = closing;
    });
}

void ConnectionWorker::setConnectionSettings(ConnectionSettings settings)
{
    enqueue(generation(), false, false, true, [settings = std::move(settings)](Context &c) {
        c.closeConnection();
        c.state_->settings = settings;
    });
}

std::uint64_t ConnectionWorker::post(Work work)
{
    const std::uint64_t generation = invalidate();
    enqueue(generation, true, true, true, std::move(work));
    return generation;
}

void ConnectionWorker::perform(Work work) { enqueue(generation(), false, true, true, std::move(work)); }

void ConnectionWorker::performInBackground(Work work) { enqueue(generation(), false, false, false, std::move(work)); }

std::uint64_t ConnectionWorker::invalidate() { return state_->generation.fetch_add(1) + 1; }

std::uint64_t ConnectionWorker::generation() const { return state_->generation.load(); }

void ConnectionWorker::enqueue(std::uint64_t generation, bool skippable, bool counted, bool awaited, Work work)
{
    if (state_->stopping.load())
        return;
    {
        std::lock_guard lock(state_->mutex);
        if (awaited)
            ++state_->pending;
        if (counted)
            ++state_->requests;
    }
    QMetaObject::invokeMethod(
        context_,
        [s = state_, generation, skippable, awaited, work = std::move(work)] {
            // Counted as done also when the request ends by an exception.
            struct Done {
                State &s;
                bool awaited;
                ~Done()
                {
                    if (awaited)
                        s.finishedOne();
                }
            } done{*s, awaited};
            if (s->stopping.load())
                return; // the worker is being destroyed
            if (skippable && s->mode == Mode::Latest && generation < s->generation.load())
                return; // a newer request came meanwhile
            Context context(s, generation);
            work(context);
        },
        Qt::QueuedConnection);
}

void ConnectionWorker::closeConnection()
{
    if (state_->stopping.load()) {
        return; // stop() has closed it
    }
    QMetaObject::invokeMethod(
        context_, [s = state_] { s->dropConnection(); }, Qt::BlockingQueuedConnection);
}

void ConnectionWorker::waitForIdle()
{
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->pending == 0; });
}

std::uint64_t ConnectionWorker::requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

} // namespace tavrin::db
