#include "offers/xlsx_rows.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrin::offers {

// ---------------------------------------------------------------- numbers

namespace {

// A number as the sheet stores it, written the shortest way that reads back
// the same: "9787533918453", "18", "0.38".
QString numberText(const QString &stored)
{
    bool ok = false;
    const double v = stored.toDouble(&ok);
    if (!ok)
        return stored;
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Excel writes characters that XML cannot hold as _xHHHH_ (and a literal
// "_x" as "_x005F_x").
QString unescapeXstring(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(text).sliced(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(char16_t(code)));
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

} // namespace

std::optional<std::pair<int, qint64>> cellReference(QStringView ref)
{
    qsizetype i = 0;
    qint64 column = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 0x80) {
        column = column * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (column > 16384)
            return std::nullopt;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return std::nullopt;
    bool ok = false;
    const qint64 row = ref.sliced(i).toLongLong(&ok);
    if (!ok || row < 1)
        return std::nullopt;
    return std::make_pair(static_cast<int>(column - 1), row);
}

// ------------------------------------------------------------------ dates

DateStyle dateStyleOfFormat(int id, const QString &code)
{
    switch (id) {
    case 14: case 15: case 16: case 28: case 29: case 30: case 31:
    case 51: case 53: case 54: case 58:
        return DateStyle::Date;
    case 17: case 27: case 36: case 50: case 52: case 57:
        return DateStyle::YearMonth;
    case 18: case 19: case 20: case 21: case 32: case 33: case 34: case 35:
    case 45: case 46: case 47: case 55: case 56:
        return DateStyle::Time;
    case 22:
        return DateStyle::DateTime;
    default:
        break;
    }
    if (code.isEmpty())
        return DateStyle::None;
    // The first section of the code, without quoted text, escaped
    // characters and bracketed parts (colours, locales, conditions); an
    // elapsed-time bracket ([h], [mm], [ss]) counts as a time.
    bool y = false, m = false, d = false, time = false;
    const QString section = code.section(u';', 0, 0);
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == u'"') {
            const qsizetype close = section.indexOf(u'"', i + 1);
            i = close < 0 ? section.size() : close;
            continue;
        }
        if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
            continue;
        }
        if (c == u'[') {
            const qsizetype close = section.indexOf(u']', i + 1);
            const QString inner = section.mid(i + 1, (close < 0 ? section.size() : close) - i - 1).toLower();
            if (!inner.isEmpty() && (inner[0] == u'h' || inner[0] == u'm' || inner[0] == u's')
                && inner.count(inner[0]) == inner.size())
                time = true;
            i = close < 0 ? section.size() : close;
            continue;
        }
        switch (c.toLower().unicode()) {
        case u'y':
            y = true;
            break;
        case u'm':
            m = true;
            break;
        case u'd':
            d = true;
            break;
        case u'h': case u's':
            time = true;
            break;
        default:
            break;
        }
    }
    if (d)
        return time ? DateStyle::DateTime : DateStyle::Date;
    if (y)
        return m ? DateStyle::YearMonth : DateStyle::Year;
    if (time)
        return DateStyle::Time;
    return DateStyle::None;
}

std::optional<QString> dateText(double serial, DateStyle style, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return std::nullopt;
    qint64 days = static_cast<qint64>(std::floor(serial));
    qint64 seconds = std::llround((serial - std::floor(serial)) * 86400.0);
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days);
    } else {
        // The 1900 system counts a 29 February 1900 that never was (day 60).
        if (days == 60 && style != DateStyle::Time)
            return std::nullopt;
        date = days < 60 ? QDate(1899, 12, 31).addDays(days) : QDate(1899, 12, 30).addDays(days);
    }
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600, 2, 10, QChar(u'0'))
                             .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
                             .arg(seconds % 60, 2, 10, QChar(u'0'));
    switch (style) {
    case DateStyle::None:
        return std::nullopt;
    case DateStyle::Year:
        return date.toString(QStringLiteral("yyyy"));
    case DateStyle::YearMonth:
        return date.toString(QStringLiteral("yyyy-MM"));
    case DateStyle::Date:
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    case DateStyle::DateTime:
        return date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time;
    case DateStyle::Time:
        return time;
    }
    return std::nullopt;
}

// -------------------------------------------------------------- the package

