#include "merge/merge_job.h"

#include "db/database.h"
#include "core/gbk.h"
#include "merge/remove_duplicates.h"
#include "core/replacement_file.h"
#include "results/result_files.h"
#include "tests/merge/merge_fixtures.h"
#include "tests/support/data_memory_limit.h"
#include "tests/support/killed_child.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

using namespace tavrin;
using namespace tavrin::merge;
using results::ResultKind;
using results::SaveDate;
using test::kSep;

namespace {

class RecordingObserver : public MergeObserver {
public:
    void phaseChanged(MergePhase phase) override { phases.push_back(phase); }
    void progress(std::size_t index, std::size_t count) override { reports.emplace_back(index, count); }
    bool cancelRequested() const override { return cancelAt && reports.size() >= *cancelAt; }

    std::vector<MergePhase> phases;
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    std::optional<std::size_t> cancelAt; // cancel once this many reports came
};

struct Fixture {
    test::TempDir dir;
    RecordingObserver observer;

    Fixture() { test::makeResultTemplate(dir / "sr.mdb"); }

    MergeOutcome merge(std::vector<std::filesystem::path> inputs, const std::filesystem::path &output,
                       ResultKind kind, RunLimits memory = {})
    {
        MergeRequest request;
        request.memory = memory;
        request.inputs = std::move(inputs);
        request.outputKind = kind;
        request.output = output;
        request.templateFile = dir / "sr.mdb";
        request.logs = Logs(dir / "logs");
        request.protectedFiles = {dir / "sr.mdb"};
        return runMerge(request, observer);
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(dir.path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::vector<SaveDate> readResult(ResultKind kind, const std::filesystem::path &file)
{
    std::vector<SaveDate> records;
    results::openResultReader(kind, file)->readInto(records);
    return records;
}

} // namespace

TEST(MergeJob, LaterInputsWinAndBookNumbersComeInByteOrder)
{
    Fixture f;
    test::writeBytes(f.dir / "a.txt", test::textLines({"9" + kSep + "I1" + kSep + "老" + kSep + "1990" + kSep + "旧书",
                                                       "KX2" + kSep + "I2" + kSep + "甲" + kSep + "2000" + kSep + "第一",
                                                       "KX1" + kSep + "TP" + kSep + "乙" + kSep + "2001" + kSep + "留下"}));
    // A tab line without any TAB has an empty book number.
    test::writeBytes(f.dir / "b.xls", test::tabLines({"10001\tO1\t丙\t2002\t新书", "KX2\tI3\t丁\t2003\t第二", "没有制表符"}));
    const auto out = f.dir / "合并结果.txt";
    const MergeOutcome outcome = f.merge({f.dir / "a.txt", f.dir / "b.xls"}, out, ResultKind::Text);

    ASSERT_EQ(outcome.status, MergeOutcome::Status::Done) << outcome.errorText;
    EXPECT_EQ(outcome.recordsRead, 6u);
    EXPECT_EQ(outcome.recordsWritten, 5u);
    EXPECT_EQ(test::readBytes(out), test::textLines({
                                        kSep + kSep + "没有制表符",
                                        "10001" + kSep + "O1" + kSep + "丙\t2002\t新书",
                                        "9" + kSep + "I1" + kSep + "老" + kSep + "1990" + kSep + "旧书",
                                        "KX1" + kSep + "TP" + kSep + "乙" + kSep + "2001" + kSep + "留下",
                                        "KX2" + kSep + "I3" + kSep + "丁\t2003\t第二",
                                    }));
    EXPECT_EQ(f.observer.phases, (std::vector<MergePhase>{MergePhase::Reading, MergePhase::RemovingDuplicates,
                                                          MergePhase::Writing, MergePhase::Done}));
    // Duplicates: records 0 and 5 of 6; writing: records 0 and 4 of 5.
    EXPECT_EQ(f.observer.reports, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 6}, {5, 6}, {0, 5}, {4, 5}}));
}

