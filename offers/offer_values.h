#pragma once
// The values that an offer writes as free text, read the lenient way that
// vendors' lists and catalogue records need. Each returns nothing for a
// text it cannot read; the raw text stays in the record.

#include <QString>
#include <QStringView>

#include <optional>

namespace tavrin::offers {

// A price in fen (hundredths of a yuan): "CNY18.00", "18.00元", "￥18",
// "¥18", "18", "0.38元", "RMB 25.5", "人民币18元", "1,280.00". A currency
// label may stand before the number and 元 after it; anything else makes
// the text unreadable. More than two decimals are rounded half up.
std::optional<qint64> priceInFen(QStringView text);
// 1800 -> "18.00".
QString formatFen(qint64 fen);

// The year of a date text: its first four digits ("2005", "2004.7",
// "1985.07", "2019年3月", "2019-03-01" as an Excel date cell reads,
// "c2005", "[2005]", "20050301"). Nothing when the text has no run of four
// digits or they are no year between 1000 and 2999.
std::optional<int> yearOf(QStringView text);

// The number of pages: the first number of the text, thousands separators
// allowed ("206页", "20,369页", "0720", "xii, 206页"). Nothing without digits.
std::optional<qint64> pagesOf(QStringView text);

// The number of copies: a whole number ("2", "2册", "2.0" as a spreadsheet
// may store it). Nothing otherwise.
std::optional<qint64> copiesOf(QStringView text);

} // namespace tavrin::offers