namespace {

QString zipMessage(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

class Package {
public:
    explicit Package(const QString &path) : path_(path)
    {
        int code = 0;
        zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
        if (!zip_)
            throw OfferError(QStringLiteral("无法打开Excel文件“%1”：%2").arg(path, zipMessage(code)));
    }
    ~Package() { zip_discard(zip_); }
    Package(const Package &) = delete;
    Package &operator=(const Package &) = delete;

    // The index of a part (names in a package ignore case); -1 when absent.
    zip_int64_t locate(const QString &name) const
    {
        return zip_name_locate(zip_, name.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    }
    bool has(const QString &name) const { return locate(name) >= 0; }
    zip_t *zip() const { return zip_; }
    const QString &path() const { return path_; }

    OfferError damaged(const QString &part, const QString &why) const
    {
        return OfferError(QStringLiteral("Excel文件“%1”已损坏（%2）：%3").arg(path_, part, why));
    }

private:
    QString path_;
    zip_t *zip_ = nullptr;
};

// One part of the package, inflated as it is read.
class PartStream {
public:
    PartStream(const Package &package, const QString &name) : package_(package), name_(name)
    {
        const zip_int64_t index = package.locate(name);
        if (index < 0)
            throw package.damaged(name, QStringLiteral("缺少这一部分"));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(package.zip(), static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            size_ = static_cast<qint64>(st.size);
        file_ = zip_fopen_index(package.zip(), static_cast<zip_uint64_t>(index), 0);
        if (!file_)
            throw package.damaged(name, QString::fromLocal8Bit(zip_strerror(package.zip())));
    }
    ~PartStream() { zip_fclose(file_); }
    PartStream(const PartStream &) = delete;
    PartStream &operator=(const PartStream &) = delete;

    // The next piece; empty at the end.
    QByteArray read(qsizetype max = 256 * 1024)
    {
        QByteArray piece(max, Qt::Uninitialized);
        const zip_int64_t n = zip_fread(file_, piece.data(), static_cast<zip_uint64_t>(max));
        if (n < 0)
            throw package_.damaged(name_, QString::fromLocal8Bit(zip_file_strerror(file_)));
        piece.truncate(static_cast<qsizetype>(n));
        done_ += n;
        return piece;
    }
    qint64 size() const { return size_; }
    qint64 done() const { return done_; }

private:
    const Package &package_;
    QString name_;
    zip_file_t *file_ = nullptr;
    qint64 size_ = 0;
    qint64 done_ = 0;
};

// QXmlStreamReader over a part, fed as it is inflated.
class PartXml {
public:
    PartXml(const Package &package, const QString &name) : package_(package), name_(name), stream_(package, name) {}

    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = xml_.readNext();
            if (t == QXmlStreamReader::StartElement) {
                ++depth_;
                rootSeen_ = true;
            } else if (t == QXmlStreamReader::EndElement) {
                --depth_;
            }
            if (t != QXmlStreamReader::Invalid)
                return t;
            if (xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                throw package_.damaged(name_, xml_.errorString());
            const QByteArray piece = stream_.read();
            if (!piece.isEmpty()) {
                xml_.addData(piece);
                continue;
            }
            // Fed data never tells the reader that it has ended: the part is
            // complete when its root element is.
            if (rootSeen_ && depth_ == 0)
                return QXmlStreamReader::EndDocument;
            throw package_.damaged(name_, QStringLiteral("内容不完整"));
        }
    }
    // Every token up to the end of the current element, which must have
    // been just started; the text of its character data.
    QString elementText()
    {
        QString text;
        int depth = 1;
        while (depth > 0) {
            const QXmlStreamReader::TokenType t = next();
            if (t == QXmlStreamReader::StartElement)
                ++depth;
            else if (t == QXmlStreamReader::EndElement)
                --depth;
            else if (t == QXmlStreamReader::Characters)
                text += xml_.text();
            else if (t == QXmlStreamReader::EndDocument)
                break;
        }
        return text;
    }
    QXmlStreamReader &xml() { return xml_; }
    const PartStream &stream() const { return stream_; }

private:
    const Package &package_;
    QString name_;
    PartStream stream_;
    QXmlStreamReader xml_;
    int depth_ = 0;
    bool rootSeen_ = false;
};

// The value of an attribute by its local name, whatever its namespace.
QString attribute(const QXmlStreamReader &xml, QLatin1String name)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    for (const QXmlStreamAttribute &a : attributes)
        if (a.name() == name)
            return a.value().toString();
    return {};
}

// The part a relationship target names, seen from the folder of its source.
QString resolve(const QString &sourceFolder, const QString &target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(sourceFolder.isEmpty() ? target : sourceFolder + u'/' + target);
}

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

struct Relationship {
    QString type; // the last part of the type URI: "worksheet", "sharedStrings", ...
    QString part;
};

QHash<QString, Relationship> relationshipsOf(const Package &package, const QString &part)
{
    const QString folder = folderOf(part);
    const QString rels = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/")
        + part.mid(folder.isEmpty() ? 0 : folder.size() + 1) + QStringLiteral(".rels");
    QHash<QString, Relationship> out;
    if (!package.has(rels))
        return out;
    PartXml xml(package, rels);
    for (;;) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::EndDocument)
            break;
        if (t == QXmlStreamReader::StartElement && xml.xml().name() == QLatin1String("Relationship")) {
            if (attribute(xml.xml(), QLatin1String("TargetMode")) == QLatin1String("External"))
                continue;
            const QString type = attribute(xml.xml(), QLatin1String("Type"));
            out.insert(attribute(xml.xml(), QLatin1String("Id")),
                       {type.mid(type.lastIndexOf(u'/') + 1), resolve(folder, attribute(xml.xml(), QLatin1String("Target")))});
        }
    }
    return out;
}