// Text, tab, SQLite and real Access inputs into each kind of output. The
// Access result holds KX100003 twice (the second row wins); a.txt has it
// too but comes first, c.mdb has KX100014 and comes after the Access file.
TEST(MergeJob, MixedInputsIntoEveryKind)
{
    Fixture f;
    test::writeBytes(f.dir / "a.txt",
                     test::textLines({"KX100003" + kSep + "A0" + kSep + "作者" + kSep + "1999" + kSep + "早先的",
                                      "KX1" + kSep + "I1" + kSep + "作者" + kSep + "2000" + kSep + "文本"}));
    test::writeBytes(f.dir / "b.xls", test::tabLines({"KX2\tI2\t作者\t2001\t制表"}));
    test::makeDatabaseResult(f.dir / "c.mdb", {{"KX100014", "后来的", "Z9"}, {"KX3", "数据库", "I3"}});
    const std::vector<std::filesystem::path> inputs{f.dir / "a.txt", test::fixture("access/result-picks.mdb"),
                                                    f.dir / "b.xls", f.dir / "c.mdb"};

    // What the output must hold: every record read, the last of each number,
    // in byte order (all numbers here are ASCII).
    std::map<std::string, SaveDate> expected;
    for (const auto &r : readResult(ResultKind::Text, f.dir / "a.txt"))
        expected[r.BookNumber] = r;
    const auto picks = readResult(ResultKind::Database, test::fixture("access/result-picks.mdb"));
    ASSERT_EQ(picks.size(), 38u);
    for (const auto &r : picks)
        expected[r.BookNumber] = r;
    expected["KX2"] = {"KX2", "作者\t2001\t制表", "I2"};
    expected["KX100014"] = {"KX100014", "后来的", "Z9"};
    expected["KX3"] = {"KX3", "数据库", "I3"};
    ASSERT_EQ(expected.size(), 40u);
    ASSERT_EQ(expected["KX100003"], (SaveDate{"KX100003", "同一书号再次出现", "I211"}));

    std::string text;
    std::string tab;
    std::vector<SaveDate> rows;
    for (const auto &[number, r] : expected) {
        text += toGbk(r.BookNumber + kSep + r.ClassNumber + kSep + r.Rest) + "\r\r\n";
        tab += toGbk(r.BookNumber + "\t" + r.ClassNumber + "\t" + r.Rest) + "\r\n";
        rows.push_back(r);
    }

    const struct {
        ResultKind kind;
        const char *name;
    } outputs[] = {{ResultKind::Text, "m.txt"}, {ResultKind::Tab, "m.xls"}, {ResultKind::Database, "m.mdb"}};
    for (const auto &o : outputs) {
        const MergeOutcome outcome = f.merge(inputs, f.dir / o.name, o.kind);
        ASSERT_EQ(outcome.status, MergeOutcome::Status::Done) << o.name << ": " << outcome.errorText;
        EXPECT_EQ(outcome.recordsRead, 43u) << o.name;
        EXPECT_EQ(outcome.recordsWritten, 40u) << o.name;
        if (o.kind == ResultKind::Text)
            EXPECT_EQ(test::readBytes(f.dir / o.name), text);
        else if (o.kind == ResultKind::Tab)
            EXPECT_EQ(test::readBytes(f.dir / o.name), tab);
        else
            EXPECT_EQ(readResult(ResultKind::Database, f.dir / o.name), rows);
    }
    EXPECT_FALSE(std::filesystem::exists(f.dir / "logs")) << "no row failed";
}

// The output replaces the file (it is never added to), and every input is
// read before that: merging into one of the inputs, or again into the same
// output, never repeats a book.
TEST(MergeJob, AnInputChosenAsOutputIsMergedOnce)
{
    for (const ResultKind kind : {ResultKind::Text, ResultKind::Database}) {
        Fixture f;
        const auto a = f.dir / (kind == ResultKind::Text ? "a.txt" : "a.mdb");
        if (kind == ResultKind::Text)
            test::writeBytes(a, test::textLines({"KX2" + kSep + "I2" + kSep + "乙", "KX1" + kSep + "I1" + kSep + "甲"}));
        else
            test::makeDatabaseResult(a, {{"KX2", "乙", "I2"}, {"KX1", "甲", "I1"}});
        test::writeBytes(f.dir / "b.txt", test::textLines({"KX3" + kSep + "I3" + kSep + "丙"}));

        for (int run = 0; run < 2; ++run) {
            const MergeOutcome outcome = f.merge({a, f.dir / "b.txt"}, a, kind);
            ASSERT_EQ(outcome.status, MergeOutcome::Status::Done) << outcome.errorText;
            EXPECT_EQ(readResult(kind, a),
                      (std::vector<SaveDate>{{"KX1", "甲", "I1"}, {"KX2", "乙", "I2"}, {"KX3", "丙", "I3"}}))
                << "run " << run;
        }
        EXPECT_EQ(f.names(), (std::vector<std::string>{a.filename().string(), "b.txt", "sr.mdb"}));
    }
}

