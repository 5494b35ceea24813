#include "results/xlsx_result_writer.h"

#include "core/file_io.h"
#include "core/replacement_file.h"
#include "core/unique_fd.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace tavrin::results {
namespace {

enum Column : lxw_col_t {
    kIsbn,
    kTitle,
    kAuthor,
    kPublisher,
    kPublished,
    kPrice,
    kClassNumber,
    kCopies,
    kSubtotal,
    kBookNumber,
    kColumnCount,
};

struct ColumnLayout {
    const char *header;
    double width; // in characters of the default font
};

// Widths that fit the usual values: thirteen digits of an ISBN, a long
// Chinese title, a year and month, a price in the ten thousands.
constexpr std::array<ColumnLayout, kColumnCount> kColumns = {{
    {"ISBN", 17},
    {"书名", 42},
    {"作者", 20},
    {"出版社", 22},
    {"出版日期", 11},
    {"定价", 11},
    {"分类号", 12},
    {"复本数", 8},
    {"小计", 12},
    {"KX号", 14},
}};

constexpr const char *kSheetName = "挑书结果";
// The most characters an Excel cell holds.
constexpr int kMaxCellCharacters = 32767;

std::string columnLetter(lxw_col_t column) { return std::string(1, static_cast<char>('A' + column)); }

double yuan(std::int64_t fen) { return static_cast<double>(fen) / 100.0; }

// The name of the root element of an XML text that begins with head.
std::string rootElement(const std::string &head)
{
    std::size_t at = 0;
    while ((at = head.find('<', at)) != std::string::npos) {
        if (at + 1 < head.size() && head[at + 1] != '?' && head[at + 1] != '!') {
            const std::size_t end = head.find_first_of(" \t\r\n/>", at + 1);
            return end == std::string::npos ? std::string() : head.substr(at + 1, end - at - 1);
        }
        ++at;
    }
    return {};
}

// Why the finished package is incomplete; empty when every XML part of it
// ends with the closing tag of its root element. The library builds the
// parts in temporary files and does not notice when writing them fails (a
// full disk): a part cut short would otherwise go into the package unseen.
std::string incompletePart(const std::filesystem::path &package)
{
    int code = 0;
    zip_t *zip = zip_open(package.c_str(), ZIP_RDONLY, &code);
    if (!zip)
        return "无法打开写好的文件";
    std::string problem;
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    std::string piece(64 * 1024, '\0');
    for (zip_int64_t i = 0; i < entries && problem.empty(); ++i) {
        const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        if (!name.ends_with(".xml") && !name.ends_with(".rels"))
            continue;
        zip_file_t *part = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (!part) {
            problem = name;
            break;
        }
        std::string head, tail;
        zip_int64_t n = 0;
        while ((n = zip_fread(part, piece.data(), piece.size())) > 0) {
            if (head.size() < 512)
                head.append(piece.data(), static_cast<std::size_t>(std::min<zip_int64_t>(n, 512)));
            tail.append(piece.data(), static_cast<std::size_t>(n));
            if (tail.size() > 256)
                tail.erase(0, tail.size() - 256);
        }
        zip_fclose(part);
        while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back())))
            tail.pop_back();
        const std::string root = rootElement(head);
        if (n < 0 || root.empty() || !tail.ends_with("</" + root + ">"))
            problem = name;
    }
    zip_discard(zip);
    return problem.empty() ? problem : "写好的文件不完整（" + problem + "），磁盘是否已满？";
}

} // namespace

struct XlsxResultWriter::State {
    explicit State(const std::filesystem::path &target) : file(target) {}
    ~State()
    {
        // A workbook never closed writes nothing: freeing it drops its rows
        // (and their temporary files) without creating the package.
        if (workbook)
            lxw_workbook_free(workbook);
    }

    [[noreturn]] void fail(const std::string &why)
    {
        failed = true;
        throw FileError("无法写入文件 " + file.target().string() + "：" + why);
    }

    void check(lxw_error error, const char *column = nullptr)
    {
        if (error == LXW_NO_ERROR)
            return;
        if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED && column)
            fail("第" + std::to_string(books + 1) + "本书的“" + column + "”超过了Excel单元格能放的" +
                 std::to_string(kMaxCellCharacters) + "个字符");
        if (error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE)
            fail("书太多，超过了Excel工作表的" + std::to_string(LXW_ROW_MAX) + "行");
        fail(lxw_strerror(error));
    }

    void text(lxw_row_t row, lxw_col_t column, const std::string &value)
    {
        if (!value.empty())
            check(worksheet_write_string(sheet, row, column, value.c_str(), nullptr), kColumns[column].header);
    }

    ReplacementFile file;
    lxw_workbook *workbook = nullptr;
    lxw_worksheet *sheet = nullptr;
    lxw_format *boldFormat = nullptr; // the header and "合计"
    lxw_format *moneyFormat = nullptr;
    lxw_format *wholeFormat = nullptr;
    lxw_format *totalBooksFormat = nullptr;
    lxw_format *totalUnpricedFormat = nullptr;
    lxw_format *totalMoneyFormat = nullptr;
    lxw_format *totalWholeFormat = nullptr;

    std::int64_t books = 0;
    std::int64_t copies = 0;
    std::int64_t subtotalFen = 0;
    std::int64_t unpriced = 0;
    bool failed = false;
    bool committed = false;
};

