#include "search/result_list_model.h"

#include <algorithm>

namespace tavrin::search {
namespace {

const char *const kHeaders[] = {"书名", "作者", "id号", "出版日期", "分类号", "图书馆"};

} // namespace

ResultListModel::ResultListModel(SearchSession &session, ResultRowReader &reader, QObject *parent)
    : QAbstractTableModel(parent), session_(session), reader_(reader)
{
}

int ResultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(session_.results().size());
}

int ResultListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ResultListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::CheckStateRole && index.column() == Title)
        return isTicked(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    if (index.column() == Collection)
        return QString::fromUtf8(session_.results().table(listedIndex(index.row())));
    const ResultText &row = block(index.row() / kBlockRows)[static_cast<std::size_t>(index.row() % kBlockRows)];
    return QString::fromStdString(resultColumn(row, index.column()));
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf8(kHeaders[section]);
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex &index) const
{
    // Not user-checkable: the window sets a tick once the catalogue was written.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

SearchRequest ResultListModel::beginSearch(SearchCondition condition)
{
    beginResetModel();
    SearchRequest request = session_.begin(std::move(condition));
    order_.clear();
    forgetBlocks();
    endResetModel();
    return request;
}

bool ResultListModel::acceptBatch(const SearchBatch &batch)
{
    if (batch.generation != session_.generation() || !session_.running())
        return false;
    if (batch.failed || batch.rowids.empty())
        return session_.accept(batch);
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(batch.rowids.size()) - 1);
    session_.accept(batch);
    if (!order_.empty())
        for (std::size_t i = static_cast<std::size_t>(first); i < session_.results().size(); ++i)
            order_.push_back(static_cast<std::uint32_t>(i));
    // The block that held the last rows may have been read short.
    if (blocks_.erase(first / kBlockRows) > 0)
        blockAge_.erase(std::find(blockAge_.begin(), blockAge_.end(), first / kBlockRows));
    endInsertRows();
    return true;
}

void ResultListModel::clearRows()
{
    beginResetModel();
    session_.clearRows();
    order_.clear();
    forgetBlocks();
    endResetModel();
}

SearchSession::Outcome ResultListModel::setRowSelected(int row, bool select)
{
    const SearchSession::Outcome outcome = session_.setRowSelected(listedIndex(row), select);
    emit dataChanged(index(row, Title), index(row, Title), {Qt::CheckStateRole});
    return outcome;
}

SearchSession::Outcome ResultListModel::setAllSelected(bool select)
{
    const SearchSession::Outcome outcome = session_.setAllSelected(select);
    if (rowCount() > 0)
        emit dataChanged(index(0, Title), index(rowCount() - 1, Title), {Qt::CheckStateRole});
    return outcome;
}

SearchSession::Outcome ResultListModel::acceptBulkStep(const BulkStep &step)
{
    const SearchSession::Outcome outcome = session_.acceptBulkStep(step);
    // The collection's rows may stand anywhere in a sorted list.
    if (rowCount() > 0)
        emit dataChanged(index(0, Title), index(rowCount() - 1, Title), {Qt::CheckStateRole});
    return outcome;
}

void ResultListModel::followReplay(const JournalEntry &done, bool undo)
{
    session_.followReplay(done, undo);
    if (rowCount() > 0)
        emit dataChanged(index(0, Title), index(rowCount() - 1, Title), {Qt::CheckStateRole});
}

bool ResultListModel::setOrder(std::vector<std::uint32_t> order)
{
    if (order.size() != session_.results().size())
        return false;
    beginResetModel();
    order_ = std::move(order);
    forgetBlocks();
    endResetModel();
    return true;
}

std::size_t ResultListModel::listedIndex(int row) const
{
    const auto r = static_cast<std::size_t>(row);
    return order_.empty() ? r : order_[r];
}

bool ResultListModel::isTicked(int row) const { return session_.results()[listedIndex(row)].ticked; }

ResultText ResultListModel::rowText(int row) const
{
    return block(row / kBlockRows)[static_cast<std::size_t>(row % kBlockRows)];
}

const std::vector<ResultText> &ResultListModel::block(int blockIndex) const
{
    if (const auto it = blocks_.find(blockIndex); it != blocks_.end())
        return it->second;
    if (blocks_.size() >= kKeptBlocks) {
        blocks_.erase(blockAge_.front());
        blockAge_.pop_front();
    }
    const int first = blockIndex * kBlockRows;
    const int last = std::min(rowCount(), first + kBlockRows);
    std::vector<ResultText> rows;
    rows.reserve(static_cast<std::size_t>(std::max(0, last - first)));
    for (int row = first; row < last; ++row)
        rows.push_back(readListed(listedIndex(row)));
    blockAge_.push_back(blockIndex);
    return blocks_.emplace(blockIndex, std::move(rows)).first->second;
}

ResultText ResultListModel::readListed(std::size_t index) const
{
    ++rowsRead_;
    try {
        return reader_.read(session_.results().table(index), session_.results()[index].rowid);
    } catch (const db::DbError &) {
        // A row that cannot be read (the catalogue is gone) shows empty.
        return {};
    }
}

void ResultListModel::forgetBlocks() const
{
    blocks_.clear();
    blockAge_.clear();
}

} // namespace tavrin::search
