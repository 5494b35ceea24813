#include "merge/merge_worker.h"

#include "tests/merge/merge_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

using namespace tavrin;
using namespace tavrin::merge;
using test::kSep;

namespace {

struct Fixture {
    test::TempDir dir;
    MergeWorker worker;
    std::vector<MergePhase> phases;
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    std::vector<MergeOutcome> outcomes;
    std::vector<QThread *> threads;

    Fixture()
    {
        worker.setHandlers({
            [this](MergePhase p) {
                phases.push_back(p);
                threads.push_back(QThread::currentThread());
            },
            [this](std::size_t i, std::size_t n) {
                progress.emplace_back(i, n);
                threads.push_back(QThread::currentThread());
            },
            [this](const MergeOutcome &o) {
                outcomes.push_back(o);
                threads.push_back(QThread::currentThread());
            },
        });
    }

    MergeRequest request(std::vector<std::filesystem::path> inputs) const
    {
        MergeRequest r;
        r.inputs = std::move(inputs);
        r.output = dir / "out.txt";
        return r;
    }

    // Waits for the worker thread, then lets its queued reports arrive.
    void finish()
    {
        worker.waitForIdle();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(MergeWorker, MergesOnItsThreadAndReportsOnTheWindowThread)
{
    Fixture f;
    std::string lines;
    for (int i = 0; i < 5000; ++i)
        lines += test::textLines({"KX" + std::to_string(i % 4000) + kSep + "I1" + kSep + "书"});
    test::writeBytes(f.dir / "a.txt", lines);
    ASSERT_TRUE(f.worker.start(f.request({f.dir / "a.txt"})));
    EXPECT_TRUE(f.worker.isRunning());
    f.finish();

    EXPECT_FALSE(f.worker.isRunning());
    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(f.outcomes[0].status, MergeOutcome::Status::Done) << f.outcomes[0].errorText;
    EXPECT_EQ(f.outcomes[0].recordsWritten, 4000u);
    EXPECT_EQ(f.phases, (std::vector<MergePhase>{MergePhase::Reading, MergePhase::RemovingDuplicates,
                                                 MergePhase::Writing, MergePhase::Done}));
    // Progress is coalesced: far fewer calls than the 900 reports, ending
    // with the last record written.
    ASSERT_FALSE(f.progress.empty());
    EXPECT_LT(f.progress.size(), 900u);
    EXPECT_EQ(f.progress.back(), (std::pair<std::size_t, std::size_t>{3999, 4000}));
    for (QThread *t : f.threads)
        EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

TEST(MergeWorker, OneMergeAtATimeAndCancel)
{
    Fixture f;
    test::HeldInput held(f.dir / "held.txt");
    ASSERT_TRUE(f.worker.start(f.request({held.path()})));
    held.waitForReader();
    EXPECT_FALSE(f.worker.start(f.request({held.path()}))) << "a second merge waits for the first";
    f.worker.cancel();
    held.feed(test::textLines({"KX1" + kSep + "I1" + kSep + "书"}));
    f.finish();

    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(f.outcomes[0].status, MergeOutcome::Status::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(f.dir / "out.txt"));
    EXPECT_FALSE(f.worker.isRunning());

    // The next merge starts afresh.
    test::writeBytes(f.dir / "a.txt", test::textLines({"KX1" + kSep + "I1" + kSep + "书"}));
    ASSERT_TRUE(f.worker.start(f.request({f.dir / "a.txt"})));
    f.finish();
    ASSERT_EQ(f.outcomes.size(), 2u);
    EXPECT_EQ(f.outcomes[1].status, MergeOutcome::Status::Done);
    EXPECT_EQ(test::readBytes(f.dir / "out.txt"), test::textLines({"KX1" + kSep + "I1" + kSep + "书"}));
}
