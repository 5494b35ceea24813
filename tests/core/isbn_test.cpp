#include "core/isbn.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// Published books whose ISBNs are printed in both forms or listed in
// catalogues; each pair was checked by the check-digit arithmetic.
struct IsbnForms {
    const char *isbn10;
    const char *isbn13;
    const char *what;
};
const IsbnForms kBooks[] = {
    {"7-221-10219-8", "978-7-221-10219-5", "贵州人民出版社"},
    {"7-5339-1845-2", "978-7-5339-1845-3", "少年小树之歌, 浙江文艺出版社 2005"},
    {"7-229-03093-5", "978-7-229-03093-3", "三体III：死神永生, 重庆出版社 2010"},
    {"7-5366-9293-5", "978-7-5366-9293-0", "三体, 重庆出版社 2008"},
    {"7-111-40701-6", "978-7-111-40701-0", "算法导论（原书第3版）, 机械工业出版社 2013"},
    {"7-5063-6543-X", "978-7-5063-6543-7", "活着, 作家出版社 2012"},
    {"0-13-110362-8", "978-0-13-110362-7", "The C Programming Language, 2nd ed."},
    {"0-201-89683-4", "978-0-201-89683-1", "The Art of Computer Programming, Vol. 1, 3rd ed."},
    {"0-262-51087-1", "978-0-262-51087-5", "Structure and Interpretation of Computer Programs, 2nd ed."},
};

QString digitsOf(const char *text) { return QString::fromUtf8(text).remove(u'-'); }

} // namespace

TEST(Isbn, BothFormsOfPublishedBooksGiveTheSameThirteenDigits)
{
    for (const IsbnForms &b : kBooks) {
        const QString key = digitsOf(b.isbn13);
        for (const char *form : {b.isbn10, b.isbn13}) {
            const QString hyphenated = QString::fromUtf8(form);
            const QString spaced = QString(hyphenated).replace(u'-', u' ');
            for (const QString &text : {hyphenated, digitsOf(form), spaced}) {
                const Isbn isbn = Isbn::parse(text);
                EXPECT_TRUE(isbn.isValid()) << b.what << " " << text.toStdString() << " " << isbn.problemText().toStdString();
                EXPECT_EQ(isbn.isbn13(), key) << b.what << " " << text.toStdString();
                EXPECT_EQ(isbn.isbn10(), digitsOf(b.isbn10)) << b.what;
                EXPECT_EQ(isbn.raw(), text);
            }
        }
        EXPECT_TRUE(Isbn::parse(b.isbn10).sameBook(Isbn::parse(b.isbn13))) << b.what;
    }
}

TEST(Isbn, TextsAsTheyComeFromListsAndRecords)
{
    struct Case {
        const char *text;
        Isbn::Status status;
        Isbn::Problem problem;
        const char *isbn13;
    };
    using S = Isbn::Status;
    using P = Isbn::Problem;
    const Case cases[] = {
        // An X check digit in either case, with or without hyphens.
        {"7-5063-6543-X", S::Valid, P::None, "9787506365437"},
        {"750636543x", S::Valid, P::None, "9787506365437"},
        // Labels, blanks, full-width characters and typographic hyphens.
        {"ISBN 978-7-5339-1845-3", S::Valid, P::None, "9787533918453"},
        {"isbn:7533918452", S::Valid, P::None, "9787533918453"},
        {"ISBN：978‐7‐229‐03093‐3", S::Valid, P::None, "9787229030933"},
        {"９７８７２２９０３０９３３", S::Valid, P::None, "9787229030933"},
        {"  978 7 229 03093 3\t", S::Valid, P::None, "9787229030933"},
        // 979 ISBNs other than 979-0 are books and have no ten-character form.
        {"979-10-90636-07-1", S::Valid, P::None, "9791090636071"},
        // Nothing there.
        {"", S::Missing, P::None, ""},
        {"   ", S::Missing, P::None, ""},
        // Broken numbers: a wrong check digit in either form.
        {"7-5339-1845-3", S::Invalid, P::BadCheckDigit, ""},
        {"978-7-5339-1845-2", S::Invalid, P::BadCheckDigit, ""},
        {"7-5063-6543-0", S::Invalid, P::BadCheckDigit, ""},
        // An X anywhere but at the end of ten characters.
        {"978750636543X", S::Invalid, P::BadCharacters, ""},
        {"75063X543X", S::Invalid, P::BadCharacters, ""},
        {"978-7-5339-1845-3 (平装)", S::Invalid, P::BadCharacters, ""},
        {"978-7-5339-1845-3;978-7-229-03093-3", S::Invalid, P::BadCharacters, ""},
        {"ISBN", S::Invalid, P::BadLength, ""},
        {"978-7-5339-1845", S::Invalid, P::BadLength, ""},
        {"97875339184530", S::Invalid, P::BadLength, ""},
        // A music number (ISMN) and an ISSN in EAN form are no books.
        {"979-0-2600-0043-8", S::Invalid, P::MusicNumber, ""},
        {"977-1-234-56700-3", S::Invalid, P::NotBookPrefix, ""},
    };
    for (const Case &c : cases) {
        const Isbn isbn = Isbn::parse(std::string_view(c.text));
        EXPECT_EQ(isbn.status(), c.status) << c.text;
        EXPECT_EQ(isbn.problem(), c.problem) << c.text;
        EXPECT_EQ(isbn.isbn13(), QString::fromUtf8(c.isbn13)) << c.text;
        EXPECT_EQ(isbn.raw(), QString::fromUtf8(c.text)) << c.text;
        EXPECT_EQ(isbn.problemText().isEmpty(), c.status != S::Invalid) << c.text;
    }
    EXPECT_EQ(Isbn::parse("979-10-90636-07-1").isbn10(), QString());
}

TEST(Isbn, InvalidAndMissingNumbersNeverMatch)
{
    const Isbn broken = Isbn::parse("978-7-5339-1845-2");
    EXPECT_FALSE(broken.sameBook(broken));
    EXPECT_FALSE(broken.sameBook(Isbn::parse("978-7-5339-1845-2")));
    EXPECT_FALSE(Isbn::parse("").sameBook(Isbn::parse("")));
    EXPECT_FALSE(Isbn::parse("9787533918453").sameBook(Isbn::parse("9787229030933")));
    EXPECT_TRUE(Isbn::parse("9787533918453").sameBook(Isbn::parse("ISBN 7-5339-1845-2")));
}

TEST(Isbn, CheckDigits)
{
    EXPECT_EQ(Isbn::checkDigit10(u"750636543"), QChar(u'X'));
    EXPECT_EQ(Isbn::checkDigit10(u"013110362"), QChar(u'8'));
    EXPECT_EQ(Isbn::checkDigit13(u"978753391845"), QChar(u'3'));
    EXPECT_EQ(Isbn::checkDigit13(u"978722903093"), QChar(u'3'));
}
