#pragma once
// Rows of a CSV offer: UTF-8 (with or without a byte-order mark) or GB18030,
// told apart by a strict UTF-8 check of the whole file; fields separated by
// commas or tabs, whichever makes a header of one of the first lines;
// quoted fields as RFC 4180 has them (doubled quotes, separators and line
// breaks inside quotes). Line ends may be LF, CR LF or CR.

#include "offers/table_reader.h"

#include <QString>

#include <memory>

namespace tavrin::offers {

std::unique_ptr<OfferReader> openCsvOffer(const QString &path, const OfferOptions &options);

} // namespace tavrin::offers
