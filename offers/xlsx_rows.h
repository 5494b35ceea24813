#pragma once
// Rows of an .xlsx worksheet. The package is opened with libzip; the
// workbook, its relationships, the styles and the shared strings are read
// whole (they are small, and the cells refer to the shared strings), the
// worksheet is streamed through QXmlStreamReader as it is inflated.
//
// Cells: shared strings (rich-text runs joined, phonetic runs left out),
// inline strings, numbers (written the shortest way that reads back the
// same), numbers in a date or time format as date text ("2019-03-01",
// "2019-03" for a year-month format, "2019" for a year format, "2019-03-01
// 08:30:00", "08:30:00"), booleans as TRUE/FALSE, errors and formula
// strings as their text. Cells that are missing from a row (sparse r="C5"
// references) are empty.
//
// Merged cells: the value of a merged region applies to every cell it
// covers. The regions stand after the cells in the worksheet, so they are
// found first by a quick pass over the inflated bytes that looks only for
// <mergeCell> tags (a '<' in cell text is always escaped, so only markup
// can match).

#include "offers/table_reader.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tavrin::offers {

std::unique_ptr<OfferReader> openXlsxOffer(const QString &path, const OfferOptions &options);
QStringList xlsxSheetNames(const QString &path);

// How a number format shows a number that is a date or time.
enum class DateStyle { None, Year, YearMonth, Date, DateTime, Time };
// The built-in formats (by id) and custom format codes that show dates.
DateStyle dateStyleOfFormat(int numFmtId, const QString &formatCode);
// A date serial number as its text in the style; nothing for a serial that
// is no date (negative, beyond 9999-12-31, or 1900-02-29, which never was).
std::optional<QString> dateText(double serial, DateStyle style, bool date1904);

// "C5" -> column 2 (from 0), row 5; nothing when the reference is no cell.
std::optional<std::pair<int, qint64>> cellReference(QStringView ref);

} // namespace tavrin::offers
