// The figure of reading an Access table in a child process: a million rows
// of catalogue-like values, streamed from a child through the pipe and
// decoded into rows. The child here replays a stream written once (its own
// reading is libmdb's, as in the program's own process), so the figure is the
// cost the isolation adds.

#include "bench/figures.h"
#include "access/access_frame.h"
#include "access/access_isolated.h"
#include "core/program_dir.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

namespace tavrin::bench {

namespace {

constexpr int kStreamRows = 1'000'000;

struct FileClose {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

void writeStream(const std::filesystem::path &path)
{
    std::unique_ptr<std::FILE, FileClose> out(std::fopen(path.c_str(), "wb"));
    require(out != nullptr, "cannot write " + path.string());
    access::frame::Encoder encoder(out.get());
    std::vector<access::Column> columns;
    for (const char *name : {"编号", "书名", "作者", "出版社", "出版日期", "分类号", "KX号", "页数", "选中标志"})
        columns.push_back({name, false});
    encoder.columns(columns);
    for (int i = 0; i < kStreamRows; ++i) {
        const std::string n = std::to_string(i);
        encoder.row({n, "计算机网络技术基础第" + n + "册", "王小明 编著", "高等教育出版社", "2004-11-09 00:00:00",
                     "TP312.8", "KX" + std::to_string(1'000'000 + i), "312", std::nullopt});
    }
    encoder.end();
}

} // namespace

void runAccessFigures(const BenchContext &context, Report &report)
{
    const std::filesystem::path stream = context.directory / "access-stream.bin";
    const std::filesystem::path replay = context.directory / "access-replay.sh";
    writeStream(stream);
    {
        std::ofstream script(replay);
        script << "#!/bin/sh\nexec cat '" << stream.string() << "'\n";
    }
    std::filesystem::permissions(replay, std::filesystem::perms::owner_all);
    access::setIsolatedReaderProgram(replay);

    RunPlan plan = context.plan;
    plan.warmups = 1;
    plan.runs = std::min(plan.runs, 5);
    std::size_t rows = 0;
    const auto times = measure(plan, [&] {
        rows = 0;
        access::readTableIsolated(
            context.catalogue, "图书", [](const std::vector<access::Column> &) {},
            [&](access::Row &&) { ++rows; });
    });
    require(rows == kStreamRows, "the stream gave " + std::to_string(rows) + " rows");
    report.add({"access-isolated-1m-rows", median(times), std::nullopt});

    access::setIsolatedReaderProgram(TAVRIN_ACCESS_READER);
    std::filesystem::remove(stream);
    std::filesystem::remove(replay);
}

} // namespace tavrin::bench