// Every failure names what failed and which file; the output is then left
// exactly as it was, and nothing of the merge remains beside it.
TEST(MergeJob, FailuresNameTheFileAndLeaveTheOutputAlone)
{
    enum class Break { MissingInput, UnreadableInput, NotADatabase, NoResultTable, MissingTemplate,
                       OutputFolderMissing, OutputIsTemplate, OutputIsADirectory };
    const struct {
        const char *name;
        Break what;
        ResultKind kind;
        const char *mentions;
    } cases[] = {
        {"missing input", Break::MissingInput, ResultKind::Text, "gone.txt"},
        {"input that cannot be read", Break::UnreadableInput, ResultKind::Text, "folder.xls"},
        {"input that is no database", Break::NotADatabase, ResultKind::Text, "bad.mdb"},
        {"database without 挑书结果", Break::NoResultTable, ResultKind::Text, "other.mdb"},
        {"missing template", Break::MissingTemplate, ResultKind::Database, "sr.mdb"},
        {"output folder missing", Break::OutputFolderMissing, ResultKind::Tab, "nowhere"},
        {"output is the template", Break::OutputIsTemplate, ResultKind::Database, "sr.mdb"},
        {"output is a directory", Break::OutputIsADirectory, ResultKind::Text, "out.txt"},
    };
    for (const auto &c : cases) {
        Fixture f;
        test::writeBytes(f.dir / "a.txt", test::textLines({"KX1" + kSep + "I1" + kSep + "甲"}));
        std::vector<std::filesystem::path> inputs{f.dir / "a.txt"};
        auto output = f.dir / (c.kind == ResultKind::Database ? "out.mdb" : "out.txt");
        switch (c.what) {
        case Break::MissingInput:
            inputs.push_back(f.dir / "gone.txt");
            break;
        case Break::UnreadableInput:
            std::filesystem::create_directory(f.dir / "folder.xls"); // opens, but every read fails
            inputs.push_back(f.dir / "folder.xls");
            break;
        case Break::NotADatabase:
            test::writeBytes(f.dir / "bad.mdb", std::string(4096, 'x'));
            inputs.push_back(f.dir / "bad.mdb");
            break;
        case Break::NoResultTable:
            db::createDatabaseFile(f.dir / "other.mdb");
            inputs.push_back(f.dir / "other.mdb");
            break;
        case Break::MissingTemplate:
            std::filesystem::remove(f.dir / "sr.mdb");
            break;
        case Break::OutputFolderMissing:
            output = f.dir / "nowhere" / "out.xls";
            break;
        case Break::OutputIsTemplate:
            output = f.dir / "sr.mdb";
            break;
        case Break::OutputIsADirectory:
            std::filesystem::create_directory(output);
            break;
        }
        const bool outputExisted = std::filesystem::exists(output);
        if (!outputExisted && c.what != Break::OutputFolderMissing)
            test::writeBytes(output, "THE OLD OUTPUT");
        const std::string before = std::filesystem::is_regular_file(output) ? test::readBytes(output) : "";
        const auto namesBefore = f.names();

        const MergeOutcome outcome = f.merge(inputs, output, c.kind);
        EXPECT_EQ(outcome.status, MergeOutcome::Status::Failed) << c.name;
        EXPECT_NE(outcome.errorText.find(c.mentions), std::string::npos) << c.name << ": " << outcome.errorText;
        EXPECT_TRUE(std::find(f.observer.phases.begin(), f.observer.phases.end(), MergePhase::Done) ==
                    f.observer.phases.end())
            << c.name;
        if (std::filesystem::is_regular_file(output)) {
            EXPECT_EQ(test::readBytes(output), before) << c.name;
        }
        EXPECT_EQ(f.names(), namesBefore) << c.name << ": nothing left behind";
    }
}