XlsxResultWriter::XlsxResultWriter(const std::filesystem::path &target) : state_(std::make_unique<State>(target))
{
    State &s = *state_;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    s.workbook = workbook_new_opt(s.file.temporaryPath().c_str(), &options);
    if (!s.workbook)
        s.fail("无法建立Excel工作簿");
    s.sheet = workbook_add_worksheet(s.workbook, kSheetName);
    if (!s.sheet)
        s.fail("无法建立Excel工作表（临时文件夹是否可写？）");

    auto format = [&s](bool bold, const char *number) {
        lxw_format *f = workbook_add_format(s.workbook);
        if (bold)
            format_set_bold(f);
        if (number)
            format_set_num_format(f, number);
        return f;
    };
    s.boldFormat = format(true, nullptr);
    s.moneyFormat = format(false, "0.00");
    s.wholeFormat = format(false, "0");
    s.totalBooksFormat = format(true, "\"共\"0\"种\"");
    s.totalUnpricedFormat = format(true, "\"无定价\"0\"种\"");
    s.totalMoneyFormat = format(true, "0.00");
    s.totalWholeFormat = format(true, "0");

    for (lxw_col_t c = 0; c < kColumnCount; ++c) {
        s.check(worksheet_set_column(s.sheet, c, c, kColumns[c].width, nullptr));
        s.check(worksheet_write_string(s.sheet, 0, c, kColumns[c].header, s.boldFormat));
    }
    worksheet_freeze_panes(s.sheet, 1, 0);
}

XlsxResultWriter::~XlsxResultWriter() = default;

std::int64_t XlsxResultWriter::books() const { return state_->books; }

void XlsxResultWriter::write(const PickRow &book)
{
    State &s = *state_;
    if (s.failed || s.committed)
        s.fail("文件已放弃或已完成，不能再添加");
    if (s.books + 2 > LXW_ROW_MAX) // the header, this book and the totals row
        s.check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    const auto row = static_cast<lxw_row_t>(s.books + 1);
    s.text(row, kIsbn, book.isbn);
    s.text(row, kTitle, book.title);
    s.text(row, kAuthor, book.author);
    s.text(row, kPublisher, book.publisher);
    s.text(row, kPublished, book.published);
    if (book.priceFen)
        s.check(worksheet_write_number(s.sheet, row, kPrice, yuan(*book.priceFen), s.moneyFormat));
    s.text(row, kClassNumber, book.classNumber);
    s.check(worksheet_write_number(s.sheet, row, kCopies, book.copies, s.wholeFormat));
    if (book.priceFen) {
        const std::int64_t subtotal = *book.priceFen * book.copies;
        s.check(worksheet_write_number(s.sheet, row, kSubtotal, yuan(subtotal), s.moneyFormat));
        s.subtotalFen += subtotal;
    } else {
        ++s.unpriced;
    }
    s.text(row, kBookNumber, book.bookNumber);
    s.copies += book.copies;
    ++s.books;
}

void XlsxResultWriter::commit()
{
    State &s = *state_;
    if (s.committed)
        return;
    if (s.failed)
        s.fail("写入中途出错，文件已放弃");

    // The autofilter spans the header and the books. Rows go to disk as they
    // are finished, and a range may not end above the row being written: so
    // it is set while the last book's row is still the current one.
    s.check(worksheet_autofilter(s.sheet, 0, 0, static_cast<lxw_row_t>(s.books), kColumnCount - 1));
    const auto totals = static_cast<lxw_row_t>(s.books + 1);
    s.check(worksheet_write_string(s.sheet, totals, kIsbn, "合计", s.boldFormat));
    s.check(worksheet_write_number(s.sheet, totals, kTitle, static_cast<double>(s.books), s.totalBooksFormat));
    s.check(worksheet_write_number(s.sheet, totals, kPrice, static_cast<double>(s.unpriced), s.totalUnpricedFormat));
    if (s.books > 0) {
        // Formulas, so that the sums follow the librarian's changes; their
        // values are given too, for readers that do not compute.
        const std::string last = std::to_string(s.books + 1);
        auto sum = [&last](lxw_col_t c) {
            const std::string letter = columnLetter(c);
            return "=SUM(" + letter + "2:" + letter + last + ")";
        };
        s.check(worksheet_write_formula_num(s.sheet, totals, kCopies, sum(kCopies).c_str(), s.totalWholeFormat,
                                            static_cast<double>(s.copies)));
        s.check(worksheet_write_formula_num(s.sheet, totals, kSubtotal, sum(kSubtotal).c_str(),
                                            s.totalMoneyFormat, yuan(s.subtotalFen)));
        // ISBNs and book numbers are text on purpose.
        const std::string textCells = "A2:A" + last + " J2:J" + last;
        s.check(worksheet_ignore_errors(s.sheet, LXW_IGNORE_NUMBER_STORED_AS_TEXT, textCells.c_str()));
    } else {
        s.check(worksheet_write_number(s.sheet, totals, kCopies, 0, s.totalWholeFormat));
        s.check(worksheet_write_number(s.sheet, totals, kSubtotal, 0, s.totalMoneyFormat));
    }

    // Closing writes the package and frees the workbook, whatever happens.
    lxw_workbook *workbook = s.workbook;
    s.workbook = nullptr;
    s.check(workbook_close(workbook));
    if (const std::string problem = incompletePart(s.file.temporaryPath()); !problem.empty())
        s.fail(problem);

    {
        const UniqueFd fd(::open(s.file.temporaryPath().c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd || ::fsync(fd.get()) != 0)
            s.fail(std::strerror(errno));
    }
    s.file.commit();
    s.committed = true;
}

} // namespace tavrin::results
