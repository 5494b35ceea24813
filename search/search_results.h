#pragma once
// The rows a search listed, in the order they were found: each is one book
// by its collection table and row id, with the tick the list shows for it.
// The selection actions act on exactly these rows.

#include "search/search_batch.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrin::search {

struct ListedRow {
    std::int64_t rowid = 0;
    std::uint8_t collection = 0; // 编号 of its collection table
    bool ticked = false;
};

// The listed rows of one collection: indexes [begin, end) of the list.
struct CollectionRange {
    std::uint8_t collection = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

class SearchResults {
public:
    void clear();
    // Adds a batch's rows at the end. Throws std::invalid_argument for a
    // table that is not a collection table.
    void append(const SearchBatch &batch);

    std::size_t size() const { return rows_.size(); }
    const std::vector<ListedRow> &rows() const { return rows_; }
    bool empty() const { return rows_.empty(); }
    const ListedRow &operator[](std::size_t index) const { return rows_[index]; }
    std::string_view table(std::size_t index) const;
    void setTicked(std::size_t index, bool ticked) { rows_[index].ticked = ticked; }

    // The collections with listed rows, in the order they were found.
    const std::vector<CollectionRange> &ranges() const { return ranges_; }

private:
    std::vector<ListedRow> rows_;
    std::vector<CollectionRange> ranges_;
};

} // namespace tavrin::search
