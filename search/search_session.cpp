#include "search/search_session.h"

#include "catalogue/collections.h"
#include "search/result_selection.h"

namespace tavrin::search {

bool clickSelects(bool tickedAfterClick, bool highlighted) { return highlighted ? !tickedAfterClick : tickedAfterClick; }

std::string resultLineText(std::int64_t found, std::int64_t selected)
{
    return "搜索结果：共查找到" + std::to_string(found) + "条结果," + std::to_string(selected) + "条已选中";
}

std::string searchingText(std::string_view table) { return "正在检索" + std::string(table) + ",请稍候...."; }

SearchSession::SearchSession(db::Connection &catalogue, Logs logs) : catalogue_(catalogue), logs_(std::move(logs)) {}

SearchRequest SearchSession::begin(SearchCondition condition)
{
    last_ = std::move(condition);
    results_.clear();
    found_ = 0;
    selected_ = 0;
    indexed_ = 0;
    scanned_ = 0;
    running_ = true;
    return {++generation_, last_};
}

bool SearchSession::accept(const SearchBatch &batch)
{
    if (batch.generation != generation_ || !running_)
        return false;
    if (batch.failed)
        return true;
    ++(batch.indexed ? indexed_ : scanned_);
    results_.append(batch);
    found_ += static_cast<std::int64_t>(batch.rowids.size());
    for (const bool s : batch.selected)
        selected_ += s ? 1 : 0;
    updateLine();
    return true;
}

void SearchSession::finish(std::uint64_t generation)
{
    if (generation == generation_)
        running_ = false;
}

void SearchSession::clearRows()
{
    ++generation_;
    running_ = false;
    results_.clear();
}

SearchSession::Outcome SearchSession::write(std::uint8_t collection, std::span<const std::int64_t> rowids,
                                            bool select)
{
    Outcome outcome;
    try {
        const std::int64_t changed =
            setListedBooksSelected(catalogue_, *collectionTable(collection), rowids, select);
        outcome.counterDelta = select ? changed : -changed;
    } catch (const db::DbError &) {
        logs_.WriteLog("insert出错\n");
        outcome.ok = false;
    }
    return outcome;
}

SearchSession::Outcome SearchSession::setRowSelected(std::size_t index, bool select)
{
    if (index >= results_.size())
        return {};
    const ListedRow &row = results_[index];
    const std::int64_t rowid = row.rowid;
    const Outcome outcome = write(row.collection, {&rowid, 1}, select);
    if (outcome.ok && row.ticked != select) {
        results_.setTicked(index, select);
        selected_ += select ? 1 : -1;
    }
    updateLine();
    return outcome;
}

SearchSession::Outcome SearchSession::setAllSelected(bool select)
{
    Outcome total;
    if (results_.empty())
        return total;
    std::vector<std::int64_t> rowids;
    for (const CollectionRange &range : results_.ranges()) {
        rowids.clear();
        for (std::size_t i = range.begin; i < range.end; ++i)
            rowids.push_back(results_[i].rowid);
        const Outcome outcome = write(range.collection, rowids, select);
        if (!outcome.ok) {
            total.ok = false;
            continue;
        }
        total.counterDelta += outcome.counterDelta;
        for (std::size_t i = range.begin; i < range.end; ++i) {
            if (results_[i].ticked != select) {
                results_.setTicked(i, select);
                selected_ += select ? 1 : -1;
            }
        }
    }
    updateLine();
    return total;
}

void SearchSession::updateLine() { resultLine_ = resultLineText(found_, selected_); }

} // namespace tavrin::search
