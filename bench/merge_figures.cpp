// The merge of result files: ten text results holding 1,000,000 records in
// all, 30% of them book numbers that occur before, merged into one text
// result. The time is the median of whole merges in this process; the
// memory is the peak resident size of a child process that does one merge
// and nothing else, so that nothing the bench did before counts.

#include "bench/figures.h"

#include "core/gbk.h"
#include "merge/merge_job.h"

#include <array>
#include <fstream>
#include <iostream>
#include <random>

namespace tavrin::bench {
namespace fs = std::filesystem;
namespace {

constexpr int kInputFiles = 10;
constexpr std::size_t kRecords = 1000000;
constexpr std::size_t kDistinct = 700000; // the other 30% repeat a number

const std::array<const char *, 8> kAuthors = {"王小波", "张爱玲", "钱钟书", "沈从文", "萧红", "老舍", "巴金", "林语堂"};
const std::array<const char *, 8> kTitles = {"计算机网络原理与应用", "神经网络与深度学习", "中国近代史纲要",
                                             "数据库系统概论",       "现代汉语词典（第7版）", "围城",
                                             "边城",                 "操作系统设计与实现"};

fs::path inputPath(const fs::path &directory, int file)
{
    return directory / ("picks-" + std::to_string(file) + ".txt");
}

// Writes the ten inputs as the export writes text results (GBK, CR CR LF).
void writeInputs(const fs::path &directory)
{
    fs::create_directories(directory);
    std::mt19937_64 random(20240501);
    std::array<std::ofstream, kInputFiles> files;
    for (int i = 0; i < kInputFiles; ++i) {
        files[static_cast<std::size_t>(i)].open(inputPath(directory, i), std::ios::binary | std::ios::trunc);
        if (!files[static_cast<std::size_t>(i)])
            throw std::runtime_error("cannot write " + inputPath(directory, i).string());
    }
    const std::string sep = "   |   ";
    std::array<std::string, kInputFiles> pending;
    for (std::size_t k = 0; k < kRecords; ++k) {
        const std::size_t number = k < kDistinct ? k : random() % kDistinct;
        const std::string line = "KX" + std::to_string(1000000 + number) + sep + "TP31" + std::to_string(number % 10) +
                                 sep + kAuthors[random() % kAuthors.size()] + sep + "20" +
                                 std::to_string(10 + number % 14) + "-0" + std::to_string(1 + number % 9) + sep +
                                 kTitles[random() % kTitles.size()] + "\r\r\n";
        std::string &buffer = pending[random() % kInputFiles];
        buffer += line;
        if (buffer.size() > (1u << 20)) {
            const std::size_t file = static_cast<std::size_t>(&buffer - pending.data());
            files[file] << toGbk(buffer);
            buffer.clear();
        }
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        files[i] << toGbk(pending[i]);
        files[i].close();
        if (!files[i])
            throw std::runtime_error("cannot write the merge inputs in " + directory.string());
    }
}

merge::MergeRequest request(const fs::path &directory)
{
    merge::MergeRequest r;
    for (int i = 0; i < kInputFiles; ++i)
        r.inputs.push_back(inputPath(directory, i));
    r.outputKind = results::ResultKind::Text;
    r.output = directory / "合并结果.txt";
    return r;
}

// The progress a window would get, taken and dropped.
class Counting : public merge::MergeObserver {
public:
    void progress(std::size_t, std::size_t) override { ++reports; }
    std::size_t reports = 0;
};

void mergeOnce(const fs::path &directory)
{
    Counting observer;
    const merge::MergeOutcome outcome = merge::runMerge(request(directory), observer);
    require(outcome.status == merge::MergeOutcome::Status::Done, "merge: " + outcome.errorText);
    require(outcome.recordsRead == kRecords && outcome.recordsWritten == kDistinct,
            "merge: " + std::to_string(outcome.recordsRead) + " records read, " +
                std::to_string(outcome.recordsWritten) + " written");
}

// What a child that merges once used: its peak resident memory and its time
// on the processor (which a busy machine does not inflate as it does the
// time on the clock).
ChildUsage childUse(const fs::path &directory)
{
    return runSelfChild({kMergeChildOption, directory.string()}, "merge");
}

} // namespace

int runMergeChild(const fs::path &directory)
{
    try {
        mergeOnce(directory);
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "merge child: " << e.what() << std::endl;
        return 1;
    }
}

void runMergeFigures(const BenchContext &context, Report &report)
{
    const fs::path directory = context.directory / "merge";
    const RunPlan &plan = context.plan;
    const Stopwatch generation;
    writeInputs(directory);
    std::cerr << "  " << kRecords << " records in " << kInputFiles << " text results written in "
              << formatNumber(generation.milliseconds(), 0) << " ms" << std::endl;

    // A whole merge takes seconds: a few runs give a steady median.
    const RunPlan mergePlan{1, std::min(plan.runs, 5)};
    const std::vector<double> times = measure(mergePlan, [&] { mergeOnce(directory); });
    report.add({"merge", median(times), std::nullopt});
    const ChildUsage child = childUse(directory);
    std::cerr << "  one merge in a process of its own: " << formatNumber(child.cpuMs, 0)
              << " ms on the processor, peak " << formatNumber(child.peakMb, 1) << " MB" << std::endl;
    report.add({"merge-peak-mb", child.peakMb, std::nullopt});
    fs::remove_all(directory);
}

} // namespace tavrin::bench
