#pragma once
// Reading the texts of listed rows by their collection table and row id, on
// the connection of whoever shows them. Only the rows that are shown (or
// printed, or sorted) are read.

#include "db/database.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::search {

// The columns of a result row, in the list's order (书名, 作者, id号 = KX号,
// 出版日期, 分类号) and the selected flag as stored now.
struct ResultText {
    std::string title;
    std::string author;
    std::string bookNumber;
    std::string published;
    std::string classNumber;
    std::string flag;
    bool exists = false; // false for a row deleted since it was listed
};

inline constexpr int kResultTextColumns = 5;
// Column k (0 to 4) of a row as the list shows it.
const std::string &resultColumn(const ResultText &row, int column);

class ResultRowReader {
public:
    explicit ResultRowReader(db::Connection &catalogue);
    ~ResultRowReader();
    ResultRowReader(const ResultRowReader &) = delete;
    ResultRowReader &operator=(const ResultRowReader &) = delete;

    // Throws DbError (also for a table that is not a collection table).
    ResultText read(std::string_view table, std::int64_t rowid);
    // Forgets the prepared statements (before the connection is closed).
    void reset() { statements_.clear(); }

private:
    db::Connection &catalogue_;
    std::map<std::string, std::unique_ptr<db::Prepared>, std::less<>> statements_;
};

} // namespace tavrin::search