struct SheetEntry {
    QString name;
    QString part;
};

struct Workbook {
    QString part;
    QList<SheetEntry> sheets;
    QString sharedStrings;
    QString styles;
    bool date1904 = false;
};

Workbook readWorkbook(const Package &package)
{
    Workbook book;
    // The package's own relationships name the workbook part.
    for (const Relationship &r : relationshipsOf(package, QString()))
        if (r.type == QLatin1String("officeDocument"))
            book.part = r.part;
    if (book.part.isEmpty())
        book.part = QStringLiteral("xl/workbook.xml");
    if (!package.has(book.part))
        throw OfferError(QStringLiteral("“%1”不是Excel工作簿（.xlsx）：其中没有工作簿部分").arg(package.path()));

    const QHash<QString, Relationship> rels = relationshipsOf(package, book.part);
    for (const Relationship &r : rels) {
        if (r.type == QLatin1String("sharedStrings"))
            book.sharedStrings = r.part;
        else if (r.type == QLatin1String("styles"))
            book.styles = r.part;
    }
    PartXml xml(package, book.part);
    for (;;) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::EndDocument)
            break;
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.xml().name();
        if (name == QLatin1String("workbookPr")) {
            const QString v = attribute(xml.xml(), QLatin1String("date1904"));
            book.date1904 = v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        } else if (name == QLatin1String("sheet")) {
            // r:id: the attribute "id" in the relationships namespace.
            QString id;
            const QXmlStreamAttributes attributes = xml.xml().attributes();
            for (const QXmlStreamAttribute &a : attributes)
                if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                    id = a.value().toString();
            const auto r = rels.constFind(id);
            if (r == rels.cend() || r->type != QLatin1String("worksheet"))
                continue; // a chart sheet or a dialog sheet holds no cells
            book.sheets.append({attribute(xml.xml(), QLatin1String("name")), r->part});
        }
    }
    return book;
}

QStringList readSharedStrings(const Package &package, const QString &part)
{
    QStringList strings;
    if (part.isEmpty() || !package.has(part))
        return strings;
    PartXml xml(package, part);
    QString current;
    bool inItem = false, inText = false;
    int phonetic = 0; // inside <rPh>: reading aids, not the text
    for (;;) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::EndDocument)
            break;
        const QStringView name = xml.xml().name();
        if (t == QXmlStreamReader::StartElement) {
            if (name == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (name == QLatin1String("rPh")) {
                ++phonetic;
            } else if (name == QLatin1String("t")) {
                inText = true;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            if (name == QLatin1String("si")) {
                strings.append(unescapeXstring(current));
                inItem = false;
            } else if (name == QLatin1String("rPh")) {
                --phonetic;
            } else if (name == QLatin1String("t")) {
                inText = false;
            }
        } else if (t == QXmlStreamReader::Characters && inItem && inText && phonetic == 0) {
            current += xml.xml().text();
        }
    }
    return strings;
}

