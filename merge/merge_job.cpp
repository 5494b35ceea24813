#include "merge/merge_job.h"

#include "merge/merge_progress.h"
#include "merge/remove_duplicates.h"
#include "results/own_files.h"
#include "results/result_files.h"

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tavrin::merge {
namespace {

using results::ResultFileError;
using results::ResultKind;
using results::SaveDate;

struct Cancelled {};

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Job {
public:
    Job(const MergeRequest &request, MergeObserver &observer) : request_(request), observer_(observer) {}

    MergeOutcome run()
    {
        try {
            if (const auto refusal = results::ownFileRefusal(request_.output, request_.protectedFiles))
                throw Failure(*refusal);
            observer_.phaseChanged(MergePhase::Reading);
            std::vector<std::vector<SaveDate>> read = readInputs();
            for (const auto &records : read)
                outcome_.recordsRead += records.size();
            if (!request_.inputs.empty()) {
                const std::vector<SaveDate> records = removeDuplicates(read);
                write(records);
                outcome_.recordsWritten = records.size();
            }
            observer_.phaseChanged(MergePhase::Done);
            outcome_.status = MergeOutcome::Status::Done;
        } catch (const Cancelled &) {
            outcome_.status = MergeOutcome::Status::Cancelled;
        } catch (const Failure &e) {
            outcome_.status = MergeOutcome::Status::Failed;
            outcome_.errorText = e.what();
        }
        return outcome_;
    }

private:
    void checkCancel() const
    {
        if (observer_.cancelRequested())
            throw Cancelled{};
    }

    void report(std::size_t index, std::size_t count)
    {
        checkCancel();
        observer_.progress(index, count);
    }

    // One input read into its own records. A failure is kept, not thrown,
    // so that the inputs can be read in any order and the first failing one
    // in input order is the one reported.
    struct Part {
        std::filesystem::path file;
        std::optional<ResultKind> kind;
        std::vector<SaveDate> records;
        std::optional<std::string> failure;
    };

    void read(Part &part) const
    {
        try {
            results::openResultReader(*part.kind, part.file, request_.password)->readInto(part.records);
        } catch (const ResultFileError &e) {
            part.failure = e.what();
        } catch (const std::exception &e) {
            part.failure = "读取输入文件 " + part.file.string() + " 时出错：" + e.what();
        }
    }

    // The records of every input read, one list per input in input order.
    // Text and tab inputs are plain files: a helper thread reads them
    // alongside this one. Database inputs are read on this thread, with its
    // own connections.
    std::vector<std::vector<SaveDate>> readInputs()
    {
        std::vector<Part> parts;
        for (const auto &input : request_.inputs) {
            checkCancel();
            Part part{input, results::kindOfFile(input), {}, std::nullopt};
            if (!part.kind)
                outcome_.passedOver.push_back(input);
            else
                parts.push_back(std::move(part));
        }

        std::vector<Part *> plain;
        for (Part &part : parts)
            if (*part.kind != ResultKind::Database)
                plain.push_back(&part);
        std::atomic<std::size_t> next{0};
        const auto readPlain = [&] {
            for (std::size_t i = next++; i < plain.size(); i = next++)
                read(*plain[i]);
        };
        {
            std::optional<std::jthread> helper;
            if (plain.size() > 1)
                helper.emplace(readPlain);
            for (Part &part : parts)
                if (*part.kind == ResultKind::Database)
                    read(part);
            readPlain();
        }
        checkCancel();

        std::vector<std::vector<SaveDate>> read;
        for (Part &part : parts) {
            if (part.failure)
                throw Failure(*part.failure);
            read.push_back(std::move(part.records));
        }
        return read;
    }

    // The records kept; the lists read are emptied.
    std::vector<SaveDate> removeDuplicates(std::vector<std::vector<SaveDate>> &read)
    {
        observer_.phaseChanged(MergePhase::RemovingDuplicates);
        try {
            std::vector<SaveDate> kept =
                RemoveDuplicates(read, [this](std::size_t i, std::size_t count) { report(i, count); });
            std::vector<std::vector<SaveDate>>().swap(read);
            return kept;
        } catch (const std::exception &e) {
            throw Failure(std::string("数据查重时出错：") + e.what());
        }
    }

    void write(const std::vector<SaveDate> &records)
    {
        observer_.phaseChanged(MergePhase::Writing);
        const std::size_t step =
            request_.outputKind == ResultKind::Database ? kDatabaseProgressStep : kLineProgressStep;
        try {
            // Given up without commit(), the writer leaves the output as it was.
            const std::unique_ptr<results::ResultWriter> writer = results::openResultWriter(
                request_.outputKind, request_.output,
                {request_.templateFile, request_.password, request_.logs});
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (progressDue(i, records.size(), step))
                    report(i, records.size());
                writer->write(records[i]);
            }
            writer->commit();
        } catch (const ResultFileError &e) {
            throw Failure(e.what());
        } catch (const std::exception &e) {
            throw Failure("写入合并文件 " + request_.output.string() + " 时出错：" + e.what());
        }
    }

    const MergeRequest &request_;
    MergeObserver &observer_;
    MergeOutcome outcome_;
};

} // namespace

const char *phaseText(MergePhase phase)
{
    switch (phase) {
    case MergePhase::Reading:
        return "正在读取数据... ...";
    case MergePhase::RemovingDuplicates:
        return "数据查重... ...";
    case MergePhase::Writing:
        return "写入合并文件... ...";
    case MergePhase::Done:
        break;
    }
    return "完成";
}

MergeOutcome runMerge(const MergeRequest &request, MergeObserver &observer)
{
    try {
        return Job(request, observer).run();
    } catch (const std::exception &e) {
        // Whatever escaped the steps themselves (memory, for one).
        MergeOutcome outcome;
        outcome.errorText = std::string("合并时出错：") + e.what();
        return outcome;
    }
}

} // namespace tavrin::merge
