#include "offers/marc_reader.h"

#include "offers/text_decoding.h"

#include <QFile>

#include <optional>

namespace tavrin::offers {
namespace {

constexpr char kRecordEnd = 0x1D;
constexpr char kFieldEnd = 0x1E;
constexpr char kSubfieldStart = 0x1F;

std::optional<qint64> digits(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    qint64 v = 0;
    for (const char c : bytes) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

int digitOr(char c, int fallback) { return c >= '0' && c <= '9' ? c - '0' : fallback; }

QString tagText(QByteArrayView tag) { return QString::fromLatin1(tag.data(), tag.size()); }

} // namespace

std::variant<MarcFrame, QString> parseIso2709(QByteArrayView record)
{
    constexpr qsizetype kLeader = 24;
    if (record.size() < kLeader + 1)
        return QStringLiteral("记录太短（%1字节），不是ISO 2709记录").arg(record.size());
    const QByteArrayView leader = record.first(kLeader);
    const std::optional<qint64> length = digits(leader.sliced(0, 5));
    const std::optional<qint64> base = digits(leader.sliced(12, 5));
    if (!length || !base)
        return QStringLiteral("头标区的记录长度或数据起始位置不是数字");
    if (*length != record.size() + 1)
        return QStringLiteral("头标区的记录长度（%1）与实际长度（%2）不符").arg(*length).arg(record.size() + 1);
    if (*base <= kLeader || *base > record.size() || record[*base - 1] != kFieldEnd)
        return QStringLiteral("头标区的数据起始位置（%1）不对").arg(*base);
    const int indicatorCount = digitOr(leader[10], -1);
    const int codeLength = digitOr(leader[11], -1);
    if (indicatorCount < 0 || codeLength < 1)
        return QStringLiteral("头标区的指示符长度或子字段标识符长度不是数字");
    // The entry map: lengths of the field length, the start and the part
    // defined by the implementation; "450 " when left blank.
    const int lengthDigits = digitOr(leader[20], 4);
    const int startDigits = digitOr(leader[21], 5);
    const int implDigits = digitOr(leader[22], 0);
    const qsizetype entrySize = 3 + lengthDigits + startDigits + implDigits;
    const QByteArrayView directory = record.sliced(kLeader, *base - 1 - kLeader);
    if (lengthDigits == 0 || startDigits == 0 || directory.size() % entrySize != 0)
        return QStringLiteral("目录区的长度（%1）不是目录项长度（%2）的整数倍").arg(directory.size()).arg(entrySize);
    const QByteArrayView data = record.sliced(*base);

    MarcFrame frame;
    frame.leader = leader.toByteArray();
    frame.fields.reserve(directory.size() / entrySize);
    for (qsizetype e = 0; e < directory.size(); e += entrySize) {
        const QByteArrayView entry = directory.sliced(e, entrySize);
        const QByteArrayView tag = entry.first(3);
        const std::optional<qint64> fieldLength = digits(entry.sliced(3, lengthDigits));
        const std::optional<qint64> start = digits(entry.sliced(3 + lengthDigits, startDigits));
        if (!fieldLength || !start)
            return QStringLiteral("字段%1的目录项不是数字").arg(tagText(tag));
        if (*fieldLength < 1 || *start + *fieldLength > data.size())
            return QStringLiteral("字段%1超出记录末尾（起始%2，长度%3，数据区%4字节）")
                .arg(tagText(tag))
                .arg(*start)
                .arg(*fieldLength)
                .arg(data.size());
        const QByteArrayView bytes = data.sliced(*start, *fieldLength);
        if (bytes.back() != kFieldEnd)
            return QStringLiteral("字段%1的长度不对：没有在字段结束符处结束").arg(tagText(tag));
        const QByteArrayView body = bytes.chopped(1);
        MarcField field;
        field.tag = tag.toByteArray();
        if (field.isControl()) {
            field.data = body.toByteArray();
        } else {
            if (body.size() < indicatorCount)
                return QStringLiteral("字段%1短于指示符").arg(tagText(tag));
            field.indicators = body.first(indicatorCount).toByteArray();
            const QByteArrayView rest = body.sliced(indicatorCount);
            qsizetype at = rest.indexOf(kSubfieldStart);
            while (at >= 0) {
                qsizetype next = rest.indexOf(kSubfieldStart, at + 1);
                const QByteArrayView piece = rest.sliced(at + 1, (next < 0 ? rest.size() : next) - at - 1);
                if (piece.size() >= codeLength - 1 && !piece.isEmpty()) {
                    MarcSubfield sub;
                    sub.code = piece[0];
                    sub.data = piece.sliced(codeLength - 1).toByteArray();
                    field.subfields.append(std::move(sub));
                }
                at = next;
            }
        }
        frame.fields.append(std::move(field));
    }
    return frame;
}

namespace {

const QByteArray *firstSubfield(const MarcField *field, char code)
{
    if (!field)
        return nullptr;
    for (const MarcSubfield &s : field->subfields)
        if (s.code == code)
            return &s.data;
    return nullptr;
}

const QByteArray *firstSubfield(const MarcFrame &frame, const char *tag, char code)
{
    for (const MarcField &f : frame.fields)
        if (f.tag == tag)
            if (const QByteArray *s = firstSubfield(&f, code))
                return s;
    return nullptr;
}

enum class Charset { Utf8, Gb18030, Unknown };

// Field 100 $a, positions 26-29: the character sets of the record.
Charset declaredCharset(const MarcFrame &frame)
{
    const QByteArray *general = firstSubfield(frame, "100", 'a');
    if (!general || general->size() < 28)
        return Charset::Unknown;
    const QByteArray sets = general->mid(26, 4);
    if (sets.startsWith("50"))
        return Charset::Utf8;
    if (sets.trimmed().isEmpty())
        return Charset::Unknown;
    return Charset::Gb18030;
}

// Text as XML character data or attribute value: markup characters as
// entities, line ends and tabs as character references (so that no parser
// normalises them away), characters that XML 1.0 cannot hold as U+FFFD.
void appendXml(QString &out, const QString &text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out.append(QLatin1String("&amp;"));
            break;
        case u'<':
            out.append(QLatin1String("&lt;"));
            break;
        case u'>':
            out.append(QLatin1String("&gt;"));
            break;
        case u'"':
            out.append(QLatin1String("&quot;"));
            break;
        case u'\t':
            out.append(QLatin1String("&#9;"));
            break;
        case u'\n':
            out.append(QLatin1String("&#10;"));
            break;
        case u'\r':
            out.append(QLatin1String("&#13;"));
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
                out.append(QChar(QChar::ReplacementCharacter));
            else
                out.append(c);
        }
    }
}

class MarcOfferReader : public OfferReader {
public:
    explicit MarcOfferReader(const QString &path) : path_(path), file_(path)
    {
        if (!file_.open(QIODevice::ReadOnly))
            throw OfferError(QStringLiteral("无法打开文件“%1”：%2").arg(path, file_.errorString()));
        size_ = file_.size();
    }

