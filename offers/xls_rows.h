#pragma once
// Rows of an .xls worksheet (Excel 97-2003, BIFF), read through libfreexl.
// Texts come as UTF-8, numbers are written the shortest way that reads back
// the same, cells in a date or time format as "2019-03-01",
// "2019-03-01 08:30:00" or "08:30:00". libfreexl does not give the merged
// regions of a sheet: a merged region's value stands in its first cell only.

#include "offers/table_reader.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tavrin::offers {

std::unique_ptr<OfferReader> openXlsOffer(const QString &path, const OfferOptions &options);
QStringList xlsSheetNames(const QString &path);

} // namespace tavrin::offers
