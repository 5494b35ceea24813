#include "holdings/duplicate_key.h"

#include "core/isbn.h"

#include <QChar>
#include <QString>

#include <array>

namespace tavrin::holdings {
namespace {

constexpr char kFieldSeparator = '\x1f';

// Words that say what an author did, as they stand after a name ("张三主编",
// "李四 译", "王五等编著"), folded. Longer words first, so that "主编" goes
// as one word rather than leaving "主" behind.
constexpr std::array<std::string_view, 19> kResponsibilityWords = {
    "校注", "编著", "主编", "编写", "改编", "整理", "选编", "编选", "原著", "译注",
    "著", "编", "译", "等", "绘", "文", "图", "撰", "注",
};

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

// The code point at i, and how many UTF-16 units it takes.
char32_t codePointAt(QStringView s, qsizetype i, int *units)
{
    const char16_t u = s[i].unicode();
    if (isHighSurrogate(u) && i + 1 < s.size() && isLowSurrogate(s[i + 1].unicode())) {
        *units = 2;
        return QChar::surrogateToUcs4(u, s[i + 1].unicode());
    }
    *units = 1;
    return u;
}

// Letters, digits and combining marks carry a text; blanks, punctuation,
// symbols, control and format characters (and broken surrogates) do not.
// Private-use characters stay: Chinese data puts rare characters there.
bool carriesText(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return false;
    default:
        return true;
    }
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The characters of an already normalised text that carry it, case-folded,
// as UTF-8.
std::string foldNormalized(QStringView s)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(s.size()) * 3);
    int units = 1;
    for (qsizetype i = 0; i < s.size(); i += units) {
        const char32_t c = codePointAt(s, i, &units);
        if (carriesText(c))
            appendUtf8(out, QChar::toCaseFolded(c));
    }
    return out;
}

// Characters that compatibility normalisation leaves as they are and that
// never combine with a neighbour: printable ASCII, the common Chinese
// characters and the punctuation Chinese texts use most.
bool isPlainCharacter(char16_t u)
{
    return (u >= 0x20 && u < 0x7F) || (u >= 0x4E00 && u <= 0x9FFF) || u == 0x00B7 || (u >= 0x2014 && u <= 0x201D)
           || (u >= 0x3001 && u <= 0x3002) || (u >= 0x3008 && u <= 0x3011) || u == 0x30FB;
}

// The full-width twins of printable ASCII and the ideographic space, which
// normalisation turns into ASCII.
bool isFullWidthAscii(char16_t u) { return (u >= 0xFF01 && u <= 0xFF5E) || u == 0x3000; }
char16_t halfWidth(char16_t u) { return u == 0x3000 ? u' ' : static_cast<char16_t>(u - 0xFEE0); }

// Calls fold with the text in compatibility normal form. Most titles, names
// and publishers hold only plain characters and perhaps full-width ASCII;
// they are brought into that form without the general normaliser.
template <typename Fold>
std::string foldNormalizedForm(QStringView text, Fold fold)
{
    bool plain = true;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (isPlainCharacter(u))
            continue;
        if (!isFullWidthAscii(u)) {
            const QString normalized = text.toString().normalized(QString::NormalizationForm_KC);
            return fold(QStringView(normalized));
        }
        plain = false;
    }
    if (plain)
        return fold(text);
    QString halved(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        halved[i] = QChar(isFullWidthAscii(u) ? halfWidth(u) : u);
    }
    return fold(QStringView(halved));
}

// After compatibility normalisation full-width brackets are ASCII ones.
bool isOpeningBracket(char32_t c) { return c == u'(' || c == u'[' || c == 0x3014 || c == 0x3010 || c == 0x3016; }
bool isClosingBracket(char32_t c) { return c == u')' || c == u']' || c == 0x3015 || c == 0x3011 || c == 0x3017; }

bool isBlank(char32_t c) { return QChar::isSpace(c); }

// Chinese, Japanese and Korean letters: names written in them are put side
// by side with only a blank between them.
bool isWideLetter(char32_t c) { return c >= 0x2E80 && QChar::isLetter(c); }

bool isNameSeparator(char32_t c) { return c == u',' || c == u';' || c == u'/' || c == 0x3001; }

qsizetype skipBlanks(QStringView s, qsizetype i)
{
    int units = 1;
    while (i < s.size() && isBlank(codePointAt(s, i, &units)))
        i += units;
    return i;
}

// Past a bracketed nationality or dynasty at i ("[美]", "(清)", "〔英〕"): a
// short bracketed group of up to eight characters.
qsizetype skipBracketedPrefix(QStringView s, qsizetype i)
{
    for (;;) {
        i = skipBlanks(s, i);
        int units = 1;
        if (i >= s.size() || !isOpeningBracket(codePointAt(s, i, &units)))
            return i;
        qsizetype j = i + units;
        int inside = 0;
        bool closed = false;
        while (j < s.size() && inside <= 8) {
            const char32_t c = codePointAt(s, j, &units);
            j += units;
            if (isClosingBracket(c)) {
                closed = true;
                break;
            }
            if (isOpeningBracket(c))
                break;
            ++inside;
        }
        if (!closed || inside == 0 || inside > 8)
            return i;
        i = j;
    }
}

