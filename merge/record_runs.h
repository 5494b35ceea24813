#pragma once
// The records of a merge put in the order of their book numbers, one record
// per number, in memory that does not grow with the input.
//
// Records are added in the order they are read. They are held in memory up
// to a limit; when they reach it, they are sorted by the GBK bytes of their
// book numbers (the same numbers in the order they came) and written to a
// run file, where each book number stands once: the record that came last,
// with the count of records of that number it stands for. The run files go
// to a directory of their own, made beside the output when the first run is
// written and removed with everything in it when the object goes, whether
// the merge completed, failed or was cancelled. The kept records are then
// read by merging the runs and what is still in memory, a later run winning
// over an earlier one; so they are the same as if every record had been
// held in memory at once.

#include "core/replacement_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::merge {

struct RunLimits {
    // Memory for the records held at once: their texts and an index entry
    // of 32 bytes each. When they reach it, they become a run file.
    std::size_t runBytes = std::size_t{32} << 20;
    // Run files read at once (each through a buffer of 128 KB); more runs
    // than that are first merged into fewer, in groups of this many.
    std::size_t mergeWidth = 64;
};

// A failure to write or read a run file (a full disk, for one); the text
// names the file.
class RunFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record kept: the last of its book number, with the number of records
// added that carry that book number. Its texts are good during the call only.
struct KeptRecord {
    std::string_view BookNumber;
    std::string_view Rest;
    std::string_view ClassNumber;
    std::string_view Byline; // as the reader handed it on; usually empty
    std::size_t records = 1;
};

namespace detail {
struct RunEntry;
}

class RecordRuns {
public:
    // Run files are made in a temporary folder beside target (a
    // TemporaryFolder, so that one left by a killed merge goes with
    // the next cleaning), made when the first run is written.
    explicit RecordRuns(std::filesystem::path target, RunLimits limits = {});
    // Removes the run files and their directory.
    ~RecordRuns();
    RecordRuns(const RecordRuns &) = delete;
    RecordRuns &operator=(const RecordRuns &) = delete;

    // Before finish(). Throws RunFileError when a run cannot be written.
    void add(std::string_view bookNumber, std::string_view rest, std::string_view classNumber,
             std::string_view byline = {});

    // Ends the adding: sorts what is in memory, and merges run files while
    // there are more than the merge width allows. poll is called between
    // steps of that work (it may throw to stop it).
    void finish(const std::function<void()> &poll = {});

    // After finish(): calls f for every kept record in the byte order of the
    // GBK book numbers, compared as unsigned values, a number first when it
    // begins a longer one. May be called again; what f throws passes through.
    void forEachKept(const std::function<void(const KeptRecord &)> &f) const;

    std::size_t recordCount() const { return count_; }
    // Run files written (merges of runs included); 0 while all fits in memory.
    std::size_t runsWritten() const { return runsWritten_; }

private:
    void spill();
    std::filesystem::path newRunFile();
    void mergeRunFiles(std::size_t first, std::size_t last, const std::function<void()> &poll);

    std::filesystem::path target_;
    RunLimits limits_;
    std::string arena_; // the records held, one after another
    std::vector<detail::RunEntry> entries_; // one per record held, 32 bytes each
    std::optional<TemporaryFolder> directory_; // of the run files, once made
    std::vector<std::filesystem::path> runFiles_; // in the order of their records
    std::size_t count_ = 0;
    std::size_t runsWritten_ = 0;
    bool finished_ = false;
};

} // namespace tavrin::merge
