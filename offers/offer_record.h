#pragma once
// A vendor's offer is a sequence of book records, whatever file it came in:
// an Excel workbook (.xlsx or .xls), a CSV text or a CNMARC ISO 2709 file.
// A record carries the fields the program uses, by role and as text, all of
// the source's other data untouched, and the place it came from. A part of
// the source that is no book record (a row without ISBN and title, a MARC
// record whose frame is broken) comes as a broken item instead, so that an
// importer can report and reject it and go on with the rest.

#include <QList>
#include <QString>

#include <array>
#include <utility>
#include <variant>

namespace tavrin::offers {

// The fields of a book that an offer can fill.
enum class Role {
    Isbn,
    Title,           // 书名
    Author,          // 作者
    Publisher,       // 出版社
    PublicationDate, // 出版日期
    Price,           // 定价
    ClassNumber,     // 分类号 (中图分类号)
    Pages,           // 页数
    Copies,          // 复本数
};
inline constexpr int kRoleCount = 9;
inline constexpr std::array<Role, kRoleCount> kAllRoles = {
    Role::Isbn, Role::Title, Role::Author, Role::Publisher, Role::PublicationDate,
    Role::Price, Role::ClassNumber, Role::Pages, Role::Copies,
};

// The role's name as the program shows it: ISBN, 书名, 作者, 出版社,
// 出版日期, 定价, 分类号, 页数, 复本数.
QString roleName(Role role);

// Where a record or a broken item came from.
struct Origin {
    QString file;   // the path as it was opened
    QString sheet;  // the worksheet of a workbook; empty for CSV and MARC
    // The row number as the spreadsheet shows it (from 1); in a CSV the
    // number of the line on which the row begins (from 1); in a MARC file
    // the number of the record (from 1, broken ones counted).
    qint64 number = 0;
    // In a MARC file the byte offset of the record; -1 elsewhere.
    qint64 offset = -1;
};

struct OfferRecord {
    // The text of each role, trimmed; empty when the source has none.
    std::array<QString, kRoleCount> fields;
    // Excel and CSV: every column of the row as (header, cell text), in the
    // order of the columns, duplicates and empty cells included. A column
    // without a header is named 第N列.
    QList<std::pair<QString, QString>> cells;
    // MARC: the whole record as MARCXML (one <record> element), decoded.
    QString marcXml;
    Origin origin;

    const QString &field(Role role) const { return fields[static_cast<std::size_t>(role)]; }
    QString &field(Role role) { return fields[static_cast<std::size_t>(role)]; }
    // The source's data as one text to keep beside the book: the MARCXML of
    // a MARC record, or for a row a JSON array of [header, text] pairs.
    QString rawText() const;
};

// A part of the source that could not be read as a record.
struct BrokenItem {
    Origin origin;
    QString reason; // for the user
};

using OfferItem = std::variant<OfferRecord, BrokenItem>;

} // namespace tavrin::offers
