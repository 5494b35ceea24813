#pragma once
// The progress of a merge as the window shows it: when a step reports, and
// the percentage text of ShowMergeProgress.

#include <cstddef>
#include <string>

namespace tavrin::merge {

// Records between two reports while duplicates are removed and while a text
// or tab result is written, and while a database result is written.
inline constexpr std::size_t kLineProgressStep = 10;
inline constexpr std::size_t kDatabaseProgressStep = 50;

// Whether record index (0-based) of count is reported: every step-th record
// and always the last.
inline bool progressDue(std::size_t index, std::size_t count, std::size_t step)
{
    return index % step == 0 || index + 1 == count;
}

// The percentage text for record index of count: (index + 1) * 100 / count
// rounded to single precision, written in decimals with at most 15
// significant digits and no trailing zeros, then cut two characters after
// the decimal point (or after three characters when there is none), and
// "%" appended. 1 of 3 gives "33.33%", 2 of 3 "66.66%", 1 of 8 "12.5%",
// 1 of 2 "50%", 3 of 3 "100%", 1 of 1000 "0.10%". Empty for count 0.
std::string mergeProgressText(std::size_t index, std::size_t count);

} // namespace tavrin::merge
