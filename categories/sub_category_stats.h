#pragma once
// Sub-category statistics: the books of a category counted per publication
// year in nine fixed intervals, one row per sub-category (or one row for a
// category without sub-categories), and a last row "其他" for the books that
// none of the listed sub-categories claims.
//
// A book counts for the first listed category whose class number begins its
// own: the one scope rule of a category (browse/category_scope.h), so that a
// row shows the books a click on that category lists. The categories come
// from 分类表 in its own order; the books are read with one grouped statement
// (class number and year) and matched in memory, so a category of tens of
// thousands of books costs one pass over its index.

#include "browse/category_scope.h"
#include "db/database.h"
#include "core/logs.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

inline constexpr int kStatsIntervals = 9;
inline constexpr const char *kOtherCategoryName = "其他";
inline constexpr const char *kTotalRowName = "合计";
// Shown by the caller when the category statement finds no category.
inline constexpr const char *kNoCategoriesMessage = "没有找到相关书目";

// The statistics record of one category.
struct tagCTGData {
    std::array<std::int32_t, kStatsIntervals> counts{}; // books per interval
    std::int32_t total = 0;                              // books counted in any interval
    std::int32_t codeLength = 0;                         // characters of classNo
    std::string classNo;                                 // 分类号
    std::string name;                                    // 分类名称, or "其他"
    bool operator==(const tagCTGData &) const = default;
};

// The interval (0 to 8) of a publication year: before 1990; 1990-1994;
// 1995-1999; 2000; 2001; 2002; 2003; 2004; 2005 on. Every range includes
// its last year.
int statsInterval(std::int64_t year);
// The column captions of the nine intervals ("1990年前" ... "2005年后").
const std::array<const char *, kStatsIntervals> &statsIntervalCaptions();

// What to count.
struct StatsRequest {
    std::string table;     // the collection: 图书馆代码 of the categories
    std::string classNo;   // the containing category (withOther) or the one category
    int level = 0;         // 级别 of the categories counted
    bool withOther = true; // the categories contained in classNo plus "其他"; else classNo alone
    CategoryScope books;   // whose books are counted
};

// The form for a category chosen in the tree: one with sub-categories counts
// those one level down, plus "其他"; one without counts itself alone.
// Nothing for a node that has no book list (above the collections) or whose
// level is not a number.
std::optional<StatsRequest> statsRequestFor(const CategoryScope &scope);

// The category chosen by collection and class number, as the tree would give
// it: its level from 分类表 (a collection's own prefix is level 1) and the
// number of categories it contains. Nothing when the catalogue has no such
// category. Throws DbError.
std::optional<CategoryScope> categoryScopeOf(db::Connection &catalogue, const std::string &table,
                                             const std::string &classNo);

struct StatsResult {
    std::vector<tagCTGData> rows;
    // kNoCategoriesMessage when there is no category to count, for the caller
    // to show; empty otherwise.
    std::string message;
    // Why the statistics could not be read (a statement failed; the operation
    // log has the record); empty when they were. The rows are then empty.
    std::string failure;
    // Books whose year could not be read: each has its record in err.txt
    // and is counted nowhere.
    std::int64_t unreadableBooks = 0;
};

// The category statement: the categories of the request, values bound, in
// the spelling of the catalogue's engine.
db::Statement statsCategoryStatement(const StatsRequest &request, db::Engine engine = db::Engine::Sqlite);
// The books of a scope grouped by class number and year, with the number of
// books in each group; a year that is not a whole number reads as null.
db::Statement statsBookStatement(const CategoryScope &books, db::Engine engine = db::Engine::Sqlite);

// Counts. Opening the catalogue may fail ("Open Database failer: " and the
// message to the operation log, and the next statement tries again); a
// statement that fails writes "insert出错\n" there and ends the count with
// no rows. A book whose year cannot be read gets its record in err.txt
// (CR LF, its class number, " || ", " || ", "0").
StatsResult SearchChild(db::Connection &catalogue, const StatsRequest &request, const Logs &logs);

// The table as text cells: the header (name, class number, the nine
// intervals, total), one line per record and the total line "合计".
std::vector<std::vector<std::string>> statsTable(const std::vector<tagCTGData> &rows);
// Lines of cells joined by tabs, each line ended by lineEnd.
std::string tabSeparated(const std::vector<std::vector<std::string>> &lines, std::string_view lineEnd);

} // namespace tavrin
