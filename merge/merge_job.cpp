#include "merge/merge_job.h"

#include "merge/merge_progress.h"
#include "merge/remove_duplicates.h"
#include "results/own_files.h"
#include "results/result_files.h"

#include <memory>
#include <stdexcept>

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
            std::vector<SaveDate> records;
            for (const auto &input : request_.inputs)
                read(input, records);
            outcome_.recordsRead = records.size();
            if (!request_.inputs.empty()) {
                removeDuplicates(records);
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

    void read(const std::filesystem::path &input, std::vector<SaveDate> &records)
    {
        checkCancel();
        const auto kind = results::kindOfFileToRead(input);
        if (!kind) {
            outcome_.passedOver.push_back(input);
            return;
        }
        try {
            results::openResultReader(*kind, input, request_.password)->readInto(records);
        } catch (const ResultFileError &e) {
            throw Failure(e.what());
        } catch (const std::exception &e) {
            throw Failure("读取输入文件 " + input.string() + " 时出错：" + e.what());
        }
    }

    void removeDuplicates(std::vector<SaveDate> &records)
    {
        observer_.phaseChanged(MergePhase::RemovingDuplicates);
        try {
            RemoveDuplicates(records, [this](std::size_t i, std::size_t count) { report(i, count); });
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
