#pragma once
// The readers of tables (.xlsx, .xls, CSV) share one road from rows of cell
// texts to records: a row source yields the rows, the table reader finds the
// header among the first rows, skips empty rows and makes a record of each
// other row.

#include "offers/column_map.h"
#include "offers/offer_reader.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace tavrin::offers {

struct SheetRow {
    qint64 number = 0;  // row number (line number in a CSV)
    QStringList cells;  // the texts of its cells from column A on
    QString problem;    // why the row cannot be read; empty for a good row
};

class RowSource {
public:
    virtual ~RowSource() = default;
    // The next row; nothing at the end. Rows may be skipped (a sparse sheet)
    // and may have any number of cells.
    virtual std::optional<SheetRow> nextRow() = 0;
    virtual int percentDone() const = 0;
};

// True when every cell is blank.
bool isEmptyRow(const QStringList &cells);

class TableOfferReader : public OfferReader {
public:
    // Reads the first rows of the source up to its header. Throws
    // OfferError when none of the first rows is a header, or when the map
    // names a column the header lacks.
    TableOfferReader(std::unique_ptr<RowSource> rows, const ColumnMap &map, Origin where);

    std::optional<OfferItem> next() override;
    int percentDone() const override { return rows_->percentDone(); }
    const HeaderRow *header() const override { return &header_; }

private:
    std::unique_ptr<RowSource> rows_;
    HeaderRow header_;
    QStringList cellNames_;
    Origin where_;
};

} // namespace tavrin::offers
