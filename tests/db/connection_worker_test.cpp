// The worker thread that owns a connection and runs the latest request.
#include "db/connection_worker.h"
#include "db/query.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

using namespace tavrin;
using namespace tavrin::db;

namespace {

// A door a request waits at until the test opens it.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// What the requests did, written on the worker thread and read after it is idle.
struct Record {
    std::mutex mutex;
    std::vector<int> ran;
    void add(int n)
    {
        std::lock_guard lock(mutex);
        ran.push_back(n);
    }
};

void deliverPosted(QObject &owner) { QCoreApplication::sendPostedEvents(&owner); }

struct ModeCase {
    ConnectionWorker::Mode mode;
    std::vector<int> ran;       // which of requests 1..4 ran
    std::vector<int> delivered; // whose results reached the owner
};

class ConnectionWorkerModes : public ::testing::TestWithParam<ModeCase> {};

} // namespace

// Request 1 holds the worker while 2, 3 and 4 are posted: in Latest mode the
// two superseded before their turn are skipped, in Every mode all run; in
// both, only the latest request's result reaches the owner.
TEST_P(ConnectionWorkerModes, LatestResultWinsAndSupersededRequestsAreSkippedOrRun)
{
    QObject owner;
    Gate started;
    Gate gate;
    Record record;
    std::vector<int> delivered;
    {
        ConnectionWorker worker(&owner, "test", GetParam().mode);
        for (int n = 1; n <= 4; ++n) {
            worker.post([&, n](ConnectionWorker::Context &c) {
                if (n == 1) {
                    started.open();
                    gate.wait();
                }
                record.add(n);
                c.deliverIfLatest([&delivered, n] { delivered.push_back(n); });
            });
            if (n == 1)
                started.wait();
        }
        gate.open();
        worker.waitForIdle();
        deliverPosted(owner);
    }
    EXPECT_EQ(record.ran, GetParam().ran);
    EXPECT_EQ(delivered, GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(Modes, ConnectionWorkerModes,
                         ::testing::Values(ModeCase{ConnectionWorker::Mode::Latest, {1, 4}, {4}},
                                           ModeCase{ConnectionWorker::Mode::Every, {1, 2, 3, 4}, {4}}),
                         [](const ::testing::TestParamInfo<ModeCase> &info) {
                             return info.param.mode == ConnectionWorker::Mode::Latest ? "Latest" : "Every";
                         });

// A result already handed over is dropped on the owner's thread once the
// request has gone stale (invalidate), while plain deliveries still arrive.
TEST(ConnectionWorker, StaleResultIsDroppedOnDelivery)
{
    QObject owner;
    ConnectionWorker worker(&owner, "test");
    std::vector<std::string> arrived;
    const std::uint64_t generation = worker.post([&](ConnectionWorker::Context &c) {
        c.deliverIfLatest([&] { arrived.push_back("result"); });
        c.deliver([&] { arrived.push_back("finished"); });
    });
    worker.waitForIdle();
    EXPECT_EQ(worker.generation(), generation);
    EXPECT_GT(worker.invalidate(), generation);
    deliverPosted(owner);
    EXPECT_EQ(arrived, std::vector<std::string>{"finished"});
}

// The connection is opened on the worker from the settings and kept between
// requests; waitForIdle returns only after every request has written;
// closeConnection lets go of the file; new settings reach the next request.
TEST(ConnectionWorker, OpensItsConnectionFromTheSettingsAndWaitsUntilIdle)
{
    test::TempDir dir;
    const auto first = dir / "first.db";
    const auto second = dir / "second.db";
    for (const auto &file : {first, second}) {
        createDatabaseFile(file);
        Connection c(sqliteFile(file, ""));
        c.executeScript("create table t (n integer)");
    }
    QObject owner;
    ConnectionWorker worker(&owner, "test", ConnectionWorker::Mode::Every);
    worker.setConnectionSettings(sqliteFile(first, ""));
    for (int n = 0; n < 50; ++n)
        worker.post([n](ConnectionWorker::Context &c) {
            c.connection().execute(Statement("insert into t values (?)", {std::int64_t{n}}));
        });
    worker.waitForIdle();
    EXPECT_EQ(worker.requests(), 50u);
    EXPECT_TRUE(isOpenDatabase(first));
    worker.closeConnection();
    EXPECT_FALSE(isOpenDatabase(first));

    worker.setConnectionSettings(sqliteFile(second, ""));
    worker.post([](ConnectionWorker::Context &c) { c.connection().execute(Statement("insert into t values (7)")); });
    worker.waitForIdle();

    const auto rows = [](const std::filesystem::path &file) {
        Connection c(sqliteFile(file, ""));
        Query q(c);
        q.setStatement(Statement("select count(*) as n from t"));
        q.open();
        return q.integer("n");
    };
    EXPECT_EQ(rows(first), 50);
    EXPECT_EQ(rows(second), 1);
}

// Destroying the worker while a request runs: the request sees that it is
// superseded and stopping, ends, its result never lands, the queued request
// never runs and the connection is closed.
TEST(ConnectionWorker, DestructionStopsARunningRequestAndDropsTheRest)
{
    test::TempDir dir;
    const auto file = dir / "a.db";
    createDatabaseFile(file);
    QObject owner;
    Gate started;
    Record record;
    bool delivered = false;
    {
        ConnectionWorker worker(&owner, "test", ConnectionWorker::Mode::Every);
        worker.setConnectionSettings(sqliteFile(file, ""));
        worker.post([&](ConnectionWorker::Context &c) {
            c.connection().open();
            started.open();
            while (!c.superseded() || !c.stopping())
                QThread::yieldCurrentThread();
            record.add(1);
            c.deliverIfLatest([&] { delivered = true; });
        });
        worker.post([&](ConnectionWorker::Context &) { record.add(2); });
        started.wait();
        EXPECT_TRUE(isOpenDatabase(file));
    }
    deliverPosted(owner);
    EXPECT_EQ(record.ran, std::vector<int>{1});
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(isOpenDatabase(file));
}

// Upkeep in the background (a checkpoint) runs in turn but is neither waited
// for nor counted: waitForIdle returns while it is still held.
TEST(ConnectionWorker, BackgroundUpkeepIsNotWaitedFor)
{
    QObject owner;
    Gate held;
    Record record;
    ConnectionWorker worker(&owner, "test", ConnectionWorker::Mode::Every);
    worker.post([&](ConnectionWorker::Context &) { record.add(1); });
    worker.performInBackground([&](ConnectionWorker::Context &) {
        held.wait();
        record.add(2);
    });
    worker.waitForIdle();
    EXPECT_EQ(worker.requests(), 1u);
    held.open();
    worker.post([&](ConnectionWorker::Context &) { record.add(3); });
    worker.waitForIdle();
    EXPECT_EQ(record.ran, (std::vector<int>{1, 2, 3}));
}
