#pragma once
// Whether an offered book is one the library already holds.
//
// Two books are the same book when both carry a valid ISBN and the ISBNs
// name the same number (ISBN-10 and ISBN-13 forms, hyphens and full-width
// digits alike). When either of them lacks a valid ISBN (none at all, or a
// mistyped one, which never matches by ISBN), they are the same book when
// their title, first author and publisher agree once folded:
//
// - Unicode compatibility forms become their plain twins (full-width
//   letters, digits and brackets), letters lose their case, and every
//   blank, punctuation mark and symbol goes (《》“”（）·—-_,.;:!?、。【】 ...).
// - Of the author text only the first name counts: a list is cut at , ，
//   、 ; ； / or at a blank between two Chinese names. A bracketed
//   nationality or dynasty before the name ("[美]", "（清）", "(英)") and
//   the words of responsibility after it (著, 编, 主编, 编著, 译, 等, 绘,
//   文, 图, 撰, 校注 and their combinations) go too.
//
// A book without a title has no text key and matches by ISBN only. Two
// books whose ISBNs are both valid and differ (another edition) never
// match, whatever their texts.

#include <QStringView>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tavrin::holdings {

enum class MatchRule {
    Isbn,                 // the same ISBN
    TitleAuthorPublisher, // the same folded title, first author and publisher
    // Against records that carry less (result files, pick_duplicates.h):
    TitleAuthor, // the same folded title and first author (no publisher known)
    BookNumber,  // the same KX号 and 分类号, and the same folded title
};

// The rule's name as the program shows it: "ISBN", "书名作者出版社",
// "书名作者" or "KX号" (UTF-8).
std::string_view matchRuleName(MatchRule rule);

struct DuplicateKey {
    // The thirteen digits of a valid ISBN; empty when the book has none.
    std::string isbn13;
    // Folded title, first author and publisher joined by U+001F (UTF-8);
    // empty when the title folds to nothing.
    std::string text;

    bool hasIsbn() const { return !isbn13.empty(); }
    bool operator==(const DuplicateKey &) const = default;
};

// The key of a book from its four texts as a list or a catalogue gives them.
DuplicateKey keyOf(QStringView isbn, QStringView title, QStringView author, QStringView publisher);
DuplicateKey keyOf(std::string_view isbn, std::string_view title, std::string_view author,
                   std::string_view publisher);

// The folds the text key is made of, each as UTF-8: a title or publisher,
// and the first author of an author text.
std::string foldedText(QStringView text);
std::string foldedFirstAuthor(QStringView author);

// Whether the two books are the same book, and by which rule.
std::optional<MatchRule> matchOf(const DuplicateKey &offered, const DuplicateKey &held);

// The keys of the books a library holds, for looking up many offered books:
// each look-up costs at most two hash look-ups.
class HoldingsIndex {
public:
    void reserve(std::size_t books);
    void add(const DuplicateKey &held);
    std::size_t size() const { return books_; }

    // The rule by which the offered book is one of the holdings; nothing
    // when it is none of them. Agrees with matchOf against every holding,
    // the ISBN rule first.
    std::optional<MatchRule> match(const DuplicateKey &offered) const;

private:
    std::unordered_set<std::string> isbns_;
    // Text key -> whether a holding with that key lacks a valid ISBN (an
    // offered book with an ISBN matches only such holdings by text).
    std::unordered_map<std::string, bool> texts_;
    std::size_t books_ = 0;
};

} // namespace tavrin::holdings
