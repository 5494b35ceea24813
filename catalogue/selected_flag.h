#pragma once
// Lists that show books by their selected flag (the main window's book list,
// the search window and its text index, the companion's search) filter by
// one rule: all books, the unselected ones (flag '0') or the selected ones
// (flag '1'). A book whose flag is empty, null or '2' (held) shows only
// under "all". The flag values are those of catalogue/schema.h.
//
// The main window's list has a fourth filter: the books that the last check
// against the holdings marked (the table 馆藏查重, holdings/holdings_check.h),
// whatever their flag.

#include <string_view>

namespace tavrin {

enum class FlagFilter { All, Unselected, Selected, Held };

// The condition a filter adds on a collection table, to be joined to the
// others with "and"; empty for All. Held's condition has one placeholder,
// to be bound to the collection table's name (filterBindsTable).
constexpr std::string_view flagFilterCondition(FlagFilter filter)
{
    switch (filter) {
    case FlagFilter::Unselected:
        return "选中标志 = '0'";
    case FlagFilter::Selected:
        return "选中标志 = '1'";
    case FlagFilter::Held:
        // The marks are keyed by table and row id.
        return "rowid in (select 行号 from 馆藏查重 where 表名 = ?)";
    case FlagFilter::All:
        break;
    }
    return {};
}

// Whether the filter's condition takes the table's name as a bound value.
constexpr bool filterBindsTable(FlagFilter filter) { return filter == FlagFilter::Held; }

} // namespace tavrin
