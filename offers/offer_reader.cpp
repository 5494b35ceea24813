#include "offers/offer_reader.h"

#include "offers/csv_rows.h"
#include "offers/marc_reader.h"
#include "offers/xls_rows.h"
#include "offers/xlsx_rows.h"

#include <QFile>

namespace tavrin::offers {
namespace {

bool allDigits(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (c < '0' || c > '9')
            return false;
    return !bytes.isEmpty();
}

// An ISO 2709 leader: record length, indicator and subfield code lengths
// and the base address of the data are digits.
bool looksLikeLeader(QByteArrayView head)
{
    return head.size() >= 24 && allDigits(head.sliced(0, 5)) && allDigits(head.sliced(10, 2))
        && allDigits(head.sliced(12, 5));
}

} // namespace

OfferFormat detectOfferFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw OfferError(QStringLiteral("无法打开文件“%1”：%2").arg(path, file.errorString()));
    const QByteArray head = file.read(64);
    if (head.startsWith("PK\x03\x04"))
        return OfferFormat::Xlsx;
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return OfferFormat::Xls;
    // A MARC file may begin with a line break, as it may have them between
    // records.
    qsizetype start = 0;
    while (start < head.size() && (head[start] == '\r' || head[start] == '\n'))
        ++start;
    if (looksLikeLeader(QByteArrayView(head).sliced(start)))
        return OfferFormat::Marc;
    return OfferFormat::Csv;
}

std::unique_ptr<OfferReader> openOffer(const QString &path, const OfferOptions &options)
{
    switch (detectOfferFormat(path)) {
    case OfferFormat::Xlsx:
        return openXlsxOffer(path, options);
    case OfferFormat::Xls:
        return openXlsOffer(path, options);
    case OfferFormat::Marc:
        return openMarcOffer(path);
    case OfferFormat::Csv:
        break;
    }
    return openCsvOffer(path, options);
}

QStringList offerSheetNames(const QString &path)
{
    switch (detectOfferFormat(path)) {
    case OfferFormat::Xlsx:
        return xlsxSheetNames(path);
    case OfferFormat::Xls:
        return xlsSheetNames(path);
    case OfferFormat::Marc:
    case OfferFormat::Csv:
        break;
    }
    return {QString()};
}

} // namespace tavrin::offers