    std::optional<OfferItem> next() override
    {
        std::optional<Chunk> chunk = nextChunk();
        if (!chunk)
            return std::nullopt;
        Origin origin;
        origin.file = path_;
        origin.number = ++number_;
        origin.offset = chunk->offset;
        if (!chunk->problem.isEmpty())
            return BrokenItem{origin, chunk->problem};
        std::variant<MarcFrame, QString> parsed = parseIso2709(chunk->bytes);
        if (const QString *problem = std::get_if<QString>(&parsed))
            return BrokenItem{origin, *problem};
        OfferRecord record = toRecord(std::get<MarcFrame>(parsed), chunk->bytes);
        record.origin = std::move(origin);
        if (record.field(Role::Isbn).isEmpty() && record.field(Role::Title).isEmpty())
            return BrokenItem{record.origin, QStringLiteral("记录既没有ISBN（010 $a）也没有题名（200 $a）")};
        return record;
    }

    int percentDone() const override
    {
        return size_ <= 0 ? 100 : static_cast<int>((bufferStart_ + pos_) * 100 / size_);
    }

private:
    struct Chunk {
        qint64 offset = 0;
        QByteArray bytes;
        QString problem;
    };

    // Reads more of the file into the buffer; false at its end.
    bool fill()
    {
        if (atEnd_)
            return false;
        if (pos_ > 0) { // drop what was consumed
            buffer_.remove(0, pos_);
            bufferStart_ += pos_;
            scan_ -= pos_;
            pos_ = 0;
        }
        const QByteArray more = file_.read(1 << 20);
        if (more.isEmpty()) {
            if (file_.error() != QFileDevice::NoError)
                throw OfferError(QStringLiteral("读取文件“%1”出错：%2").arg(path_, file_.errorString()));
            atEnd_ = true;
            return false;
        }
        buffer_.append(more);
        return true;
    }

    // The bytes up to the next record terminator.
    std::optional<Chunk> nextChunk()
    {
        // Line breaks (and a DOS end-of-file mark) between records.
        for (;;) {
            while (pos_ < buffer_.size() && (buffer_[pos_] == '\r' || buffer_[pos_] == '\n' || buffer_[pos_] == 0x1A))
                ++pos_;
            if (pos_ < buffer_.size() || !fill())
                break;
        }
        if (pos_ >= buffer_.size())
            return std::nullopt;
        Chunk chunk;
        chunk.offset = bufferStart_ + pos_;
        scan_ = pos_;
        const QString tooLong = QStringLiteral("超过%1字节仍没有记录结束符，不是ISO 2709记录").arg(kMaxIso2709Record);
        for (;;) {
            const qsizetype end = buffer_.indexOf(kRecordEnd, scan_);
            if (end >= 0) {
                if (end - pos_ > kMaxIso2709Record)
                    chunk.problem = tooLong;
                else
                    chunk.bytes = buffer_.mid(pos_, end - pos_);
                pos_ = end + 1;
                return chunk;
            }
            scan_ = buffer_.size();
            if (buffer_.size() - pos_ > kMaxIso2709Record) {
                // No record is this long: skip to the next terminator
                // without holding the bytes.
                chunk.problem = tooLong;
                for (;;) {
                    const qsizetype e = buffer_.indexOf(kRecordEnd, pos_);
                    if (e >= 0) {
                        pos_ = e + 1;
                        return chunk;
                    }
                    pos_ = buffer_.size();
                    if (!fill())
                        return chunk;
                }
            }
            if (!fill()) {
                chunk.problem = QStringLiteral("文件末尾的记录没有记录结束符，文件可能不完整");
                pos_ = buffer_.size();
                return chunk;
            }
        }
    }

