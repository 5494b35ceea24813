// A timing check run by hand: the keys of 1,000,000 offered books and their
// look-up among 50,000 holdings. Prints one line per step, tab-separated:
// what, milliseconds, count.
//
//   build/tests/holdings/tavrin-duplicate-key-timing [offered] [held]

#include "core/isbn.h"
#include "holdings/duplicate_key.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace tavrin::holdings;

namespace {

struct OfferedRecord {
    QString isbn, title, author, publisher;
};

const char16_t kCharacters[] = u"天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜金生丽水玉出昆冈";

QString word(std::mt19937 &random, int length)
{
    QString s;
    for (int i = 0; i < length; ++i)
        s += QChar(kCharacters[random() % (std::size(kCharacters) - 1)]);
    return s;
}

OfferedRecord bookNumber(int n, std::mt19937 &random)
{
    OfferedRecord b;
    if (n % 5 != 0) {
        const QString twelve = QStringLiteral("9787%1").arg(n, 8, 10, QChar(u'0'));
        b.isbn = twelve.left(3) + u'-' + twelve.mid(3, 1) + u'-' + twelve.mid(4) + u'-'
                 + tavrin::Isbn::checkDigit13(twelve);
    }
    b.title = QStringLiteral("《%1》（第%2版）").arg(word(random, 6)).arg(n % 3 + 1);
    b.author = QStringLiteral("[美]%1著；%2译").arg(word(random, 3), word(random, 2));
    b.publisher = word(random, 4) + QStringLiteral("出版社");
    return b;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const int offeredCount = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const int heldCount = argc > 2 ? std::atoi(argv[2]) : 50'000;
    std::mt19937 random(7);
    std::vector<OfferedRecord> offered;
    offered.reserve(static_cast<std::size_t>(offeredCount));
    for (int n = 0; n < offeredCount; ++n)
        offered.push_back(bookNumber(n, random));

    // About every twentieth offered book is held (half of them are books
    // without ISBN, met by their texts); the rest of the holdings are other
    // books.
    auto start = std::chrono::steady_clock::now();
    HoldingsIndex index;
    index.reserve(static_cast<std::size_t>(heldCount));
    std::mt19937 heldRandom(11);
    for (int n = 0; n < heldCount; ++n) {
        const std::size_t taken = static_cast<std::size_t>(n) * 20 + static_cast<std::size_t>(n % 2);
        const OfferedRecord b = taken < offered.size() ? offered[taken] : bookNumber(offeredCount + n, heldRandom);
        index.add(keyOf(b.isbn, b.title, b.author, b.publisher));
    }
    std::printf("index-holdings\t%.1f\t%zu\n", msSince(start), index.size());

    start = std::chrono::steady_clock::now();
    std::vector<DuplicateKey> keys;
    keys.reserve(offered.size());
    for (const OfferedRecord &b : offered)
        keys.push_back(keyOf(b.isbn, b.title, b.author, b.publisher));
    std::printf("keys-of-offered\t%.1f\t%zu\n", msSince(start), keys.size());

    start = std::chrono::steady_clock::now();
    std::size_t byIsbn = 0, byText = 0;
    for (const DuplicateKey &k : keys) {
        if (const auto rule = index.match(k))
            (*rule == MatchRule::Isbn ? byIsbn : byText) += 1;
    }
    std::printf("look-ups\t%.1f\t%zu\n", msSince(start), keys.size());
    std::printf("matched-by-isbn\t-\t%zu\nmatched-by-text\t-\t%zu\n", byIsbn, byText);
    return 0;
}
