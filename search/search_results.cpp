#include "search/search_results.h"

#include "catalogue/collections.h"

#include <stdexcept>

namespace tavrin::search {

void SearchResults::clear()
{
    rows_.clear();
    rows_.shrink_to_fit();
    ranges_.clear();
}

void SearchResults::append(const SearchBatch &batch)
{
    if (batch.rowids.empty())
        return;
    const auto number = collectionNumber(batch.table);
    if (!number)
        throw std::invalid_argument("'" + batch.table + "' is not a collection of the catalogue");
    const auto collection = static_cast<std::uint8_t>(*number);
    const std::size_t begin = rows_.size();
    rows_.reserve(begin + batch.rowids.size());
    for (std::size_t i = 0; i < batch.rowids.size(); ++i)
        rows_.push_back({batch.rowids[i], collection, i < batch.selected.size() && batch.selected[i]});
    if (!ranges_.empty() && ranges_.back().collection == collection && ranges_.back().end == begin)
        ranges_.back().end = rows_.size();
    else
        ranges_.push_back({collection, begin, rows_.size()});
}

std::string_view SearchResults::table(std::size_t index) const
{
    return *collectionTable(rows_[index].collection);
}

} // namespace tavrin::search
