#pragma once
// The book numbers (KX号) of a catalogue made from offers, which carry none.
// A number is made from the book itself, so that importing the same offer
// again gives every book the same number, and the same book offered by two
// vendors gets the same number in both catalogues:
//  - a book with a valid ISBN: "KX" and its ISBN-13 ("KX9787533918453");
//  - any other book: "KXH" and twelve hexadecimal digits of a hash of its
//    title, author, publisher, date, ISBN text and class number.
// A number already given in this import gets "-2", "-3" ... in input order.

#include <QString>

#include <string>
#include <unordered_set>

namespace tavrin::offerimport {

struct BookFields {
    QString isbn13; // the thirteen digits of a valid ISBN; empty otherwise
    QString isbnText;
    QString title;
    QString author;
    QString publisher;
    QString published;
    QString classNumber;
};

// The number the book's fields give, before collisions.
std::string bookNumberOf(const BookFields &book);

class BookNumbers {
public:
    // The book's number, unique among those this object has given.
    std::string next(const BookFields &book);

private:
    std::unordered_set<std::string> given_;
};

} // namespace tavrin::offerimport
