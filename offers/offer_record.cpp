#include "offers/offer_record.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavrin::offers {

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
    QJsonArray pairs;
    for (const auto &[header, text] : cells)
        pairs.append(QJsonArray{header, text});
    return QString::fromUtf8(QJsonDocument(pairs).toJson(QJsonDocument::Compact));
}

} // namespace tavrin::offers
