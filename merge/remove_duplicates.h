#pragma once
// Removing duplicate book numbers from the records of a merge.

#include "results/result_record.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace tavrin::merge {

// Called with the index of the record being handled and the record count.
using RecordProgress = std::function<void(std::size_t index, std::size_t count)>;

// Keeps one record per book number: the one that comes last in records (so
// a later input wins over an earlier one, and a later line of a file over an
// earlier line), with its Rest and ClassNumber unchanged. The records are
// then in the order of their book numbers' GBK bytes, compared as unsigned
// values, a shorter number first when it begins the longer one ("10001"
// before "9", an empty number first). No locale, no case folding.
// progress is called for every tenth record and the last one, in one pass
// over the records.
void RemoveDuplicates(std::vector<results::SaveDate> &records, const RecordProgress &progress = {});

// The same over the records of several inputs, taken in the order of the
// inputs as if they were one list; returns the records kept (moved out of
// inputs, whose other records are left as they were or moved from).
std::vector<results::SaveDate> RemoveDuplicates(std::vector<std::vector<results::SaveDate>> &inputs,
                                                const RecordProgress &progress = {});

} // namespace tavrin::merge
