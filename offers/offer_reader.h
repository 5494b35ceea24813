#pragma once
// Reading a vendor's offer file, one item at a time. The readers stream:
// a sheet of a hundred thousand rows or a MARC file of a hundred thousand
// records is never held whole in memory (an .xlsx keeps its table of shared
// strings, which its cells refer to; an .xls is loaded by libfreexl, which
// holds at most 65,536 rows).

#include "offers/column_map.h"
#include "offers/offer_error.h"
#include "offers/offer_record.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tavrin::offers {

enum class OfferFormat { Xlsx, Xls, Csv, Marc };

// The kind of an offer file, from its first bytes: a zip package is an
// .xlsx, an OLE compound file an .xls, a text that begins with an ISO 2709
// leader a MARC file, anything else CSV. Throws OfferError when the file
// cannot be read.
OfferFormat detectOfferFormat(const QString &path);

struct OfferOptions {
    // The worksheet of a workbook to read; empty for the first one.
    QString sheet;
    // Columns that a list names in its own way (Excel and CSV only).
    ColumnMap columns;
};

class OfferReader {
public:
    virtual ~OfferReader() = default;
    // The next record or broken item; nothing at the end of the source.
    // Throws OfferError when the rest of the file cannot be read (a damaged
    // zip package or worksheet): the items before it stand.
    virtual std::optional<OfferItem> next() = 0;
    // How much of the source has been read, 0 to 100.
    virtual int percentDone() const = 0;
    // Excel and CSV: the row that was taken for the header, and which role
    // each column plays; empty for MARC.
    virtual const HeaderRow *header() const { return nullptr; }
};

// Opens an offer file of any of the four kinds. Throws OfferError when the
// file cannot be opened, is none of them, has no such sheet, or (Excel and
// CSV) has no header row or lacks a column that options.columns names.
std::unique_ptr<OfferReader> openOffer(const QString &path, const OfferOptions &options = {});

// The names of the worksheets of an .xlsx or .xls file, in workbook order;
// one empty name for a CSV or MARC file. Throws OfferError.
QStringList offerSheetNames(const QString &path);

} // namespace tavrin::offers
