#include "offers/offer_record.h"

namespace tavrin::offers {
namespace {

// A JSON string: quotes, backslashes and control characters escaped.
void appendJsonString(QString &out, const QString &text)
{
    out.append(u'"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out.append(u'\\');
            out.append(c);
        } else if (u == u'\n') {
            out.append(QLatin1String("\\n"));
        } else if (u == u'\r') {
            out.append(QLatin1String("\\r"));
        } else if (u == u'\t') {
            out.append(QLatin1String("\\t"));
        } else if (u < 0x20) {
            out.append(QStringLiteral("\\u%1").arg(int(u), 4, 16, QChar(u'0')));
        } else {
            out.append(c);
        }
    }
    out.append(u'"');
}

} // namespace

QString roleName(Role role)
{
    switch (role) {
    case Role::Isbn:
        return QStringLiteral("ISBN");
    case Role::Title:
        return QStringLiteral("书名");
    case Role::Author:
        return QStringLiteral("作者");
    case Role::Publisher:
        return QStringLiteral("出版社");
    case Role::PublicationDate:
        return QStringLiteral("出版日期");
    case Role::Price:
        return QStringLiteral("定价");
    case Role::ClassNumber:
        return QStringLiteral("分类号");
    case Role::Pages:
        return QStringLiteral("页数");
    case Role::Copies:
        return QStringLiteral("复本数");
    }
    return {};
}

QString OfferRecord::rawText() const
{
    if (!marcXml.isEmpty())
        return marcXml;
    QString out;
    out.reserve(32 * cells.size());
    out.append(u'[');
    for (qsizetype i = 0; i < cells.size(); ++i) {
        out.append(i == 0 ? QLatin1String("[") : QLatin1String(",["));
        appendJsonString(out, cells[i].first);
        out.append(u',');
        appendJsonString(out, cells[i].second);
        out.append(u']');
    }
    out.append(u']');
    return out;
}

} // namespace tavrin::offers
