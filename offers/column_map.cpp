#include "offers/column_map.h"

#include "offers/offer_error.h"

#include <QRegularExpression>

namespace tavrin::offers {
namespace {

struct RoleNames {
    Role role;
    std::initializer_list<const char16_t *> names;
};

// The names a vendor's list gives each column, already in their compared
// form (see normalizeHeaderName).
const RoleNames kRoleNames[] = {
    {Role::Isbn, {u"ISBN"}},
    {Role::Title, {u"书名", u"题名", u"正题名"}},
    {Role::Author, {u"作者", u"著者", u"责任者"}},
    {Role::Publisher, {u"出版社", u"出版者"}},
    {Role::PublicationDate, {u"出版日期", u"出版时间", u"出版年"}},
    {Role::Price, {u"定价", u"价格", u"单价"}},
    {Role::ClassNumber, {u"中图分类号", u"分类号"}},
    {Role::Pages, {u"页数", u"页码"}},
    {Role::Copies, {u"副本数", u"复本数"}},
};

QString roleList()
{
    QStringList names;
    for (const Role role : kAllRoles)
        names.append(roleName(role));
    return names.join(u'、');
}

std::size_t index(Role role) { return static_cast<std::size_t>(role); }

} // namespace

QString normalizeHeaderName(QStringView name)
{
    const QString folded = name.toString().normalized(QString::NormalizationForm_KC);
    QString out;
    out.reserve(folded.size());
    for (const QChar c : folded) {
        if (c.isSpace())
            continue;
        out.append(c.unicode() < 0x80 ? c.toUpper() : c);
    }
    return out;
}

std::optional<Role> roleOfHeaderName(QStringView name)
{
    const QString n = normalizeHeaderName(name);
    for (const RoleNames &r : kRoleNames)
        for (const char16_t *known : r.names)
            if (n == QStringView(known))
                return r.role;
    return std::nullopt;
}

ColumnMap ColumnMap::parse(const QString &text)
{
    ColumnMap map;
    QStringList problems;
    const QString folded = text.normalized(QString::NormalizationForm_KC);
    static const QRegularExpression separators(QStringLiteral("[,;\\n\\r]"));
    for (const QString &piece : folded.split(separators, Qt::SkipEmptyParts)) {
        const QString pair = piece.trimmed();
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf(u'=');
        if (eq < 0) {
            problems.append(QStringLiteral("「%1」缺少等号，应写成“字段=列名”").arg(pair));
            continue;
        }
        const QString roleText = pair.left(eq).trimmed();
        const QString column = pair.mid(eq + 1).trimmed();
        const std::optional<Role> role = roleOfHeaderName(roleText);
        if (!role) {
            problems.append(QStringLiteral("未知的字段「%1」").arg(roleText));
            continue;
        }
        if (column.isEmpty()) {
            problems.append(QStringLiteral("字段「%1」没有给出列名").arg(roleText));
            continue;
        }
        if (!map.column(*role).isEmpty()) {
            problems.append(QStringLiteral("字段「%1」给了两次").arg(roleName(*role)));
            continue;
        }
        map.set(*role, column);
    }
    if (!problems.isEmpty())
        throw OfferError(QStringLiteral("列对照有误：%1。可用的字段：%2")
                             .arg(problems.join(QStringLiteral("；")), roleList()));
    return map;
}

bool ColumnMap::isEmpty() const
{
    for (const QString &c : columns_)
        if (!c.isEmpty())
            return false;
    return true;
}

int HeaderRow::roleCount() const
{
    int n = 0;
    for (const int c : columns)
        n += c >= 0 ? 1 : 0;
    return n;
}

std::optional<HeaderRow> headerOf(const QStringList &cells, qint64 number, const ColumnMap &map)
{
    HeaderRow header;
    header.number = number;
    header.columns.fill(-1);
    QStringList normalized;
    normalized.reserve(cells.size());
    for (const QString &cell : cells) {
        header.names.append(cell.trimmed());
        normalized.append(normalizeHeaderName(cell));
    }
    // The user's names first; a column they claim plays no other role.
    QList<bool> claimed(cells.size(), false);
    for (const Role role : kAllRoles) {
        if (map.column(role).isEmpty())
            continue;
        const int c = static_cast<int>(normalized.indexOf(normalizeHeaderName(map.column(role))));
        if (c >= 0) {
            header.columns[index(role)] = c;
            claimed[c] = true;
        }
    }
    for (int c = 0; c < normalized.size(); ++c) {
        if (claimed[c] || normalized[c].isEmpty())
            continue;
        const std::optional<Role> role = roleOfHeaderName(normalized[c]);
        if (role && map.column(*role).isEmpty() && header.columns[index(*role)] < 0)
            header.columns[index(*role)] = c;
    }
    const bool namesBook = header.column(Role::Isbn) >= 0 || header.column(Role::Title) >= 0;
    if (!namesBook || header.roleCount() < 2)
        return std::nullopt;
    return header;
}

void checkMapAgainstHeader(const ColumnMap &map, const HeaderRow &header)
{
    QStringList missing;
    for (const Role role : kAllRoles)
        if (!map.column(role).isEmpty() && header.column(role) < 0)
            missing.append(QStringLiteral("%1=%2").arg(roleName(role), map.column(role)));
    if (!missing.isEmpty())
        throw OfferError(QStringLiteral("列对照中的列在表头（第%1行）中找不到：%2。表头的列有：%3")
                             .arg(header.number)
                             .arg(missing.join(QStringLiteral("，")), header.names.join(u'、')));
}

QString noHeaderMessage(const ColumnMap &map)
{
    QString message = QStringLiteral("在前%1行中找不到表头：表头一行应有“ISBN”或“书名”一列，"
                                     "再加至少一个其他字段（%2）。")
                          .arg(kHeaderSearchRows)
                          .arg(roleList());
    if (map.isEmpty())
        message += QStringLiteral("列名不同时，可以给出列对照，例如“书名=图书名称,定价=码洋”。");
    return message;
}

} // namespace tavrin::offers
