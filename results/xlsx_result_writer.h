#pragma once
// The Excel workbook of picked books that a vendor takes back: one sheet
// "挑书结果" with the header row ISBN, 书名, 作者, 出版社, 出版日期, 定价,
// 分类号, 复本数, 小计, KX号, one row per book and a totals row.
//
// ISBN, KX号 and every other text are text cells (an ISBN keeps its leading
// zeros and all thirteen digits); 定价 is a number with two decimals, empty
// for a book without price; 复本数 a whole number; 小计 the number 定价 ×
// 复本数, empty without price. The totals row after the last book holds
// "合计", the number of books (shown as 共N种), the number of books without
// price (under 定价, shown as 无定价N种) and the sums of 复本数 and 小计 as
// formulas with their values already computed. Sums are made in fen, exact.
// The header row stays in view when scrolling, and an autofilter spans the
// header and the books.
//
// Rows are written to disk as they come (the workbook holds one row in
// memory), so a list of any length costs the same memory. The file is built
// under a temporary name beside the target and renamed onto it by commit();
// without commit() the target stays as it was and nothing is left behind.

#include "results/pick_row.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace tavrin::results {

class XlsxResultWriter {
public:
    // Starts the workbook. Throws FileError when the target's folder
    // takes no new file or the workbook cannot be started.
    explicit XlsxResultWriter(const std::filesystem::path &target);
    // Without commit(): the temporary file goes, the target stays as it was.
    ~XlsxResultWriter();
    XlsxResultWriter(const XlsxResultWriter &) = delete;
    XlsxResultWriter &operator=(const XlsxResultWriter &) = delete;

    // Adds a book's row. Throws FileError when it cannot be written (a
    // text longer than a cell takes, more books than a sheet has rows); the
    // file cannot be committed then.
    void write(const PickRow &book);
    // Writes the totals row, completes the file and renames it onto the
    // target. Throws FileError; the file is given up then.
    void commit();

    std::int64_t books() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tavrin::results