// The date style of each cell format (the s attribute of a cell).
std::vector<DateStyle> readCellStyles(const Package &package, const QString &part)
{
    std::vector<DateStyle> styles;
    if (part.isEmpty() || !package.has(part))
        return styles;
    QHash<int, QString> codes;
    std::vector<int> formatIds;
    PartXml xml(package, part);
    int inCellXfs = 0;
    for (;;) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::EndDocument)
            break;
        const QStringView name = xml.xml().name();
        if (t == QXmlStreamReader::StartElement) {
            if (name == QLatin1String("numFmt"))
                codes.insert(attribute(xml.xml(), QLatin1String("numFmtId")).toInt(),
                             attribute(xml.xml(), QLatin1String("formatCode")));
            else if (name == QLatin1String("cellXfs"))
                ++inCellXfs;
            else if (name == QLatin1String("xf") && inCellXfs > 0)
                formatIds.push_back(attribute(xml.xml(), QLatin1String("numFmtId")).toInt());
        } else if (t == QXmlStreamReader::EndElement && name == QLatin1String("cellXfs")) {
            --inCellXfs;
        }
    }
    styles.reserve(formatIds.size());
    for (const int id : formatIds)
        styles.push_back(dateStyleOfFormat(id, codes.value(id)));
    return styles;
}

struct MergeRegion {
    qint64 firstRow = 0, lastRow = 0;
    int firstColumn = 0, lastColumn = 0;
    QString value;
};

// The merged regions of a worksheet, by a pass over its inflated bytes that
// looks only for <mergeCell ref="A1:C1"> tags (with any namespace prefix).
std::vector<MergeRegion> scanMergedRegions(const Package &package, const QString &part)
{
    std::vector<MergeRegion> regions;
    PartStream stream(package, part);
    QByteArray buffer;
    constexpr QByteArrayView kName("mergeCell");
    auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    };
    for (;;) {
        const QByteArray piece = stream.read(1 << 20);
        const bool last = piece.isEmpty();
        buffer.append(piece);
        qsizetype keepFrom = std::max<qsizetype>(0, buffer.size() - 64);
        qsizetype at = 0;
        while ((at = QByteArrayView(buffer).indexOf(kName, at)) >= 0) {
            const qsizetype after = at + kName.size();
            if (after >= buffer.size())
                break;
            const char next = buffer[after];
            // The tag's start: '<', or '<prefix:'.
            qsizetype open = at - 1;
            if (open >= 0 && buffer[open] == ':') {
                --open;
                while (open >= 0 && isNameChar(buffer[open]))
                    --open;
            }
            const bool tag = open >= 0 && buffer[open] == '<'
                && (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/');
            if (!tag) {
                at = after;
                continue;
            }
            const qsizetype close = buffer.indexOf('>', after);
            if (close < 0) {
                keepFrom = std::min(keepFrom, open);
                break;
            }
            const QByteArray element = buffer.mid(after, close - after);
            const qsizetype ref = element.indexOf("ref=");
            if (ref >= 0 && ref + 5 < element.size()) {
                const char quote = element[ref + 4];
                const qsizetype end = element.indexOf(quote, ref + 5);
                const QString value = QString::fromLatin1(element.mid(ref + 5, end < 0 ? -1 : end - ref - 5));
                const auto first = cellReference(value.section(u':', 0, 0));
                const auto lastCell = cellReference(value.section(u':', 1, 1));
                if (first && lastCell) {
                    MergeRegion r;
                    r.firstColumn = std::min(first->first, lastCell->first);
                    r.lastColumn = std::max(first->first, lastCell->first);
                    r.firstRow = std::min(first->second, lastCell->second);
                    r.lastRow = std::max(first->second, lastCell->second);
                    regions.push_back(r);
                }
            }
            at = close + 1;
            keepFrom = std::max(keepFrom, std::min<qsizetype>(at, buffer.size()));
        }
        if (last)
            break;
        buffer.remove(0, std::min(keepFrom, buffer.size()));
    }
    std::sort(regions.begin(), regions.end(),
              [](const MergeRegion &a, const MergeRegion &b) { return a.firstRow < b.firstRow; });
    return regions;
}

// ------------------------------------------------------------------- rows

class XlsxRows : public RowSource {
public:
    XlsxRows(std::shared_ptr<Package> package, const Workbook &book, const SheetEntry &sheet)
        : package_(std::move(package)),
          date1904_(book.date1904),
          merges_(scanMergedRegions(*package_, sheet.part)),
          strings_(readSharedStrings(*package_, book.sharedStrings)),
          styles_(readCellStyles(*package_, book.styles)),
          xml_(*package_, sheet.part)
    {
    }

