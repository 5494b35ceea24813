#pragma once
// Removing duplicate book numbers from the records of a merge.

#include "merge/record_runs.h"
#include "results/result_record.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace tavrin::merge {

// Called with the index of the record being handled and the record count.
using RecordProgress = std::function<void(std::size_t index, std::size_t count)>;

// The pass that removes the duplicates of finished runs: goes through the
// records kept, one per book number, and calls progress for every tenth
// record read and the last one, as one pass over all the records read would.
// Returns the number of records kept.
std::size_t countKept(const RecordRuns &runs, const RecordProgress &progress = {});

// Keeps one record per book number: the one that comes last in records (so
// a later input wins over an earlier one, and a later line of a file over an
// earlier line), with its Rest and ClassNumber unchanged. The records are
// then in the order of their book numbers' GBK bytes, compared as unsigned
// values, a shorter number first when it begins the longer one ("10001"
// before "9", an empty number first). No locale, no case folding.
// progress is called for every tenth record and the last one, in one pass
// over the records. Everything is held in memory.
void RemoveDuplicates(std::vector<results::SaveDate> &records, const RecordProgress &progress = {});

} // namespace tavrin::merge
