#include "catalogue/collection_flags.h"
#include "catalogue/table_names.h"

#include "catalogue/schema.h"

namespace tavrin {

CollectionFlags loadCollectionFlags(db::Connection &catalogue)
{
    CollectionFlags flags{};
    std::array<bool, kCollectionCount> seen{};
    db::Query query(catalogue);
    query.setSql(std::string("select ") + schema::kNumber + ", " + schema::kCollectionFlag + " from " +
                 quoteTable(schema::kCollectionsTable));
    query.open();
    for (; !query.eof(); query.next()) {
        const std::int64_t number = query.integer(schema::kNumber);
        if (number < 1 || number > kCollectionCount)
            continue;
        const auto index = static_cast<std::size_t>(number - 1);
        if (seen[index])
            continue;
        seen[index] = true;
        flags[index] = query.text(schema::kCollectionFlag) == schema::kTouched;
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (!seen[i])
            throw db::DbError(std::string(schema::kCollectionsTable) + "中没有编号为 " + std::to_string(i + 1) +
                              " 的行");
    return flags;
}

CollectionFlags collectionsToVisit(db::Connection &catalogue)
{
    CollectionFlags visit = loadCollectionFlags(catalogue);
    db::Query query(catalogue);
    for (const Collection &c : collections()) {
        auto &flag = visit[static_cast<std::size_t>(c.number - 1)];
        if (flag)
            continue;
        // The partial index of the selected books answers this at once.
        try {
            query.setSql("select exists (select 1 from " + quoteTable(c.table) + " where 选中标志 = '1') as held");
            query.open();
            flag = query.integer("held") != 0;
            query.close();
        } catch (const db::DbError &) {
            query.close();
        }
    }
    return visit;
}

std::int64_t countSelectedBooks(db::Connection &catalogue)
{
    // One statement over the 22 tables; each part uses the partial index of
    // the selected books.
    std::string sql = "select ";
    for (const Collection &c : collections()) {
        if (c.number > 1)
            sql += " + ";
        sql += "(select count(*) from " + quoteTable(c.table) + " where 选中标志 = '1')";
    }
    db::Query query(catalogue);
    query.setSql(sql + " as n");
    query.open();
    return query.integer("n");
}

} // namespace tavrin
