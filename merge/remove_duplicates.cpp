#include "merge/remove_duplicates.h"

#include "merge/merge_progress.h"

#include <limits>

namespace tavrin::merge {

std::size_t countKept(const RecordRuns &runs, const RecordProgress &progress)
{
    const std::size_t count = runs.recordCount();
    std::size_t index = 0;
    std::size_t kept = 0;
    runs.forEachKept([&](const KeptRecord &r) {
        // The records of one book number are handled together; each of them
        // counts for the progress.
        if (progress)
            for (std::size_t i = index; i < index + r.records; ++i)
                if (progressDue(i, count, kLineProgressStep))
                    progress(i, count);
        index += r.records;
        ++kept;
    });
    return kept;
}

void RemoveDuplicates(std::vector<results::SaveDate> &records, const RecordProgress &progress)
{
    RecordRuns runs({}, {std::numeric_limits<std::size_t>::max(), 2});
    for (const results::SaveDate &r : records)
        runs.add(r.BookNumber, r.Rest, r.ClassNumber);
    runs.finish();
    countKept(runs, progress);
    std::vector<results::SaveDate> kept;
    runs.forEachKept([&](const KeptRecord &r) {
        kept.push_back({std::string(r.BookNumber), std::string(r.Rest), std::string(r.ClassNumber), nullptr});
    });
    records = std::move(kept);
}

} // namespace tavrin::merge