    OfferRecord toRecord(const MarcFrame &frame, const QByteArray &bytes)
    {
        Charset charset = declaredCharset(frame);
        if (charset != Charset::Gb18030)
            charset = isStrictUtf8(bytes) ? Charset::Utf8 : Charset::Gb18030;
        const bool utf8 = charset == Charset::Utf8;

        // Every field decoded once, for the roles and for the MARCXML.
        struct Field {
            const MarcField *raw;
            QString control;
            QList<std::pair<char, QString>> subfields;
        };
        QList<Field> fields;
        fields.reserve(frame.fields.size());
        for (const MarcField &f : frame.fields) {
            Field d{&f, {}, {}};
            if (f.isControl()) {
                d.control = utf8 ? QString::fromUtf8(f.data) : gb_.decode(f.data);
            } else {
                d.subfields.reserve(f.subfields.size());
                for (const MarcSubfield &sub : f.subfields)
                    d.subfields.append({sub.code, utf8 ? QString::fromUtf8(sub.data) : gb_.decode(sub.data)});
            }
            fields.append(std::move(d));
        }
        auto first = [&](const char *tag, char code) -> QString {
            for (const Field &f : fields)
                if (f.raw->tag == tag)
                    for (const auto &[c, text] : f.subfields)
                        if (c == code)
                            return text.trimmed();
            return {};
        };

        OfferRecord record;
        record.field(Role::Isbn) = first("010", 'a');
        record.field(Role::Price) = first("010", 'd');
        for (const Field &f : fields) {
            if (f.raw->tag != "200")
                continue;
            QString title, author;
            for (const auto &[code, text] : f.subfields) {
                if (code == 'a')
                    title += (title.isEmpty() ? QString() : QStringLiteral("；")) + text.trimmed();
                else if (code == 'e')
                    title += QStringLiteral("：") + text.trimmed();
                else if (code == 'f' && author.isEmpty())
                    author = text.trimmed();
            }
            record.field(Role::Title) = title;
            record.field(Role::Author) = author;
            break;
        }
        if (record.field(Role::Author).isEmpty())
            record.field(Role::Author) = first("701", 'a');
        if (record.field(Role::Author).isEmpty())
            record.field(Role::Author) = first("702", 'a');
        record.field(Role::Publisher) = first("210", 'c');
        record.field(Role::PublicationDate) = first("210", 'd');
        record.field(Role::Pages) = first("215", 'a');
        record.field(Role::ClassNumber) = first("690", 'a');

        // The record as MARCXML.
        QString &xml = record.marcXml;
        xml.reserve(bytes.size() + 64 * fields.size());
        xml.append(QLatin1String("<record xmlns=\"http://www.loc.gov/MARC21/slim\"><leader>"));
        appendXml(xml, QString::fromLatin1(frame.leader));
        xml.append(QLatin1String("</leader>"));
        for (const Field &f : fields) {
            const QString tag = QString::fromLatin1(f.raw->tag);
            if (f.raw->isControl()) {
                xml.append(QLatin1String("<controlfield tag=\""));
                appendXml(xml, tag);
                xml.append(QLatin1String("\">"));
                appendXml(xml, f.control);
                xml.append(QLatin1String("</controlfield>"));
                continue;
            }
            xml.append(QLatin1String("<datafield tag=\""));
            appendXml(xml, tag);
            xml.append(QLatin1String("\" ind1=\""));
            appendXml(xml, QString::fromLatin1(f.raw->indicators.left(1)));
            xml.append(QLatin1String("\" ind2=\""));
            appendXml(xml, QString::fromLatin1(f.raw->indicators.mid(1, 1)));
            xml.append(QLatin1String("\">"));
            for (const auto &[code, text] : f.subfields) {
                xml.append(QLatin1String("<subfield code=\""));
                appendXml(xml, QString(QLatin1Char(code)));
                xml.append(QLatin1String("\">"));
                appendXml(xml, text);
                xml.append(QLatin1String("</subfield>"));
            }
            xml.append(QLatin1String("</datafield>"));
        }
        xml.append(QLatin1String("</record>"));
        return record;
    }

    QString path_;
    QFile file_;
    qint64 size_ = 0;
    QByteArray buffer_;
    qint64 bufferStart_ = 0; // file offset of buffer_[0]
    qsizetype pos_ = 0;      // start of what is not consumed
    qsizetype scan_ = 0;     // where the search for a terminator goes on
    bool atEnd_ = false;
    qint64 number_ = 0;
    Gb18030Decoder gb_;
};

} // namespace

std::unique_ptr<OfferReader> openMarcOffer(const QString &path)
{
    return std::make_unique<MarcOfferReader>(path);
}

} // namespace tavrin::offers
