#include "search/search_session.h"

#include "catalogue/collections.h"
#include "selection/selection_ops.h"

#include <algorithm>

namespace tavrin::search {

bool clickSelects(bool tickedAfterClick, bool highlighted) { return highlighted ? !tickedAfterClick : tickedAfterClick; }

std::string resultLineText(std::int64_t found, std::int64_t selected)
{
    return "搜索结果：共查找到" + std::to_string(found) + "条结果," + std::to_string(selected) + "条已选中";
}

std::string searchingText(std::string_view table) { return "正在检索" + std::string(table) + ",请稍候...."; }

std::string processingText(std::string_view table) { return "正在处理" + std::string(table) + ",请稍候...."; }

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
        const std::string table(*collectionTable(collection));
        SelectionChange change = setBooksSelected(catalogue_, table, rowids, select);
        const std::int64_t changed = change.count();
        outcome.counterDelta = select ? changed : -changed;
        outcome.changed.push_back({table, select, "1", std::move(change)});
    } catch (const db::DbError &) {
        logs_.WriteLog("insert出错\n");
        outcome.ok = false;
    }
    return outcome;
}

SearchSession::Outcome SearchSession::setRowSelected(std::size_t index, bool select)
{
    if (index >= results_.size() || bulkRunning_)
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
    const std::optional<BulkRequest> request = beginBulk(select);
    if (!request)
        return total;
    for (std::size_t i = 0; i < request->collections.size(); ++i) {
        const Outcome outcome = acceptBulkStep(writeBulkCollection(catalogue_, *request, i));
        total.ok = total.ok && outcome.ok;
        total.counterDelta += outcome.counterDelta;
        for (const JournalPart &part : outcome.changed)
            total.changed.push_back(part);
    }
    finishBulk();
    updateLine();
    return total;
}

std::optional<BulkRequest> SearchSession::beginBulk(bool select)
{
    if (results_.empty() || running_ || bulkRunning_)
        return std::nullopt;
    BulkRequest request;
    request.generation = generation_;
    request.select = select;
    for (const CollectionRange &range : results_.ranges()) {
        BulkCollection &c = request.collections.emplace_back();
        c.collection = range.collection;
        c.begin = range.begin;
        c.end = range.end;
        c.rowids.reserve(range.end - range.begin);
        for (std::size_t i = range.begin; i < range.end; ++i)
            c.rowids.push_back(results_[i].rowid);
    }
    bulkRunning_ = true;
    return request;
}

SearchSession::Outcome SearchSession::acceptBulkStep(const BulkStep &step)
{
    Outcome outcome;
    if (!step.ok) {
        logs_.WriteLog("insert出错\n");
        outcome.ok = false;
        return outcome;
    }
    outcome.counterDelta = step.select ? step.changed : -step.changed;
    outcome.changed.push_back({step.table, step.select, "1", step.change});
    // Rows forgotten since (a new search, all selections cleared) keep
    // nothing of it but the counter.
    if (step.generation == generation_ && step.end <= results_.size()) {
        tickWritten(step.begin, step.end, step.select);
        updateLine();
    }
    return outcome;
}

void SearchSession::tickWritten(std::size_t begin, std::size_t end, bool select)
{
    for (std::size_t i = begin; i < end; ++i) {
        if (results_[i].ticked != select) {
            results_.setTicked(i, select);
            selected_ += select ? 1 : -1;
        }
    }
}

void SearchSession::followReplay(const JournalEntry &done, bool undo)
{
    for (const JournalPart &part : done.parts) {
        const auto number = collectionNumber(part.table);
        if (!number)
            continue;
        std::vector<std::int64_t> rowids = part.change.rowids;
        std::sort(rowids.begin(), rowids.end());
        for (std::size_t i = 0; i < results_.size(); ++i) {
            const ListedRow &row = results_[i];
            if (row.collection != *number || !std::binary_search(rowids.begin(), rowids.end(), row.rowid))
                continue;
            const std::optional<std::string> now = undo ? part.priorOf(row.rowid) : (part.selected ? "1" : "0");
            const bool ticked = now && *now == "1";
            if (row.ticked != ticked) {
                results_.setTicked(i, ticked);
                selected_ += ticked ? 1 : -1;
            }
        }
    }
    updateLine();
}

void SearchSession::updateLine() { resultLine_ = resultLineText(found_, selected_); }

} // namespace tavrin::search
