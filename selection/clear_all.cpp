#include "selection/clear_all.h"
#include "catalogue/table_names.h"

#include "catalogue/collection_flags.h"

namespace tavrin {

bool ClearAllResult::ok() const
{
    for (const ClearedCollection &c : collections)
        if (!c.ok())
            return false;
    return true;
}

std::int64_t ClearAllResult::released() const
{
    std::int64_t n = 0;
    for (const ClearedCollection &c : collections)
        n += c.released;
    return n;
}

std::string ClearAllResult::failedTables() const
{
    std::string out;
    for (const ClearedCollection &c : collections) {
        if (c.ok())
            continue;
        if (!out.empty())
            out += "、";
        out += c.table;
    }
    return out;
}

ClearAllResult clearAllSelections(db::Connection &catalogue, const std::function<void(std::string_view)> &progress)
{
    const CollectionFlags flags = collectionsToVisit(catalogue);
    ClearAllResult result;
    for (const int number : clearAllOrder()) {
        if (!flags[static_cast<std::size_t>(number - 1)])
            continue;
        ClearedCollection cleared;
        cleared.table = std::string(*collectionTable(number));
        if (progress)
            progress(cleared.table);
        try {
            db::Transaction transaction(catalogue);
            cleared.released = catalogue.execute(
                db::Statement("update " + quoteTable(cleared.table) + " set 选中标志 = '0' where 选中标志 = '1'"));
            catalogue.execute(
                db::Statement("update 图书馆表 set 选择标志 = '0' where 编号 = ?", {std::int64_t{number}}));
            transaction.commit();
        } catch (const db::DbError &e) {
            cleared.released = 0;
            cleared.error = e.what();
        }
        result.collections.push_back(std::move(cleared));
    }
    return result;
}

} // namespace tavrin
