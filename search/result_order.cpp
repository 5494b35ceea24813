#include "search/result_order.h"

#include "catalogue/collections.h"
#include "core/gbk.h"

#include <algorithm>

namespace tavrin::search {

int sortColumnOf(int column) { return column >= 1 && column <= 4 ? column : 0; }

std::vector<std::uint32_t> sortedOrder(ResultRowReader &reader, const std::vector<ListedRow> &rows, int column,
                                       const std::function<bool()> &keepGoing)
{
    constexpr std::size_t kAskEvery = 4096;
    column = sortColumnOf(column);
    // The keys are converted once: a comparison would convert two texts.
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (keepGoing && i % kAskEvery == kAskEvery - 1 && !keepGoing())
            return {};
        const ResultText text = reader.read(*collectionTable(rows[i].collection), rows[i].rowid);
        keys.emplace_back(toGbk(resultColumn(text, column)), static_cast<std::uint32_t>(i));
    }
    const bool ascending = column == 0;
    std::stable_sort(keys.begin(), keys.end(), [ascending](const auto &a, const auto &b) {
        const int c = compareGbkBytesNoCase(a.first, b.first);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const auto &key : keys)
        order.push_back(key.second);
    return order;
}

} // namespace tavrin::search
