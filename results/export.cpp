#include "results/export.h"
#include "catalogue/table_names.h"

#include "db/database.h"
#include "catalogue/schema.h"
#include "results/keep_alive.h"
#include "results/result_files.h"

namespace tavrin::results {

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
            for (; !query.eof(); query.next()) {
                writer.write(catalogueBook(query.text(schema::kBookNumber), query.text(schema::kClassNumber),
                                           query.text(schema::kAuthor), query.text(schema::kPublished),
                                           query.text(schema::kTitle)));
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
