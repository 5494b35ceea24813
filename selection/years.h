#pragma once
// Publication-year intervals: the records of "years.ini", the captions of
// the interval list's items and the year condition of each item.
//
//   [Count]       IntervalCount=n
//   [Interval1]   IntervalType=1..4, BYear=..., EYear=...
//
// Type 1: before BYear; 2: BYear to EYear, both included; 3: one item per
// year from BYear to EYear; 4: from BYear on.

#include "browse/category_scope.h"
#include "core/program_files.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <vector>

namespace tavrin {

struct IntervalYear {
    std::int32_t IntervalType = 0;
    std::int32_t BYear = 0;
    std::int32_t EYear = 0;
    bool operator==(const IntervalYear &) const = default;
};

// One item of the interval list: its caption and its years.
struct IntervalItem {
    QString caption;
    int type = 0; // 1 before, 2 range, 3 single year, 4 from
    int first = 0;
    int last = 0;
};

// The most items the interval list takes: a file that asks for more (a
// damaged or crafted one can ask for a hundred million) is cut there, so that
// the start stays quick whatever it says.
inline constexpr std::size_t kMaxIntervalItems = 2000;

// The records behind the nine items the list shows without "years.ini".
std::vector<IntervalYear> defaultIntervals();
// The records of "years.ini" (at most kMaxIntervalItems of them); nothing
// when the file is missing.
std::optional<std::vector<IntervalYear>> loadYearsFile(const std::filesystem::path &path);

// The items built from records, in record order (types other than 1 to 4,
// and type 3 with EYear < BYear, give none), at most kMaxIntervalItems.
struct IntervalItems {
    std::vector<IntervalItem> items;
    bool cut = false; // the records asked for more items than the list takes
};
IntervalItems intervalItems(const std::vector<IntervalYear> &records);

// Whether a publication year falls into an item's interval.
bool intervalContains(const IntervalItem &item, long long year);

// The year condition of an item on 出版日期范围 (years are numbers the
// program parsed itself, so they stand in the text).
Condition IntervalWhere(const IntervalItem &item);

// An item's caption after a count: name -- caption  ( count ) .
QString countCaption(const QString &categoryName, const QString &caption, long long count);

} // namespace tavrin