TEST(MergeJob, CancelledMergeWritesNothing)
{
    Fixture f;
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += "KX" + std::to_string(i) + "\t甲\t乙\r\n";
    test::writeBytes(f.dir / "a.xls", toGbk(lines));
    test::writeBytes(f.dir / "out.xls", "OLD");
    const struct {
        const char *name;
        std::size_t cancelAt;
    } cases[] = {{"while removing duplicates", 1}, {"while writing", 12}};
    for (const auto &c : cases) {
        f.observer.phases.clear();
        f.observer.reports.clear();
        f.observer.cancelAt = c.cancelAt;
        const MergeOutcome outcome = f.merge({f.dir / "a.xls"}, f.dir / "out.xls", ResultKind::Tab);
        EXPECT_EQ(outcome.status, MergeOutcome::Status::Cancelled) << c.name;
        EXPECT_EQ(test::readBytes(f.dir / "out.xls"), "OLD") << c.name;
        EXPECT_EQ(f.names(), (std::vector<std::string>{"a.xls", "out.xls", "sr.mdb"})) << c.name;
    }
}

// A result the export saved as "结果.TXT" is merged as a text result; a file
// whose name gives no kind is passed over and named in the outcome.
TEST(MergeJob, InputsAreKnownByTheirExtensionInAnyLetterCase)
{
    Fixture f;
    const std::string line = "KX1" + kSep + "I1" + kSep + "甲";
    const struct {
        const char *name;
        bool read;
    } cases[] = {
        {"r.txt", true},       {"结果.TXT", true}, {"r.Txt", true},
        {"r.txtx", false},     {"r.csv", false},   {"r.txt.bak", false}, {"r", false},
        {"r.tx", false},
    };
    for (const auto &c : cases) {
        test::writeBytes(f.dir / c.name, test::textLines({line}));
        const MergeOutcome outcome = f.merge({f.dir / c.name}, f.dir / "out.txt", ResultKind::Text);
        ASSERT_EQ(outcome.status, MergeOutcome::Status::Done) << c.name;
        EXPECT_EQ(outcome.recordsRead, c.read ? 1u : 0u) << c.name;
        EXPECT_EQ(outcome.passedOver, c.read ? std::vector<std::filesystem::path>{}
                                             : std::vector<std::filesystem::path>{f.dir / c.name})
            << c.name;
        EXPECT_EQ(test::readBytes(f.dir / "out.txt"), c.read ? test::textLines({line}) : "") << c.name;
        std::filesystem::remove(f.dir / c.name);
    }
}

namespace {

// Inputs of every kind with book numbers repeated within and across files,
// Chinese numbers among them, for merges that spill into runs.
std::vector<std::filesystem::path> spillInputs(const Fixture &f)
{
    std::vector<std::string> text;
    std::vector<std::string> tab;
    for (int i = 0; i < 60; ++i) {
        const std::string number = i % 5 == 0 ? "书号" + std::to_string(i % 7) : "KX" + std::to_string(i % 23);
        text.push_back(number + kSep + "I" + std::to_string(i) + kSep + "作者" + kSep + "2001" + kSep + "文本" +
                       std::to_string(i));
        tab.push_back(number + "\tT" + std::to_string(i) + "\t制表" + std::to_string(i));
    }
    test::writeBytes(f.dir / "a.txt", test::textLines(text));
    test::writeBytes(f.dir / "b.xls", test::tabLines(tab));
    test::makeDatabaseResult(f.dir / "c.mdb", {{"KX3", "数据库", "D1"}, {"书号2", "数据库二", "D2"}, {"KX3", "再来", "D3"}});
    test::writeBytes(f.dir / "d.txt", test::textLines({"KX1" + kSep + "L" + kSep + "最后", "没有分隔符"}));
    return {f.dir / "a.txt", f.dir / "b.xls", test::fixture("access/result-picks.mdb"), f.dir / "c.mdb", f.dir / "d.txt"};
}

} // namespace

