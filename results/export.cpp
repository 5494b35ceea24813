#include "results/export.h"
#include "catalogue/table_names.h"

#include "db/database.h"
#include "catalogue/schema.h"
#include "results/keep_alive.h"
#include "results/result_files.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace tavrin::results {
namespace {

// The columns a catalogue made from a vendor's offer has besides the usual
// ones; other catalogues have none of them and export as they always have.
struct OfferColumns {
    bool isbn = false, publisher = false, price = false, copies = false;
    bool any() const { return isbn || publisher || price || copies; }
};

OfferColumns offerColumnsOf(const std::vector<std::string> &names)
{
    OfferColumns c;
    for (const std::string &name : names) {
        c.isbn |= name == "ISBN";
        c.publisher |= name == "出版社";
        c.price |= name == "定价";
        c.copies |= name == "复本数";
    }
    return c;
}

std::shared_ptr<const Byline> withOfferValues(Byline byline, const db::Query &query, const OfferColumns &offer)
{
    if (offer.isbn)
        byline.isbn = query.text("ISBN");
    if (offer.publisher)
        byline.publisher = query.text("出版社");
    if (offer.price && !query.isNull("定价")) {
        // 定价 is kept in yuan; the result counts in fen, exactly.
        const std::string text = query.text("定价");
        char *end = nullptr;
        const double yuan = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && std::isfinite(yuan) && yuan >= 0)
            byline.priceFen = std::llround(yuan * 100);
    }
    if (offer.copies && !query.isNull("复本数") && query.integer("复本数") > 0)
        byline.copies = static_cast<int>(query.integer("复本数"));
    return std::make_shared<const Byline>(std::move(byline));
}

} // namespace

CollectionFlags readCollectionFlags(db::Connection &catalogue)
{
    try {
        return collectionsToVisit(catalogue);
    } catch (const db::DbError &e) {
        throw ExportError(std::string("无法读取") + schema::kCollectionsTable + "：" + e.what());
    }
}

ExportOutcome exportSelectedBooks(db::Connection &catalogue, const CollectionFlags &flags, ResultWriter &writer,
                                  const Logs &logs, ExportProgress *progress)
{
    ExportOutcome outcome;
    KeepAlive keepAlive(progress);
    db::Query query(catalogue);
    const auto fail = [&](std::string text) {
        outcome.errorText = std::move(text);
        outcome.booksWritten = 0;
        return outcome;
    };

    for (const int number : exportOrder()) {
        const std::string table(*collectionTable(number));
        if (!flags[static_cast<std::size_t>(number - 1)]) {
            if (progress)
                progress->collectionStarted({});
            keepAlive.now();
            continue;
        }
        if (progress)
            progress->collectionStarted(table);
        keepAlive.now();
        try {
            query.setSql("select * from " + quoteTable(table) + " where " + schema::kSelected + " = '" +
                         schema::kIsSelected + "'");
            query.open();
        } catch (const db::DbError &e) {
            logs.WriteLog(std::string("Open Database failer: ") + e.what() + "\n");
            return fail("无法读取" + table + "：" + e.what());
        }
        try {
            const OfferColumns offer = offerColumnsOf(query.columnNames());
            for (; !query.eof(); query.next()) {
                SaveDate book = catalogueBook(query.text(schema::kBookNumber), query.text(schema::kClassNumber),
                                              query.text(schema::kAuthor), query.text(schema::kPublished),
                                              query.text(schema::kTitle));
                if (offer.any())
                    book.byline = withOfferValues(*book.byline, query, offer);
                writer.write(book);
                ++outcome.booksWritten;
                keepAlive.row();
            }
        } catch (const db::DbError &e) {
            logs.WriteLog(std::string("Open Database failer: ") + e.what() + "\n");
            return fail("无法读取" + table + "：" + e.what());
        } catch (const FileError &e) {
            return fail(e.what());
        }
        query.close();
    }
    try {
        writer.commit();
    } catch (const FileError &e) {
        return fail(e.what());
    }
    outcome.ok = true;
    return outcome;
}

} // namespace tavrin::results
