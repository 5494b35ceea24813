// Every fixture of tests/fixtures/offers, written by other programs
// (openpyxl, XlsxWriter, xlwt, Python's csv module, yaz-marcdump, a package
// written by hand), reads as expected.json says: the records the script
// wrote, field by field, with their row, line or record numbers, and the
// broken items it put in on purpose.

#include "offers/offer_reader.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <filesystem>

using namespace tavrin::offers;
using tavrin::test::fixture;

namespace {

QString fixturePath(const QString &name) { return QString::fromStdString(fixture(("offers/" + name).toStdString()).string()); }

QJsonObject expectations()
{
    QFile file(fixturePath(QStringLiteral("expected.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::vector<OfferItem> readAll(OfferReader &reader)
{
    std::vector<OfferItem> items;
    while (std::optional<OfferItem> item = reader.next())
        items.push_back(std::move(*item));
    return items;
}

std::string s(const QString &text) { return text.toStdString(); }

} // namespace

TEST(OfferFixtures, EveryFixtureReadsAsItsWriterWroteIt)
{
    const QJsonObject all = expectations();
    ASSERT_EQ(all.size(), 9) << "expected.json is missing or incomplete";
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject want = it.value().toObject();
        const QString name = want.contains(QStringLiteral("file")) ? want.value(QStringLiteral("file")).toString() : it.key();
        SCOPED_TRACE(s(it.key()));
        OfferOptions options;
        options.sheet = want.value(QStringLiteral("sheet")).toString();
        const QString file = fixturePath(name);
        std::unique_ptr<OfferReader> reader = openOffer(file, options);

        const int headerRow = want.value(QStringLiteral("header")).toInt();
        if (headerRow == 0) {
            EXPECT_EQ(reader->header(), nullptr);
        } else {
            ASSERT_NE(reader->header(), nullptr);
            EXPECT_EQ(reader->header()->number, headerRow);
        }

        const std::vector<OfferItem> items = readAll(*reader);
        EXPECT_EQ(reader->percentDone(), 100);
        const QJsonArray wanted = want.value(QStringLiteral("items")).toArray();
        ASSERT_EQ(items.size(), static_cast<std::size_t>(wanted.size()));
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            const QJsonObject w = wanted[i].toObject();
            const qint64 number = w.value(QStringLiteral("number")).toInteger();
            SCOPED_TRACE("item " + std::to_string(number));
            if (w.contains(QStringLiteral("broken"))) {
                const BrokenItem *b = std::get_if<BrokenItem>(&items[i]);
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->origin.number, number);
                EXPECT_TRUE(b->reason.contains(w.value(QStringLiteral("broken")).toString())) << s(b->reason);
                continue;
            }
            const OfferRecord *r = std::get_if<OfferRecord>(&items[i]);
            ASSERT_NE(r, nullptr) << s(std::get<BrokenItem>(items[i]).reason);
            EXPECT_EQ(r->origin.number, number);
            EXPECT_EQ(r->origin.file, file);
            EXPECT_EQ(r->origin.sheet, want.value(QStringLiteral("reportedSheet")).toString());
            const QJsonObject fields = w.value(QStringLiteral("fields")).toObject();
            for (const Role role : kAllRoles)
                EXPECT_EQ(s(r->field(role)), s(fields.value(roleName(role)).toString())) << s(roleName(role));
            if (w.contains(QStringLiteral("cells"))) {
                const QJsonArray cells = w.value(QStringLiteral("cells")).toArray();
                ASSERT_EQ(r->cells.size(), cells.size());
                for (qsizetype c = 0; c < cells.size(); ++c) {
                    EXPECT_EQ(s(r->cells[c].first), s(cells[c].toArray()[0].toString())) << "column " << c;
                    EXPECT_EQ(s(r->cells[c].second), s(cells[c].toArray()[1].toString())) << "column " << c;
                }
                EXPECT_TRUE(QJsonDocument::fromJson(r->rawText().toUtf8()).array() == cells) << s(r->rawText());
            }
            for (const QJsonValue raw : w.value(QStringLiteral("raw")).toArray())
                EXPECT_TRUE(r->rawText().contains(raw.toString())) << s(raw.toString()) << "\n" << s(r->rawText());
            if (name.endsWith(QLatin1String(".mrc"))) {
                EXPECT_TRUE(r->rawText().startsWith(QLatin1String("<record xmlns=\"http://www.loc.gov/MARC21/slim\"><leader>")));
                EXPECT_GE(r->origin.offset, 0);
                QXmlStreamReader xml(r->rawText());
                while (!xml.atEnd())
                    xml.readNext();
                EXPECT_FALSE(xml.hasError()) << s(xml.errorString());
            }
        }
    }
}

TEST(OfferFixtures, TheKindOfAFileIsToldByItsContent)
{
    struct Case {
        const char *name;
        OfferFormat format;
    };
    const Case cases[] = {
        {"offer.xlsx", OfferFormat::Xlsx},       {"offer_shared.xlsx", OfferFormat::Xlsx},
        {"offer_inline.xlsx", OfferFormat::Xlsx}, {"offer.xls", OfferFormat::Xls},
        {"offer_utf8.csv", OfferFormat::Csv},    {"offer_gb18030.csv", OfferFormat::Csv},
        {"offer_utf8.mrc", OfferFormat::Marc},   {"offer_gb18030.mrc", OfferFormat::Marc},
    };
    tavrin::test::TempDir dir;
    for (const Case &c : cases) {
        EXPECT_EQ(detectOfferFormat(fixturePath(QString::fromUtf8(c.name))), c.format) << c.name;
        // A file whose name says nothing is read all the same.
        const auto copy = dir / (std::string(c.name) + ".dat");
        std::filesystem::copy_file(fixture(std::string("offers/") + c.name), copy);
        std::unique_ptr<OfferReader> reader = openOffer(QString::fromStdString(copy.string()));
        EXPECT_TRUE(reader->next().has_value()) << c.name;
    }
    // A MARC file that begins with a line break.
    const auto marc = dir / "leading-break.mrc";
    tavrin::test::writeBytes(marc, "\r\n" + tavrin::test::readBytes(fixture("offers/offer_utf8.mrc")));
    EXPECT_EQ(detectOfferFormat(QString::fromStdString(marc.string())), OfferFormat::Marc);
}

TEST(OfferFixtures, SheetsAreListedAndChosenByName)
{
    EXPECT_EQ(offerSheetNames(fixturePath(QStringLiteral("offer.xlsx"))),
              QStringList({QStringLiteral("征订目录"), QStringLiteral("第二批")}));
    EXPECT_EQ(offerSheetNames(fixturePath(QStringLiteral("offer.xls"))), QStringList({QStringLiteral("订单")}));
    EXPECT_EQ(offerSheetNames(fixturePath(QStringLiteral("offer_utf8.csv"))), QStringList({QString()}));
    for (const char *name : {"offer.xlsx", "offer.xls"}) {
        OfferOptions options;
        options.sheet = QStringLiteral("第三批");
        try {
            openOffer(fixturePath(QString::fromUtf8(name)), options);
            ADD_FAILURE() << name << ": a missing sheet was opened";
        } catch (const OfferError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("没有名为“第三批”的工作表"))) << e.what();
            EXPECT_TRUE(e.message().contains(QStringLiteral("订单")) || e.message().contains(QStringLiteral("第二批"))) << e.what();
        }
    }
}

