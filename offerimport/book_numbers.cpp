#include "offerimport/book_numbers.h"

#include <cstdint>

namespace tavrin::offerimport {
namespace {

// FNV-1a, 64 bits: the same on every machine and with every library.
std::uint64_t fnv1a(const QByteArray &bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

} // namespace

std::string bookNumberOf(const BookFields &book)
{
    if (!book.isbn13.isEmpty())
        return "KX" + book.isbn13.toStdString();
    QByteArray content;
    for (const QString *field :
         {&book.title, &book.author, &book.publisher, &book.published, &book.isbnText, &book.classNumber}) {
        content += field->toUtf8();
        content += '\x1f';
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::uint64_t h = fnv1a(content);
    std::string number = "KXH";
    for (int shift = 44; shift >= 0; shift -= 4)
        number += kHex[(h >> shift) & 0xF];
    return number;
}

std::string BookNumbers::next(const BookFields &book)
{
    const std::string base = bookNumberOf(book);
    std::string number = base;
    for (int n = 2; !given_.insert(number).second; ++n)
        number = base + "-" + std::to_string(n);
    return number;
}

} // namespace tavrin::offerimport
