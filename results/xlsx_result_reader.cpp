#include "results/xlsx_result_reader.h"

#include "offers/column_map.h"
#include "offers/offer_reader.h"
#include "offers/offer_values.h"
#include "core/file_io.h"

#include <QString>

#include <climits>
#include <variant>

namespace tavrin::results {
namespace {

constexpr const char16_t *kTotalsLabel = u"合计";
constexpr const char16_t *kBookNumberHeader = u"KX号";

[[noreturn]] void fail(const std::filesystem::path &file, const QString &why)
{
    throw FileError("无法读取文件 " + file.string() + "：" + why.toStdString());
}

} // namespace

struct XlsxResultReader::State {
    std::filesystem::path file;
    std::unique_ptr<offers::OfferReader> offer;
    int bookNumberColumn = -1;
};

XlsxResultReader::XlsxResultReader(const std::filesystem::path &file) : state_(std::make_unique<State>())
{
    State &s = *state_;
    s.file = file;
    const QString path = QString::fromStdString(file.string());
    try {
        if (offers::detectOfferFormat(path) != offers::OfferFormat::Xlsx)
            fail(file, QStringLiteral("这不是Excel工作簿（.xlsx）"));
        s.offer = offers::openOffer(path);
    } catch (const offers::OfferError &e) {
        fail(file, e.message());
    }
    if (const offers::HeaderRow *header = s.offer->header()) {
        for (qsizetype c = 0; c < header->names.size(); ++c) {
            if (offers::normalizeHeaderName(header->names[c]) == QStringView(kBookNumberHeader)) {
                s.bookNumberColumn = static_cast<int>(c);
                break;
            }
        }
    }
}

XlsxResultReader::~XlsxResultReader() = default;

std::optional<PickRow> XlsxResultReader::next()
{
    State &s = *state_;
    for (;;) {
        std::optional<offers::OfferItem> item;
        try {
            item = s.offer->next();
        } catch (const offers::OfferError &e) {
            fail(s.file, e.message());
        }
        if (!item)
            return std::nullopt;
        if (const auto *broken = std::get_if<offers::BrokenItem>(&*item))
            fail(s.file, QStringLiteral("第%1行：%2").arg(broken->origin.number).arg(broken->reason));

        const offers::OfferRecord &record = std::get<offers::OfferRecord>(*item);
        using offers::Role;
        if (record.field(Role::Isbn) == QStringView(kTotalsLabel))
            continue;
        PickRow book;
        book.isbn = record.field(Role::Isbn).toStdString();
        book.title = record.field(Role::Title).toStdString();
        book.author = record.field(Role::Author).toStdString();
        book.publisher = record.field(Role::Publisher).toStdString();
        book.published = record.field(Role::PublicationDate).toStdString();
        book.classNumber = record.field(Role::ClassNumber).toStdString();
        if (s.bookNumberColumn >= 0 && s.bookNumberColumn < record.cells.size())
            book.bookNumber = record.cells[s.bookNumberColumn].second.toStdString();
        book.priceFen = offers::priceInFen(record.field(Role::Price));
        const std::optional<qint64> copies = offers::copiesOf(record.field(Role::Copies));
        if (copies && *copies >= INT_MIN && *copies <= INT_MAX)
            book.copies = static_cast<int>(*copies);
        return book;
    }
}

std::vector<PickRow> readXlsxResult(const std::filesystem::path &file)
{
    XlsxResultReader reader(file);
    std::vector<PickRow> books;
    while (std::optional<PickRow> book = reader.next())
        books.push_back(std::move(*book));
    return books;
}

} // namespace tavrin::results
