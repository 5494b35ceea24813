#pragma once
// ISBNs as vendors' lists and catalogue records write them: ten or thirteen
// characters, with or without hyphens and spaces, an optional "ISBN" before
// them, an X (or x) as the check digit of a ten-character ISBN, full-width
// characters as Chinese spreadsheets often have them. Every ISBN is known by
// its thirteen-digit form: an ISBN-10 becomes 978 + its first nine digits +
// a new check digit; a 979 ISBN is kept as it is (it has no ten-character
// form). 979-0 is a music number (ISMN), not a book's.
//
// A text that is not a valid ISBN is kept as an explicit invalid ISBN with
// its raw text and the reason; it never equals another ISBN, not even one
// with the same text, so a mistyped number is never matched to a book.

#include <QString>
#include <QStringView>

#include <string_view>

namespace tavrin {

class Isbn {
public:
    enum class Status {
        Missing, // blank text: the record has no ISBN
        Valid,
        Invalid, // text that is no ISBN: see problem()
    };
    enum class Problem {
        None,
        BadCharacters,  // something other than digits, hyphens, spaces and a final X
        BadLength,      // neither ten nor thirteen characters
        BadCheckDigit,  // the check digit does not agree with the others
        MusicNumber,    // 979-0: an ISMN
        NotBookPrefix,  // thirteen digits that begin with neither 978 nor 979
    };

    Isbn() = default;
    static Isbn parse(QStringView text);
    static Isbn parse(std::string_view utf8);

    Status status() const { return status_; }
    bool isValid() const { return status_ == Status::Valid; }
    bool isMissing() const { return status_ == Status::Missing; }
    bool isInvalid() const { return status_ == Status::Invalid; }
    Problem problem() const { return problem_; }
    // Why the text is no ISBN, for the user; empty for a valid or missing one.
    QString problemText() const;

    // The text as it was given.
    const QString &raw() const { return raw_; }
    // The thirteen digits of a valid ISBN; empty otherwise.
    const QString &isbn13() const { return isbn13_; }
    // The ten-character form (its check digit may be X) of a valid 978 ISBN;
    // empty for a 979 ISBN and for an invalid or missing one.
    QString isbn10() const;
    // True when both are valid and name the same book, whichever form
    // either was written in.
    bool sameBook(const Isbn &other) const { return isValid() && other.isValid() && isbn13_ == other.isbn13_; }

    // The check digit of the first nine characters of an ISBN-10 ('0'..'9'
    // or 'X') and of the first twelve of an ISBN-13. The digits must be
    // ASCII digits.
    static QChar checkDigit10(QStringView nineDigits);
    static QChar checkDigit13(QStringView twelveDigits);

private:
    Status status_ = Status::Missing;
    Problem problem_ = Problem::None;
    QString raw_;
    QString isbn13_;
};

} // namespace tavrin
