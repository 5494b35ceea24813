#include "offers/csv_rows.h"

#include "offers/text_decoding.h"

#include <QFile>

namespace tavrin::offers {
namespace {

// The file's bytes, mapped into memory for as long as any row source reads
// them.
class MappedFile {
public:
    explicit MappedFile(const QString &path) : file_(path)
    {
        if (!file_.open(QIODevice::ReadOnly))
            throw OfferError(QStringLiteral("无法打开文件“%1”：%2").arg(path, file_.errorString()));
        if (file_.size() > 0) {
            const uchar *p = file_.map(0, file_.size());
            if (!p)
                throw OfferError(QStringLiteral("无法读取文件“%1”：%2").arg(path, file_.errorString()));
            bytes_ = QByteArrayView(reinterpret_cast<const char *>(p), file_.size());
        }
    }
    QByteArrayView bytes() const { return bytes_; }

private:
    QFile file_;
    QByteArrayView bytes_;
};

struct CsvText {
    std::shared_ptr<MappedFile> file;
    QByteArrayView body; // after a byte-order mark
    bool utf8 = true;
};

class CsvRows : public RowSource {
public:
    CsvRows(CsvText text, char separator) : text_(std::move(text)), separator_(separator) {}

    std::optional<SheetRow> nextRow() override
    {
        const QByteArrayView b = text_.body;
        if (pos_ >= b.size())
            return std::nullopt;
        SheetRow row;
        row.number = line_;
        const qint64 firstLine = line_;
        QByteArray field;
        bool quoted = false;
        for (;;) {
            if (pos_ >= b.size()) { // end of the file ends the row
                if (quoted)
                    row.problem = QStringLiteral("引号没有闭合：从第%1行起到文件末尾").arg(firstLine);
                row.cells.append(decode(field));
                return row;
            }
            const char c = b[pos_];
            if (quoted) {
                if (c == '"') {
                    if (pos_ + 1 < b.size() && b[pos_ + 1] == '"') {
                        field.append('"');
                        pos_ += 2;
                    } else {
                        quoted = false;
                        ++pos_;
                    }
                    continue;
                }
                if (c == '\n' || (c == '\r' && !(pos_ + 1 < b.size() && b[pos_ + 1] == '\n')))
                    ++line_;
                field.append(c);
                ++pos_;
                continue;
            }
            if (c == separator_) {
                row.cells.append(decode(field));
                field.clear();
                ++pos_;
                continue;
            }
            if (c == '\r' || c == '\n') {
                pos_ += (c == '\r' && pos_ + 1 < b.size() && b[pos_ + 1] == '\n') ? 2 : 1;
                ++line_;
                row.cells.append(decode(field));
                return row;
            }
            // A quote opens a quoted part only at the start of a field; a
            // quote inside an unquoted field is a character of it.
            if (c == '"' && field.isEmpty()) {
                quoted = true;
                ++pos_;
                continue;
            }
            // The bytes up to the next special character go in one piece.
            qsizetype end = pos_ + 1;
            while (end < b.size()) {
                const char d = b[end];
                if (d == separator_ || d == '\r' || d == '\n' || d == '"')
                    break;
                ++end;
            }
            field.append(b.sliced(pos_, end - pos_));
            pos_ = end;
        }
    }

    int percentDone() const override
    {
        return text_.body.isEmpty() ? 100 : static_cast<int>(pos_ * 100 / text_.body.size());
    }

private:
    QString decode(const QByteArray &bytes)
    {
        return text_.utf8 ? QString::fromUtf8(bytes) : gb_.decode(bytes);
    }

    CsvText text_;
    char separator_;
    qsizetype pos_ = 0;
    qint64 line_ = 1;
    Gb18030Decoder gb_;
};

// The line (from 1) of the first header that the separator makes among the
// first rows, and the roles it names; nothing when it makes none.
std::optional<std::pair<qint64, int>> headerWith(const CsvText &text, char separator, const ColumnMap &map)
{
    CsvRows rows(text, separator);
    int looked = 0;
    while (looked < kHeaderSearchRows) {
        std::optional<SheetRow> row = rows.nextRow();
        if (!row)
            break;
        if (isEmptyRow(row->cells))
            continue;
        ++looked;
        if (const std::optional<HeaderRow> h = headerOf(row->cells, row->number, map))
            return std::make_pair(h->number, h->roleCount());
    }
    return std::nullopt;
}

char sniffSeparator(const CsvText &text, const ColumnMap &map)
{
    const auto comma = headerWith(text, ',', map);
    const auto tab = headerWith(text, '\t', map);
    if (comma && tab) {
        if (comma->first != tab->first)
            return comma->first < tab->first ? ',' : '\t';
        return tab->second > comma->second ? '\t' : ',';
    }
    if (tab)
        return '\t';
    return ',';
}

} // namespace

std::unique_ptr<OfferReader> openCsvOffer(const QString &path, const OfferOptions &options)
{
    CsvText text;
    text.file = std::make_shared<MappedFile>(path);
    text.body = text.file->bytes();
    if (text.body.startsWith("\xEF\xBB\xBF"))
        text.body = text.body.sliced(3);
    text.utf8 = isStrictUtf8(text.body);
    const char separator = sniffSeparator(text, options.columns);
    Origin where;
    where.file = path;
    return std::make_unique<TableOfferReader>(std::make_unique<CsvRows>(text, separator), options.columns, where);
}

} // namespace tavrin::offers
