#include "offers/offer_values.h"

#include <QRegularExpression>

namespace tavrin::offers {
namespace {

// Full-width digits, letters and signs folded to ASCII, ￥ to ¥.
QString folded(QStringView text) { return text.toString().normalized(QString::NormalizationForm_KC); }

qint64 digitsValue(QStringView digits)
{
    qint64 v = 0;
    for (const QChar c : digits)
        if (c.isDigit())
            v = v * 10 + (c.unicode() - u'0');
    return v;
}

} // namespace

std::optional<qint64> priceInFen(QStringView text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(?:CNY|RMB|人民币|¥)?\\s*:?\\s*"
                       "([0-9]{1,3}(?:,[0-9]{3})+|[0-9]{1,12})(?:\\.([0-9]+))?"
                       "\\s*(?:元|圆)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(folded(text));
    if (!m.hasMatch())
        return std::nullopt;
    if (m.capturedView(1).size() > 15)
        return std::nullopt;
    qint64 fen = digitsValue(m.capturedView(1)) * 100;
    const QStringView decimals = m.capturedView(2);
    if (!decimals.isEmpty()) {
        fen += (decimals[0].unicode() - u'0') * 10;
        if (decimals.size() > 1)
            fen += decimals[1].unicode() - u'0';
        if (decimals.size() > 2 && decimals[2].unicode() >= u'5')
            fen += 1;
    }
    return fen;
}

QString formatFen(qint64 fen)
{
    const QString sign = fen < 0 ? QStringLiteral("-") : QString();
    const qint64 a = fen < 0 ? -fen : fen;
    return sign + QString::number(a / 100) + u'.' + QStringLiteral("%1").arg(a % 100, 2, 10, QChar(u'0'));
}

std::optional<int> yearOf(QStringView text)
{
    static const QRegularExpression run(QStringLiteral("[0-9]{4,}"));
    const QRegularExpressionMatch m = run.match(folded(text));
    if (!m.hasMatch())
        return std::nullopt;
    const int year = static_cast<int>(digitsValue(m.capturedView(0).first(4)));
    if (year < 1000 || year > 2999)
        return std::nullopt;
    return year;
}

std::optional<qint64> pagesOf(QStringView text)
{
    static const QRegularExpression number(QStringLiteral("[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+"));
    const QRegularExpressionMatch m = number.match(folded(text));
    if (!m.hasMatch() || m.capturedView(0).size() > 15)
        return std::nullopt;
    return digitsValue(m.capturedView(0));
}

std::optional<qint64> copiesOf(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]{1,9})(?:\\.0*)?\\s*(?:册|本|套|部)?\\s*$"));
    const QRegularExpressionMatch m = pattern.match(folded(text));
    if (!m.hasMatch())
        return std::nullopt;
    return digitsValue(m.capturedView(1));
}

} // namespace tavrin::offers
