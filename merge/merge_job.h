#pragma once
// One merge of result files, without a window: the inputs are read in
// order, duplicates removed, and the records written to the output.
//
//  - An input's kind comes from its file name as the export names it
//    (results::kindOfFile: ".txt", ".xls" or ".mdb" in any letter case); any
//    other input is passed over and listed in the outcome, for the caller to
//    report.
//  - The output replaces any file of its name only when it is complete, and
//    every input is read before that, so an input chosen as the output is
//    merged once, and merging into an existing result never repeats books.
//  - Every failure (an input or the output that cannot be opened, a read or
//    write error, anything else that goes wrong) ends the merge with a text
//    naming what failed and which file; the output is then left as it was.
//  - Memory does not grow with the inputs: they are read a piece at a time,
//    and records beyond what memory.runBytes holds go to sorted run files in
//    a temporary directory beside the output (record_runs.h), which goes
//    when the merge ends, however it ends.

#include "core/logs.h"
#include "merge/record_runs.h"
#include "results/result_kind.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::merge {

enum class MergePhase { Reading, RemovingDuplicates, Writing, Done };

// "正在读取数据... ...", "数据查重... ...", "写入合并文件... ...", "完成".
const char *phaseText(MergePhase phase);

struct MergeRequest {
    std::vector<std::filesystem::path> inputs; // in the order they are read
    results::ResultKind outputKind = results::ResultKind::Text;
    std::filesystem::path output;              // extension included
    std::filesystem::path templateFile;        // the result template, for a database output
    std::string password;                      // the catalogue password setting, for database files
    Logs logs = Logs();                                // where database rows that cannot be inserted are noted
    // Files the output may never be (the program's own), besides any
    // database this process has open.
    std::vector<std::filesystem::path> protectedFiles;
    // How many records are held in memory at once, and how many run files
    // are read at once.
    RunLimits memory = RunLimits();
};

struct MergeOutcome {
    enum class Status { Done, Failed, Cancelled };
    Status status = Status::Failed;
    std::size_t recordsRead = 0;
    std::size_t recordsWritten = 0;
    std::vector<std::filesystem::path> passedOver; // inputs whose names give no kind
    std::size_t runsWritten = 0;                   // run files the records needed (0: all in memory)
    std::string errorText;                         // what failed and where, when Failed
};

// What a merge tells while it runs; called on the merge's own thread.
class MergeObserver {
public:
    virtual ~MergeObserver() = default;
    virtual void phaseChanged(MergePhase phase) { (void)phase; }
    // For every tenth record while duplicates are removed and while a text
    // or tab output is written, every fiftieth while a database output is
    // written, and always for the last record.
    virtual void progress(std::size_t index, std::size_t count)
    {
        (void)index;
        (void)count;
    }
    // Asked between inputs and at every progress report; true ends the merge
    // as cancelled, with the output left as it was.
    virtual bool cancelRequested() const { return false; }
};

// Runs a whole merge on the calling thread; database inputs and the output
// get connections of their own there. The observer is called on the calling
// thread only. Never throws.
MergeOutcome runMerge(const MergeRequest &request, MergeObserver &observer);

} // namespace tavrin::merge
