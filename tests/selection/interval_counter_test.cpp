#include "selection/interval_counter.h"
#include "tests/support/test_catalogue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>

using namespace tavrin;

namespace {

constexpr const char *kLiterature = "文学图书馆";

// A count function that holds back the counts it is told to, until released,
// and notes every count it really ran.
struct HeldBackCount {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint64_t> ran;
    std::uint64_t holdGeneration = 0;
    bool released = false;

    IntervalCount operator()(db::Connection &connection, const IntervalCountRequest &request)
    {
        {
            std::unique_lock lock(mutex);
            ran.push_back(request.generation);
            changed.notify_all();
            changed.wait(lock, [&] { return request.generation != holdGeneration || released; });
        }
        return countIntervals(connection, request);
    }
    void waitUntilRunning(std::uint64_t generation)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return std::find(ran.begin(), ran.end(), generation) != ran.end(); });
    }
    void hold(std::uint64_t generation)
    {
        std::lock_guard lock(mutex);
        holdGeneration = generation;
        released = false;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

} // namespace

// Counts superseded while the worker was busy are skipped, and a count that
// finishes after a newer one started (or after the list was emptied) never
// reaches the window.
TEST(IntervalCounter, OnlyTheLatestCountRunsToTheEndAndArrives)
{
    test::TestCatalogue cat;
    cat.addCategory(kLiterature, "I12", "外国文学", "2", "I1");
    cat.addBooks(kLiterature, "I12", 3, 2003);
    cat.addBooks(kLiterature, "I11", 2, 1980);
    const std::vector<IntervalItem> intervals = intervalItems(defaultIntervals()).items;

    HeldBackCount held;
    IntervalCounter counter(nullptr, [&](db::Connection &c, const IntervalCountRequest &r) { return held(c, r); });
    counter.setConnectionSettings(cat.connectionSettings());
    std::vector<IntervalCount> delivered;
    counter.setResultHandler([&](const IntervalCount &count) { delivered.push_back(count); });
    const auto settle = [&] {
        counter.waitForIdle();
        QCoreApplication::sendPostedEvents(&counter);
    };

    held.hold(1);
    const std::uint64_t first = counter.start({kLiterature, "I11", "2", 0}, intervals);
    ASSERT_EQ(first, 1u);
    held.waitUntilRunning(first);
    counter.start({kLiterature, "I12", "2", 0}, intervals);               // queued behind the first
    const std::uint64_t last = counter.start({kLiterature, "I12", "2", 0}, intervals);
    held.release();
    settle();
    EXPECT_EQ(held.ran, (std::vector<std::uint64_t>{first, last}));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].generation, last);
    EXPECT_EQ(delivered[0].total, 3);
    EXPECT_EQ(delivered[0].categoryName, "外国文学");

    // The list emptied while a count runs: the count is dropped when it ends.
    held.hold(last + 1);
    const std::uint64_t stale = counter.start({kLiterature, "I12", "2", 0}, intervals);
    held.waitUntilRunning(stale);
    counter.invalidate();
    held.release();
    settle();
    EXPECT_EQ(delivered.size(), 1u);
}
