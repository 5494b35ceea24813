#include "offerimport/class_numbers.h"

#include "catalogue/collections.h"

#include <array>

namespace tavrin::offerimport {
namespace {

// In 编号 order, as catalogue/collections.h lists the collections.
constexpr std::array<std::string_view, kCollectionCount> kLetters = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "T", "J",
    "K", "N", "O", "P", "Q", "R", "S", "U", "V", "X", "Z",
};

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

QString normalizeClassNumber(QStringView text)
{
    const QString folded = text.toString().normalized(QString::NormalizationForm_KC);
    QString out;
    out.reserve(folded.size());
    for (const QChar c : folded) {
        if (c.isSpace())
            continue;
        const char16_t u = c.unicode();
        out.append(u >= u'a' && u <= u'z' ? QChar(char16_t(u - u'a' + u'A')) : c);
    }
    return out;
}

std::string_view collectionClassLetter(int number)
{
    if (number < 1 || number > kCollectionCount)
        return {};
    return kLetters[static_cast<std::size_t>(number - 1)];
}

std::optional<int> collectionOfClassNumber(std::string_view classNumber)
{
    if (classNumber.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < kLetters.size(); ++i)
        if (kLetters[i][0] == classNumber[0])
            return static_cast<int>(i) + 1;
    return std::nullopt;
}

std::vector<std::string> classPrefixes(std::string_view classNumber)
{
    std::vector<std::string> prefixes;
    for (std::size_t i = 0; i < classNumber.size(); ++i)
        if (isAsciiAlnum(classNumber[i]))
            prefixes.emplace_back(classNumber.substr(0, i + 1));
    // A class number that ends in a sign is a category of its own all the same.
    if (!classNumber.empty() && (prefixes.empty() || prefixes.back().size() != classNumber.size()))
        prefixes.emplace_back(classNumber);
    return prefixes;
}

} // namespace tavrin::offerimport