TEST(OfferFixtures, DamagedWorkbooksAreReportedNotRead)
{
    tavrin::test::TempDir dir;
    const std::string whole = tavrin::test::readBytes(fixture("offers/offer.xlsx"));
    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut.xlsx", whole.substr(0, whole.size() / 2)},
        {"cut.xls", tavrin::test::readBytes(fixture("offers/offer.xls")).substr(0, 700)},
    };
    for (const Case &c : cases) {
        tavrin::test::writeBytes(dir / c.name, c.bytes);
        EXPECT_THROW(openOffer(QString::fromStdString((dir / c.name).string())), OfferError) << c.name;
    }
    EXPECT_THROW(openOffer(QString::fromStdString((dir / "missing.csv").string())), OfferError);

    // A worksheet cut off in the middle of row 3: row 2 stands, then the
    // reading stops with a message that names the part.
    std::unique_ptr<OfferReader> reader = openOffer(fixturePath(QStringLiteral("offer_damaged.xlsx")));
    std::optional<OfferItem> first = reader->next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::get<OfferRecord>(*first).field(Role::Title), QStringLiteral("三体III：死神永生"));
    try {
        reader->next();
        ADD_FAILURE() << "a cut worksheet was read to its end";
    } catch (const OfferError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("已损坏"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("xl/sheets/list.xml"))) << e.what();
    }
}
