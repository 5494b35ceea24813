#include "merge/merge_job.h"

#include "merge/merge_progress.h"
#include "merge/remove_duplicates.h"
#include "results/own_files.h"
#include "results/result_files.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace tavrin::merge {
namespace {

using results::ResultKind;
using results::SaveDate;

struct Cancelled {};

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Records read between two looks at whether the merge was cancelled, so
// that a long input can be stopped while it is read.
constexpr std::size_t kRecordsBetweenCancelChecks = 65536;

class Job {
public:
    Job(const MergeRequest &request, MergeObserver &observer) : request_(request), observer_(observer) {}

    MergeOutcome run()
    {
        try {
            if (const auto refusal = results::ownFileRefusal(request_.output, request_.protectedFiles))
                throw Failure(*refusal);
            observer_.phaseChanged(MergePhase::Reading);
            {
                // The run files go with runs, before the merge is reported done.
                RecordRuns runs(request_.output, request_.memory);
                readInputs(runs);
                outcome_.recordsRead = runs.recordCount();
                if (!request_.inputs.empty()) {
                    const std::size_t kept = removeDuplicates(runs);
                    write(runs, kept);
                    outcome_.recordsWritten = kept;
                }
                outcome_.runsWritten = runs.runsWritten();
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

    // Every input whose name gives a kind, read in input order into runs;
    // the first input that cannot be read ends the merge.
    void readInputs(RecordRuns &runs)
    {
        std::vector<std::pair<std::filesystem::path, ResultKind>> inputs;
        for (const auto &input : request_.inputs) {
            checkCancel();
            if (const auto kind = results::kindOfFile(input))
                inputs.emplace_back(input, *kind);
            else
                outcome_.passedOver.push_back(input);
        }

        std::size_t read = 0;
        const results::RecordSink add = [&](const results::RecordView &r) {
            if (++read % kRecordsBetweenCancelChecks == 0)
                checkCancel();
            runs.add(r.BookNumber, r.Rest, r.ClassNumber, r.Byline);
        };
        for (const auto &[file, kind] : inputs) {
            checkCancel();
            try {
                results::openResultReader(kind, file, request_.password)->read(add);
            } catch (const RunFileError &e) {
                throw Failure(e.what());
            } catch (const FileError &e) {
                throw Failure(e.what());
            } catch (const std::exception &e) {
                throw Failure("读取输入文件 " + file.string() + " 时出错：" + e.what());
            }
        }
        try {
            runs.finish([this] { checkCancel(); });
        } catch (const std::exception &e) {
            throw Failure(std::string("合并时出错：") + e.what());
        }
        checkCancel();
    }

    // The pass that removes duplicates; returns the number of records kept.
    std::size_t removeDuplicates(const RecordRuns &runs)
    {
        observer_.phaseChanged(MergePhase::RemovingDuplicates);
        try {
            return countKept(runs, [this](std::size_t i, std::size_t count) { report(i, count); });
        } catch (const std::exception &e) {
            throw Failure(std::string("数据查重时出错：") + e.what());
        }
    }

    void write(const RecordRuns &runs, std::size_t kept)
    {
        observer_.phaseChanged(MergePhase::Writing);
        const std::size_t step =
            request_.outputKind == ResultKind::Database ? kDatabaseProgressStep : kLineProgressStep;
        try {
            // Given up without commit(), the writer leaves the output as it was.
            const std::unique_ptr<results::ResultWriter> writer = results::openResultWriter(
                request_.outputKind, request_.output,
                {request_.templateFile, request_.password, request_.logs});
            SaveDate record;
            std::size_t i = 0;
            runs.forEachKept([&](const KeptRecord &r) {
                if (progressDue(i, kept, step))
                    report(i, kept);
                record.BookNumber.assign(r.BookNumber);
                record.Rest.assign(r.Rest);
                record.ClassNumber.assign(r.ClassNumber);
                record.byline.reset();
                if (!r.Byline.empty())
                    if (auto byline = results::bylineFromText(r.Byline))
                        record.byline = std::make_shared<const results::Byline>(std::move(*byline));
                writer->write(record);
                ++i;
            });
            writer->commit();
        } catch (const FileError &e) {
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
