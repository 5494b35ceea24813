#pragma once
// The header row of a spreadsheet or CSV offer: which column plays which
// role. Columns are recognised by their names (ISBN; 书名/题名/正题名;
// 作者/著者/责任者; 出版社/出版者; 出版日期/出版时间/出版年; 定价/价格/单价;
// 中图分类号/分类号; 页数/页码; 副本数/复本数), and a list that names them
// otherwise is read with a mapping the user gives, such as
// "书名=图书名称,定价=码洋".

#include "offers/offer_record.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace tavrin::offers {

// A header name as it is compared: full-width forms folded to their ASCII
// twins, blanks removed (inside too: tables often space out 书  名), Latin
// letters in upper case.
QString normalizeHeaderName(QStringView name);

// The role that a header name stands for, or none.
std::optional<Role> roleOfHeaderName(QStringView name);

// The user's names for columns: role -> the header of its column.
class ColumnMap {
public:
    // Reads "角色=列名" pairs separated by commas, semicolons or line
    // breaks (full-width forms too). A role may be named by any of its
    // recognised names (题名=图书名称). Throws OfferError naming every
    // unknown role, pair without '=', empty column name or role given twice.
    static ColumnMap parse(const QString &text);

    bool isEmpty() const;
    // The column name given for the role; empty when none.
    const QString &column(Role role) const { return columns_[static_cast<std::size_t>(role)]; }
    void set(Role role, const QString &column) { columns_[static_cast<std::size_t>(role)] = column; }

private:
    std::array<QString, kRoleCount> columns_;
};

struct HeaderRow {
    qint64 number = 0;  // its row number in the sheet (line number in a CSV)
    QStringList names;  // the header text of each column, trimmed
    // The column of each role, -1 when the list has none.
    std::array<int, kRoleCount> columns;

    int column(Role role) const { return columns[static_cast<std::size_t>(role)]; }
    int roleCount() const;
};

// How many of the first rows may come before the header (titles, a date,
// the vendor's name): empty rows are not counted.
inline constexpr int kHeaderSearchRows = 30;

// The row as a header: the columns of the roles it names, by the map first
// and by the recognised names for the other roles (the first column of a
// name wins). Nothing when the row names neither ISBN nor 书名, or names
// only one role.
std::optional<HeaderRow> headerOf(const QStringList &cells, qint64 number, const ColumnMap &map);

// Throws OfferError when a column the map names is not in the header.
void checkMapAgainstHeader(const ColumnMap &map, const HeaderRow &header);

// The message when no row of the first rows is a header.
QString noHeaderMessage(const ColumnMap &map);

} // namespace tavrin::offers
