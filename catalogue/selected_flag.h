#pragma once
// Lists that show books by their selected flag (the main window's book list,
// the search window and its text index, the companion's search) filter by
// one rule: all books, the unselected ones (flag '0') or the selected ones
// (flag '1'). A book whose flag is empty, null or '2' (held) shows only
// under "all". The flag values are those of catalogue/schema.h.

#include <string_view>

namespace tavrin {

enum class FlagFilter { All, Unselected, Selected };

// The condition a filter adds on a collection table's 选中标志, to be joined
// to the others with "and"; empty for All.
constexpr std::string_view flagFilterCondition(FlagFilter filter)
{
    switch (filter) {
    case FlagFilter::Unselected:
        return "选中标志 = '0'";
    case FlagFilter::Selected:
        return "选中标志 = '1'";
    case FlagFilter::All:
        break;
    }
    return {};
}

} // namespace tavrin