// The end of the name that begins at i: the first separator, or a blank run
// between two wide letters (or before a bracket that opens the next name).
qsizetype endOfName(QStringView s, qsizetype i)
{
    char32_t previous = 0;
    int units = 1;
    while (i < s.size()) {
        const char32_t c = codePointAt(s, i, &units);
        if (isNameSeparator(c))
            return i;
        if (isBlank(c)) {
            const qsizetype next = skipBlanks(s, i);
            if (next < s.size() && isWideLetter(previous)) {
                int nextUnits = 1;
                const char32_t after = codePointAt(s, next, &nextUnits);
                if (isWideLetter(after) || isOpeningBracket(after))
                    return i;
            }
            i = next;
            previous = c;
            continue;
        }
        previous = c;
        i += units;
    }
    return i;
}

// Removes the words of responsibility at the end of a folded name, but
// never the whole name.
void stripResponsibility(std::string &name)
{
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const std::string_view word : kResponsibilityWords) {
            if (name.size() > word.size() && name.ends_with(word)) {
                name.resize(name.size() - word.size());
                stripped = true;
                break;
            }
        }
    }
}

std::string firstAuthorOfNormalized(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size()) {
        i = skipBracketedPrefix(s, i);
        const qsizetype end = endOfName(s, i);
        std::string name = foldNormalized(s.sliced(i, end - i));
        if (!name.empty()) {
            stripResponsibility(name);
            return name;
        }
        // An empty piece (a list that begins with a separator): the next one.
        if (end >= s.size())
            break;
        int units = 1;
        codePointAt(s, end, &units);
        i = end + units;
    }
    return {};
}

} // namespace

std::string_view matchRuleName(MatchRule rule)
{
    switch (rule) {
    case MatchRule::Isbn:
        return "ISBN";
    case MatchRule::TitleAuthorPublisher:
        return "书名作者出版社";
    case MatchRule::TitleAuthor:
        return "书名作者";
    case MatchRule::BookNumber:
        return "KX号";
    }
    return {};
}

std::string foldedText(QStringView text) { return foldNormalizedForm(text, foldNormalized); }

std::string foldedFirstAuthor(QStringView author) { return foldNormalizedForm(author, firstAuthorOfNormalized); }

DuplicateKey keyOf(QStringView isbn, QStringView title, QStringView author, QStringView publisher)
{
    DuplicateKey key;
    const Isbn parsed = Isbn::parse(isbn);
    if (parsed.isValid())
        key.isbn13 = parsed.isbn13().toStdString();
    std::string folded = foldedText(title);
    if (!folded.empty()) {
        key.text = std::move(folded);
        key.text += kFieldSeparator;
        key.text += foldedFirstAuthor(author);
        key.text += kFieldSeparator;
        key.text += foldedText(publisher);
    }
    return key;
}

DuplicateKey keyOf(std::string_view isbn, std::string_view title, std::string_view author, std::string_view publisher)
{
    auto q = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
    return keyOf(q(isbn), q(title), q(author), q(publisher));
}

std::optional<MatchRule> matchOf(const DuplicateKey &offered, const DuplicateKey &held)
{
    if (offered.hasIsbn() && held.hasIsbn())
        return offered.isbn13 == held.isbn13 ? std::optional(MatchRule::Isbn) : std::nullopt;
    if (!offered.text.empty() && offered.text == held.text)
        return MatchRule::TitleAuthorPublisher;
    return std::nullopt;
}

void HoldingsIndex::reserve(std::size_t books)
{
    isbns_.reserve(books);
    texts_.reserve(books);
}

void HoldingsIndex::add(const DuplicateKey &held)
{
    ++books_;
    if (held.hasIsbn())
        isbns_.insert(held.isbn13);
    if (!held.text.empty()) {
        bool &withoutIsbn = texts_[held.text];
        withoutIsbn = withoutIsbn || !held.hasIsbn();
    }
}

std::optional<MatchRule> HoldingsIndex::match(const DuplicateKey &offered) const
{
    if (offered.hasIsbn() && isbns_.contains(offered.isbn13))
        return MatchRule::Isbn;
    if (offered.text.empty())
        return std::nullopt;
    const auto found = texts_.find(offered.text);
    if (found == texts_.end())
        return std::nullopt;
    // An offered book with an ISBN meets a holding with another ISBN by
    // text only when that holding has no valid ISBN.
    if (offered.hasIsbn() && !found->second)
        return std::nullopt;
    return MatchRule::TitleAuthorPublisher;
}

} // namespace tavrin::holdings
