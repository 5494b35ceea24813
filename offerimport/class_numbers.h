#pragma once
// Where a book of an offer goes in a catalogue: its class number (中图分类号)
// picks the collection by its first letter, one of the 22 basic classes of
// the classification (A ... Z, T with its two-letter subclasses TB ... TV),
// and the category tree is made of the class number and the class numbers
// that contain it.

#include <QString>
#include <QStringView>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::offerimport {

// A class number as the catalogue keeps it: full-width forms folded to
// their ASCII twins, blanks removed, Latin letters in upper case
// ("ｉ２４７．５５" and "i 247.55" both become "I247.55").
QString normalizeClassNumber(QStringView text);

// The class letter of a collection (编号 1 to 22), which is also its
// 分类号 in 图书馆表 and its own row of 分类表: "A" for 经典理论图书馆 ...
// "T" for 工业技术图书馆 ... "Z" for 综合性图书馆.
std::string_view collectionClassLetter(int number);

// The collection (编号) of a normalised class number by its first
// character; nothing when that is no letter of the 22 basic classes.
std::optional<int> collectionOfClassNumber(std::string_view classNumber);

// The class numbers that contain a normalised class number, shortest first,
// ending with the class number itself: it is cut after each letter and
// digit, never after a sign (".", "-", "(", "=" ...), so "I247.55" gives
// I, I2, I24, I247, I247.5, I247.55 and "TP301.6" gives T, TP, TP3, TP30,
// TP301, TP301.6.
std::vector<std::string> classPrefixes(std::string_view classNumber);

// The longest class number the category tree file holds (GBK bytes): a
// longer one would be cut there and its books could not be listed.
inline constexpr std::size_t kMaxClassNumberBytes = 17;

// Captions of categories by class number, from a catalogue's 分类表; looked
// up by the normalised class number.
using ClassCaptions = std::map<std::string, std::string>;

} // namespace tavrin::offerimport
