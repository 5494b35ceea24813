#include "offers/table_reader.h"

namespace tavrin::offers {

bool isEmptyRow(const QStringList &cells)
{
    for (const QString &c : cells)
        if (!c.trimmed().isEmpty())
            return false;
    return true;
}

namespace {

QString columnName(const QStringList &names, qsizetype c)
{
    if (c < names.size() && !names[c].isEmpty())
        return names[c];
    return QStringLiteral("第%1列").arg(c + 1);
}

} // namespace

TableOfferReader::TableOfferReader(std::unique_ptr<RowSource> rows, const ColumnMap &map, Origin where)
    : rows_(std::move(rows)), where_(std::move(where))
{
    // Titles, dates and the vendor's name may stand above the header.
    int looked = 0;
    std::optional<HeaderRow> found;
    while (!found && looked < kHeaderSearchRows) {
        std::optional<SheetRow> row = rows_->nextRow();
        if (!row)
            break;
        if (isEmptyRow(row->cells))
            continue;
        ++looked;
        found = headerOf(row->cells, row->number, map);
    }
    if (!found)
        throw OfferError(noHeaderMessage(map));
    checkMapAgainstHeader(map, *found);
    header_ = std::move(*found);
    cellNames_.reserve(header_.names.size());
    for (qsizetype c = 0; c < header_.names.size(); ++c)
        cellNames_.append(columnName(header_.names, c));
}

std::optional<OfferItem> TableOfferReader::next()
{
    for (;;) {
        std::optional<SheetRow> row = rows_->nextRow();
        if (!row)
            return std::nullopt;
        Origin origin = where_;
        origin.number = row->number;
        if (!row->problem.isEmpty())
            return BrokenItem{origin, row->problem};
        if (isEmptyRow(row->cells))
            continue;

        OfferRecord record;
        record.origin = std::move(origin);
        for (const Role role : kAllRoles) {
            const int c = header_.column(role);
            if (c >= 0 && c < row->cells.size())
                record.field(role) = row->cells[c].trimmed();
        }
        // Every column of the header, and the cells that stand beyond it.
        const qsizetype width = std::max(cellNames_.size(), row->cells.size());
        record.cells.reserve(width);
        for (qsizetype c = 0; c < width; ++c) {
            const QString text = c < row->cells.size() ? row->cells[c] : QString();
            if (c < cellNames_.size())
                record.cells.append({cellNames_[c], text});
            else if (!text.trimmed().isEmpty())
                record.cells.append({columnName({}, c), text});
        }
        if (record.field(Role::Isbn).isEmpty() && record.field(Role::Title).isEmpty())
            return BrokenItem{record.origin, QStringLiteral("这一行既没有ISBN也没有书名")};
        return record;
    }
}

} // namespace tavrin::offers