// Records that do not fit in memory go to sorted runs on disk: the output,
// the progress and the phases are those of a merge held all in memory, and
// the runs are gone afterwards.
TEST(MergeJob, ASpilledMergeWritesWhatAMergeInMemoryWrites)
{
    const struct {
        ResultKind kind;
        const char *name;
    } outputs[] = {{ResultKind::Text, "m.txt"}, {ResultKind::Tab, "m.xls"}, {ResultKind::Database, "m.mdb"}};
    const RunLimits small[] = {{1, 2}, {100, 3}, {2000, 64}};
    for (const auto &o : outputs) {
        Fixture f;
        const auto inputs = spillInputs(f);
        const auto output = f.dir / o.name;
        MergeRequest request;
        request.inputs = inputs;
        request.outputKind = o.kind;
        request.output = output;
        request.templateFile = f.dir / "sr.mdb";
        request.logs = Logs(f.dir / "logs");

        const MergeOutcome inMemory = runMerge(request, f.observer);
        ASSERT_EQ(inMemory.status, MergeOutcome::Status::Done) << o.name << ": " << inMemory.errorText;
        EXPECT_EQ(inMemory.runsWritten, 0u) << o.name;
        EXPECT_EQ(inMemory.recordsRead, 60u + 60u + 38u + 3u + 1u) << o.name;
        const auto records = readResult(o.kind, output);
        const std::string bytes = o.kind == ResultKind::Database ? "" : test::readBytes(output);
        const auto reports = f.observer.reports;
        const auto names = f.names();

        for (const RunLimits &limits : small) {
            const std::string what = std::string(o.name) + ", runs of " + std::to_string(limits.runBytes) + " bytes";
            f.observer = RecordingObserver();
            test::writeBytes(output, "OLD");
            request.memory = limits;
            const MergeOutcome spilled = runMerge(request, f.observer);
            ASSERT_EQ(spilled.status, MergeOutcome::Status::Done) << what << ": " << spilled.errorText;
            EXPECT_GT(spilled.runsWritten, 1u) << what;
            EXPECT_EQ(spilled.recordsRead, inMemory.recordsRead) << what;
            EXPECT_EQ(spilled.recordsWritten, inMemory.recordsWritten) << what;
            EXPECT_EQ(readResult(o.kind, output), records) << what;
            if (o.kind != ResultKind::Database) {
                EXPECT_EQ(test::readBytes(output), bytes) << what;
            }
            EXPECT_EQ(f.observer.reports, reports) << what;
            EXPECT_EQ(f.observer.phases, (std::vector<MergePhase>{MergePhase::Reading, MergePhase::RemovingDuplicates,
                                                                  MergePhase::Writing, MergePhase::Done}))
                << what;
            EXPECT_EQ(f.names(), names) << what << ": the runs are gone";
        }
    }
}

// A merge that spilled and then stops, cancelled or failed, leaves the
// output as it was and no run behind.
TEST(MergeJob, ASpilledMergeThatStopsLeavesNoRuns)
{
    enum class Stop { CancelWhileRemovingDuplicates, CancelWhileWriting, LaterInputMissing };
    const struct {
        const char *name;
        Stop stop;
        MergeOutcome::Status status;
    } cases[] = {
        {"cancelled while removing duplicates", Stop::CancelWhileRemovingDuplicates, MergeOutcome::Status::Cancelled},
        {"cancelled while writing", Stop::CancelWhileWriting, MergeOutcome::Status::Cancelled},
        {"a later input missing", Stop::LaterInputMissing, MergeOutcome::Status::Failed},
    };
    for (const auto &c : cases) {
        Fixture f;
        std::vector<std::filesystem::path> inputs = spillInputs(f);
        if (c.stop == Stop::LaterInputMissing)
            inputs.push_back(f.dir / "gone.txt");
        if (c.stop == Stop::CancelWhileRemovingDuplicates)
            f.observer.cancelAt = 1;
        if (c.stop == Stop::CancelWhileWriting)
            f.observer.cancelAt = 20;
        test::writeBytes(f.dir / "out.txt", "OLD");
        const auto names = f.names();
        MergeRequest request;
        request.inputs = inputs;
        request.outputKind = ResultKind::Text;
        request.output = f.dir / "out.txt";
        request.memory = {100, 3};
        const MergeOutcome outcome = runMerge(request, f.observer);
        EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.errorText;
        if (c.stop == Stop::LaterInputMissing) {
            EXPECT_NE(outcome.errorText.find("gone.txt"), std::string::npos) << outcome.errorText;
        }
        EXPECT_EQ(test::readBytes(f.dir / "out.txt"), "OLD") << c.name;
        EXPECT_EQ(f.names(), names) << c.name;
    }
}