    std::optional<SheetRow> nextRow() override
    {
        if (done_)
            return std::nullopt;
        for (;;) {
            const auto t = xml_.next();
            if (t == QXmlStreamReader::EndDocument) {
                done_ = true;
                return std::nullopt;
            }
            if (t == QXmlStreamReader::EndElement && xml_.xml().name() == QLatin1String("sheetData")) {
                done_ = true;
                return std::nullopt;
            }
            if (t == QXmlStreamReader::StartElement && xml_.xml().name() == QLatin1String("row"))
                return readRow();
        }
    }

    int percentDone() const override
    {
        const PartStream &s = xml_.stream();
        if (done_ || s.size() <= 0)
            return done_ ? 100 : 0;
        return static_cast<int>(std::min<qint64>(100, s.done() * 100 / s.size()));
    }

private:
    SheetRow readRow()
    {
        SheetRow row;
        bool ok = false;
        const qint64 r = attribute(xml_.xml(), QLatin1String("r")).toLongLong(&ok);
        row.number = ok && r > 0 ? r : lastRow_ + 1;
        lastRow_ = row.number;
        int column = -1;
        for (;;) {
            const auto t = xml_.next();
            if (t == QXmlStreamReader::EndDocument)
                break;
            if (t == QXmlStreamReader::EndElement && xml_.xml().name() == QLatin1String("row"))
                break;
            if (t != QXmlStreamReader::StartElement || xml_.xml().name() != QLatin1String("c"))
                continue;
            const CellAttributes cell = cellAttributes();
            column = cell.column >= 0 ? cell.column : column + 1;
            QString problem;
            QString value = readCell(cell, &problem);
            if (!problem.isEmpty() && row.problem.isEmpty())
                row.problem = problem;
            if (column >= row.cells.size())
                row.cells.resize(column + 1);
            row.cells[column] = std::move(value);
        }
        applyMerges(row);
        return row;
    }

    enum class CellType { Number, Shared, Inline, Text, Boolean, Date };
    struct CellAttributes {
        int column = -1; // -1 without a reference
        CellType type = CellType::Number;
        int style = 0;
    };

    // The reference, type and style of the <c> element just started, in
    // one pass over its attributes.
    CellAttributes cellAttributes()
    {
        CellAttributes cell;
        const QXmlStreamAttributes attributes = xml_.xml().attributes();
        for (const QXmlStreamAttribute &a : attributes) {
            const QStringView name = a.name();
            const QStringView value = a.value();
            if (name == u"r") {
                if (const auto ref = cellReference(value))
                    cell.column = ref->first;
            } else if (name == u"t") {
                if (value == u"s")
                    cell.type = CellType::Shared;
                else if (value == u"inlineStr")
                    cell.type = CellType::Inline;
                else if (value == u"str" || value == u"e")
                    cell.type = CellType::Text;
                else if (value == u"b")
                    cell.type = CellType::Boolean;
                else if (value == u"d")
                    cell.type = CellType::Date;
            } else if (name == u"s") {
                cell.style = value.toInt();
            }
        }
        return cell;
    }

