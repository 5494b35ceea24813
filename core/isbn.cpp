#include "core/isbn.h"

namespace tavrin {
namespace {

bool isHyphen(QChar c)
{
    // The ASCII hyphen-minus, and the hyphens and dashes that word
    // processors put in its place.
    const char16_t u = c.unicode();
    return u == u'-' || (u >= 0x2010 && u <= 0x2013) || u == 0x2212;
}

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

int digitValue(QChar c) { return c.unicode() - u'0'; }

// The characters of an ISBN text without its "ISBN" label, hyphens and
// blanks, full-width forms folded to ASCII.
QString compact(QStringView text)
{
    QString s = text.toString().normalized(QString::NormalizationForm_KC).trimmed();
    if (s.startsWith(QLatin1String("ISBN"), Qt::CaseInsensitive)) {
        s.remove(0, 4);
        s = s.trimmed();
        if (s.startsWith(u':'))
            s.remove(0, 1);
    }
    QString out;
    out.reserve(s.size());
    for (const QChar c : std::as_const(s)) {
        if (isHyphen(c) || c.isSpace())
            continue;
        out.append(c);
    }
    return out;
}

} // namespace

QChar Isbn::checkDigit10(QStringView nineDigits)
{
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += (10 - i) * digitValue(nineDigits[i]);
    const int check = (11 - sum % 11) % 11;
    return check == 10 ? QChar(u'X') : QChar(char16_t(u'0' + check));
}

QChar Isbn::checkDigit13(QStringView twelveDigits)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (i % 2 == 0 ? 1 : 3) * digitValue(twelveDigits[i]);
    return QChar(char16_t(u'0' + (10 - sum % 10) % 10));
}

Isbn Isbn::parse(std::string_view utf8)
{
    return parse(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

Isbn Isbn::parse(QStringView text)
{
    Isbn isbn;
    isbn.raw_ = text.toString();
    const QString s = compact(text);
    if (s.isEmpty() && isbn.raw_.trimmed().isEmpty())
        return isbn; // missing

    isbn.status_ = Status::Invalid;
    auto fail = [&isbn](Problem p) {
        isbn.problem_ = p;
        return isbn;
    };

    // Digits only, but for an X as the last of ten characters.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const bool finalX = (c == u'X' || c == u'x') && i == s.size() - 1 && s.size() == 10;
        if (!isAsciiDigit(c) && !finalX)
            return fail(Problem::BadCharacters);
    }
    if (s.size() == 10) {
        const QChar given = s[9].toUpper();
        if (checkDigit10(QStringView(s).first(9)) != given)
            return fail(Problem::BadCheckDigit);
        const QString twelve = QLatin1String("978") + s.first(9);
        isbn.isbn13_ = twelve + checkDigit13(twelve);
    } else if (s.size() == 13) {
        if (checkDigit13(QStringView(s).first(12)) != s[12])
            return fail(Problem::BadCheckDigit);
        if (s.startsWith(QLatin1String("9790")))
            return fail(Problem::MusicNumber);
        if (!s.startsWith(QLatin1String("978")) && !s.startsWith(QLatin1String("979")))
            return fail(Problem::NotBookPrefix);
        isbn.isbn13_ = s;
    } else {
        return fail(Problem::BadLength);
    }
    isbn.status_ = Status::Valid;
    return isbn;
}

QString Isbn::isbn10() const
{
    if (!isValid() || !isbn13_.startsWith(QLatin1String("978")))
        return {};
    const QStringView nine = QStringView(isbn13_).sliced(3, 9);
    return nine.toString() + checkDigit10(nine);
}

QString Isbn::problemText() const
{
    switch (problem_) {
    case Problem::None:
        return {};
    case Problem::BadCharacters:
        return QStringLiteral("ISBN中有数字、连字符和末位X以外的字符");
    case Problem::BadLength:
        return QStringLiteral("ISBN位数不对（应为10位或13位）");
    case Problem::BadCheckDigit:
        return QStringLiteral("ISBN校验位不对");
    case Problem::MusicNumber:
        return QStringLiteral("979-0开头的是乐谱号（ISMN），不是ISBN");
    case Problem::NotBookPrefix:
        return QStringLiteral("13位ISBN应以978或979开头");
    }
    return {};
}

} // namespace tavrin