// A merge of an input several times larger than the memory it may take: in
// a child process whose data memory may grow by 40 MB at most, 21 MB of text
// result (240,000 records, a third of them repeats) merge with runs of 1 MB,
// and the output is that of an ordered map held in memory.
TEST(MergeJob, MemoryStaysBoundedWhateverTheInputSize)
{
    Fixture f;
    constexpr int kRecords = 240000;
    constexpr int kDistinct = kRecords * 2 / 3;
    std::string expectedBytes;
    {
        std::map<std::string, std::string> last; // number -> its last line
        std::string lines;
        lines.reserve(std::size_t{24} << 20);
        for (int i = 0; i < kRecords; ++i) {
            const int n = i < kDistinct ? (i * 7919) % kDistinct : (i * 104729) % kDistinct;
            const std::string number = "KX" + std::to_string(1000000 + n);
            std::string line = number + kSep + "TP31" + std::to_string(n % 10) + kSep + "作者" + kSep + "2001-01" +
                               kSep + "书名第" + std::to_string(i) + "版";
            line.resize(90, ' ');
            line += "\r\r\n";
            lines += line;
            last[number] = std::move(line);
        }
        test::writeBytes(f.dir / "big.txt", toGbk(lines));
        std::string kept;
        for (const auto &[number, line] : last)
            kept += line;
        expectedBytes = toGbk(kept);
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test::limitDataMemoryGrowth(std::size_t{40} << 20);
        MergeRequest request;
        request.inputs = {f.dir / "big.txt"};
        request.outputKind = ResultKind::Text;
        request.output = f.dir / "merged.txt";
        request.memory = {std::size_t{1} << 20, 64};
        MergeObserver quiet;
        const MergeOutcome outcome = runMerge(request, quiet);
        ::_exit(outcome.status == MergeOutcome::Status::Done && outcome.recordsRead == kRecords ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the merge ended abnormally";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the merge failed within its memory";
    EXPECT_TRUE(test::readBytes(f.dir / "merged.txt") == expectedBytes) << "the output of the ordered map";
    EXPECT_EQ(f.names(), (std::vector<std::string>{"big.txt", "merged.txt", "sr.mdb"}));
}

// A merge killed while it writes (a real child process ended with SIGKILL)
// leaves the output as it was; the next merge removes what it left.
TEST(MergeJob, AKilledMergeLeavesTheOutputAsItWasAndTheNextMergeRemovesWhatItLeft)
{
    Fixture f;
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i)
        lines.push_back("KX" + std::to_string(i) + kSep + "I1" + kSep + "作者" + kSep + "2001" + kSep + "书名");
    test::writeBytes(f.dir / "a.txt", test::textLines(lines));
    test::writeBytes(f.dir / "out.txt", "OLD");

    const bool killed = test::runKilledAtFileSize(64 * 1024, [&] {
        f.merge({f.dir / "a.txt"}, f.dir / "out.txt", ResultKind::Text);
    });
    ASSERT_TRUE(killed) << "the merge ended before the file size limit";
    EXPECT_EQ(test::readBytes(f.dir / "out.txt"), "OLD");
    EXPECT_EQ(f.names().size(), 4u) << "the killed merge left its temporary file";

    const MergeOutcome outcome = f.merge({f.dir / "a.txt"}, f.dir / "next.txt", ResultKind::Text);
    ASSERT_EQ(outcome.status, MergeOutcome::Status::Done) << outcome.errorText;
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt", "next.txt", "out.txt", "sr.mdb"}));
    EXPECT_EQ(test::readBytes(f.dir / "out.txt"), "OLD");
}

// A merge killed while it spills its records to runs leaves its run folder;
// the next merge beside it removes the folder.
TEST(MergeJob, AKilledMergeLeavesItsRunsToTheNextMerge)
{
    Fixture f;
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i)
        lines.push_back("KX" + std::to_string(i) + kSep + "I1" + kSep + "作者" + kSep + "2001" + kSep + "书名");
    test::writeBytes(f.dir / "a.txt", test::textLines(lines));

    const bool killed = test::runKilledAtFileSize(64 * 1024, [&] {
        f.merge({f.dir / "a.txt"}, f.dir / "out.txt", ResultKind::Text, {std::size_t{256} << 10, 64});
    });
    ASSERT_TRUE(killed) << "the merge ended before the file size limit";
    std::size_t folders = 0;
    for (const auto &entry : std::filesystem::directory_iterator(f.dir.path()))
        folders += entry.is_directory() && isTemporaryFileName(entry.path().filename().string()) ? 1 : 0;
    EXPECT_EQ(folders, 1u) << "the killed merge left its run folder";

    const MergeOutcome outcome = f.merge({f.dir / "a.txt"}, f.dir / "next.txt", ResultKind::Text);
    ASSERT_EQ(outcome.status, MergeOutcome::Status::Done) << outcome.errorText;
    for (const auto &entry : std::filesystem::directory_iterator(f.dir.path()))
        EXPECT_FALSE(isTemporaryFileName(entry.path().filename().string())) << entry.path();
}