    // The cell whose <c> element was just started, as text.
    QString readCell(const CellAttributes &cell, QString *problem)
    {
        QString stored;
        QString inline_;
        bool hasInline = false;
        int depth = 1;
        while (depth > 0) {
            const auto t = xml_.next();
            if (t == QXmlStreamReader::EndDocument)
                break;
            if (t == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (t != QXmlStreamReader::StartElement)
                continue;
            ++depth;
            const QStringView name = xml_.xml().name();
            if (name == QLatin1String("v")) {
                stored = xml_.elementText();
                --depth;
            } else if (name == QLatin1String("is")) {
                hasInline = true;
                inline_ = inlineText();
                --depth;
            }
            // <f> and anything else: read past through depth.
        }
        switch (cell.type) {
        case CellType::Shared: {
            if (stored.isEmpty())
                return {};
            bool ok = false;
            const qsizetype index = QStringView(stored).trimmed().toLongLong(&ok);
            if (!ok || index < 0 || index >= strings_.size()) {
                *problem = QStringLiteral("单元格引用的共享字符串（%1）不存在").arg(stored);
                return {};
            }
            return strings_[index];
        }
        case CellType::Inline:
            return unescapeXstring(inline_);
        case CellType::Text:
            return unescapeXstring(stored);
        case CellType::Boolean:
            return stored.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case CellType::Date: {
            QString iso = stored.trimmed();
            if (iso.endsWith(QLatin1String("T00:00:00")))
                iso.chop(9);
            return iso.replace(u'T', u' ');
        }
        case CellType::Number:
            break;
        }
        if (hasInline)
            return unescapeXstring(inline_);
        if (stored.isEmpty())
            return {};
        // A number; in a date format, the date it stands for.
        const int style = cell.style;
        if (style >= 0 && static_cast<std::size_t>(style) < styles_.size()
            && styles_[static_cast<std::size_t>(style)] != DateStyle::None) {
            bool isNumber = false;
            const double serial = stored.toDouble(&isNumber);
            if (isNumber)
                if (const auto text = dateText(serial, styles_[static_cast<std::size_t>(style)], date1904_))
                    return *text;
        }
        return numberText(stored.trimmed());
    }

    // The text of an <is> element just started: its <t> runs, without the
    // phonetic runs.
    QString inlineText()
    {
        QString text;
        int depth = 1, phonetic = 0;
        bool inText = false;
        while (depth > 0) {
            const auto t = xml_.next();
            if (t == QXmlStreamReader::EndDocument)
                break;
            const QStringView name = xml_.xml().name();
            if (t == QXmlStreamReader::StartElement) {
                ++depth;
                if (name == QLatin1String("rPh"))
                    ++phonetic;
                else if (name == QLatin1String("t"))
                    inText = true;
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
                if (name == QLatin1String("rPh"))
                    --phonetic;
                else if (name == QLatin1String("t"))
                    inText = false;
            } else if (t == QXmlStreamReader::Characters && inText && phonetic == 0) {
                text += xml_.xml().text();
            }
        }
        return text;
    }

    // Gives the cells that merged regions cover the value of the region.
    void applyMerges(SheetRow &row)
    {
        while (nextMerge_ < merges_.size() && merges_[nextMerge_].firstRow <= row.number)
            active_.push_back(nextMerge_++);
        std::erase_if(active_, [&](std::size_t i) { return merges_[i].lastRow < row.number; });
        for (const std::size_t i : active_) {
            MergeRegion &m = merges_[i];
            if (row.cells.size() <= m.lastColumn)
                row.cells.resize(m.lastColumn + 1);
            if (m.firstRow == row.number)
                m.value = row.cells[m.firstColumn];
            for (int c = m.firstColumn; c <= m.lastColumn; ++c)
                if (!(row.number == m.firstRow && c == m.firstColumn))
                    row.cells[c] = m.value;
        }
    }

    std::shared_ptr<Package> package_;
    bool date1904_;
    std::vector<MergeRegion> merges_;
    std::size_t nextMerge_ = 0;
    std::vector<std::size_t> active_;
    QStringList strings_;
    std::vector<DateStyle> styles_;
    PartXml xml_;
    qint64 lastRow_ = 0;
    bool done_ = false;
};

const SheetEntry &chooseSheet(const Workbook &book, const QString &wanted, const QString &path)
{
    if (book.sheets.isEmpty())
        throw OfferError(QStringLiteral("Excel文件“%1”中没有工作表").arg(path));
    if (wanted.isEmpty())
        return book.sheets.front();
    for (const SheetEntry &s : book.sheets)
        if (s.name == wanted)
            return s;
    QStringList names;
    for (const SheetEntry &s : book.sheets)
        names.append(s.name);
    throw OfferError(QStringLiteral("Excel文件“%1”中没有名为“%2”的工作表；有：%3").arg(path, wanted, names.join(u'、')));
}

} // namespace

std::unique_ptr<OfferReader> openXlsxOffer(const QString &path, const OfferOptions &options)
{
    auto package = std::make_shared<Package>(path);
    const Workbook book = readWorkbook(*package);
    const SheetEntry &sheet = chooseSheet(book, options.sheet, path);
    Origin where;
    where.file = path;
    where.sheet = sheet.name;
    return std::make_unique<TableOfferReader>(std::make_unique<XlsxRows>(package, book, sheet), options.columns, where);
}

QStringList xlsxSheetNames(const QString &path)
{
    const Package package(path);
    QStringList names;
    for (const SheetEntry &s : readWorkbook(package).sheets)
        names.append(s.name);
    return names;
}

} // namespace tavrin::offers
