#include "selection/clear_all.h"
#include "catalogue/table_names.h"

#include "catalogue/collection_flags.h"
#include "db/job_lock.h"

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
    // One whole-catalogue job at a time; ticks never wait for this lock.
    const db::ExclusiveJobLock lock(catalogue);
    if (!lock.held())
        throw db::DbError(db::kAnotherJobRunning, db::ErrorCode::Busy);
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
            {
                db::Prepared release(catalogue, "update " + quoteTable(cleared.table) +
                                                    " set 选中标志 = '0' where 选中标志 = '1' returning rowid");
                while (release.step())
                    cleared.change.rowids.push_back(release.integer(0));
                db::Prepared flag(catalogue, "select rowid, 选择标志 from 图书馆表 where 编号 = ? and 选择标志 is distinct from '0'");
                flag.bind(0, std::int64_t{number});
                while (flag.step())
                    cleared.change.collectionFlags.push_back(
                        {flag.integer(0), flag.isNull(1) ? std::nullopt
                                                         : std::optional<std::string>(std::string(flag.text(1)))});
            }
            cleared.released = cleared.change.count();
            catalogue.execute(
                db::Statement("update 图书馆表 set 选择标志 = '0' where 编号 = ?", {std::int64_t{number}}));
            transaction.commit();
        } catch (const db::DbError &e) {
            cleared.released = 0;
            cleared.change = {};
            cleared.error = e.what();
        }
        result.collections.push_back(std::move(cleared));
    }
    return result;
}

} // namespace tavrin
