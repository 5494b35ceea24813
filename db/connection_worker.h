#pragma once
// A thread that owns a database connection and runs requests in turn.
//
// The owner (a QObject on the window's thread, say) posts requests; each runs
// on the worker thread with a Context: the worker's connection, opened there
// from the settings on first use and kept open between requests, the
// request's generation, and the means to hand results to the owner's thread
// with queued calls.
//
//  - Every post() takes a new generation; so does invalidate(). In Latest
//    mode a request that a newer generation superseded before its turn is
//    skipped; in Every mode every request runs (imports, merges). A running
//    request may look at superseded() and stop early.
//  - deliverIfLatest() hands a call to the owner's thread and drops it there
//    when its generation is no longer the latest, so that a stale result never
//    lands; deliver() always hands it over (progress, "finished" notices whose
//    handlers judge the generation themselves).
//  - perform() runs in turn like a request but neither supersedes nor is
//    skipped (checkpoints, a change of the worker's state).
//  - waitForIdle() blocks until nothing posted is pending; results are still
//    delivered by the owner's event loop.
//  - Destroying the worker (or stop()) makes every request stale, lets a
//    running one end (it sees superseded() and stopping()), drops the queued
//    ones and closes the connection. Calls already handed to the owner's thread
//    are dropped with the owner. An owner whose requests use its own members
//    calls stop() first thing in its destructor.

#include "db/connection.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tavrin::db {

class ConnectionWorker {
    struct State;

public:
    enum class Mode {
        Latest, // a request superseded before its turn is skipped
        Every,  // every request runs, in order
    };

    // What a request runs with, on the worker thread.
    class Context {
    public:
        // The worker's connection, opened from the settings on first use.
        Connection &connection();
        // Whether connection() has made the connection (since it last closed).
        bool hasConnection() const;
        // Closes the connection; the next connection() opens it again.
        void closeConnection();
        const ConnectionSettings &settings() const;
        std::uint64_t generation() const { return generation_; }
        // A newer request was posted, invalidate() was called or the worker
        // is being destroyed.
        bool superseded() const;
        // The worker is being destroyed.
        bool stopping() const;
        // Hands call to the owner's thread.
        void deliver(std::function<void()> call) const;
        // Hands call to the owner's thread, where it runs only while this
        // request's generation is still the latest.
        void deliverIfLatest(std::function<void()> call) const;

    private:
        friend class ConnectionWorker;
        Context(std::shared_ptr<State> state, std::uint64_t generation)
            : state_(std::move(state)), generation_(generation)
        {
        }
        std::shared_ptr<State> state_;
        std::uint64_t generation_;
    };
    using Work = std::function<void(Context &)>;

    // Deliveries go to owner's thread (owner must outlive the worker's
    // requests: it stops the worker in its destructor).
    ConnectionWorker(QObject *owner, const QString &threadName, Mode mode = Mode::Latest);
    ~ConnectionWorker();
    ConnectionWorker(const ConnectionWorker &) = delete;
    ConnectionWorker &operator=(const ConnectionWorker &) = delete;

    // Called on the worker thread right after the connection opens, and right
    // before it closes (to let go of what was made on it). Set before the
    // first request.
    void setConnectionHooks(std::function<void(Connection &)> opened, std::function<void()> closing);
    // In turn: the worker closes its connection; the next request opens one
    // from these settings.
    void setConnectionSettings(ConnectionSettings settings);

    // Runs work on the worker thread under a new generation; returns it.
    std::uint64_t post(Work work);
    // Runs work in turn under the current generation; never skipped.
    void perform(Work work);
    // As perform, for upkeep that nobody waits for (a checkpoint):
    // waitForIdle() does not wait for it and requests() does not count it.
    void performInBackground(Work work);
    // Makes every request posted so far stale; returns the new generation.
    std::uint64_t invalidate();
    std::uint64_t generation() const;

    // The worker closes its connection (the next request opens it again).
    // Blocks until done.
    void closeConnection();
    // Blocks until no request is pending.
    void waitForIdle();
    // How many requests were posted or performed so far.
    std::uint64_t requests() const;

    // Makes every request stale, waits for a running one to end, drops the
    // rest and ends the thread. Called again, does nothing.
    void stop();

private:
    void enqueue(std::uint64_t generation, bool skippable, bool counted, bool awaited, Work work);

    std::shared_ptr<State> state_;
    QThread thread_;
    QObject *context_; // lives on the worker thread; requests run in its queue
};

} // namespace tavrin::db
