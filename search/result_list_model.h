#pragma once
// The result list as an item model over the search session: one row per
// listed book, columns 书名, 作者, id号, 出版日期, 分类号 and 图书馆, the tick in
// the first column. A row's texts are read from the catalogue only when a
// view asks for them, a block of rows at a time, and only a few blocks are
// kept; so a result of any size costs a few bytes per row until it is shown.
//
// The rows come in the order they were found, collection after collection
// in search order, until setOrder() gives another (see result_order.h).

#include "search/search_session.h"

#include <QAbstractTableModel>

#include <deque>
#include <unordered_map>

namespace tavrin::search {

class ResultListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Title, Author, BookNumber, Published, ClassNumber, Collection, ColumnCount };

    ResultListModel(SearchSession &session, ResultRowReader &reader, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The session's operations that change the rows, with the model's
    // notifications around them.
    SearchRequest beginSearch(SearchCondition condition);
    bool acceptBatch(const SearchBatch &batch);
    void clearRows();
    SearchSession::Outcome setRowSelected(int row, bool select);
    SearchSession::Outcome setAllSelected(bool select);
    SearchSession::Outcome acceptBulkStep(const BulkStep &step);
    // The ticks follow an undo or redo.
    void followReplay(const JournalEntry &done, bool undo);

    // Shows the rows in this order: the listed index of each row, as
    // sortedOrder() gives it. False (and nothing changes) for an order that
    // does not cover the listed rows.
    bool setOrder(std::vector<std::uint32_t> order);
    bool isSorted() const { return !order_.empty(); }

    // The listed row shown at a row of the model.
    std::size_t listedIndex(int row) const;
    bool isTicked(int row) const;
    // The row's texts (read when not kept).
    ResultText rowText(int row) const;

    // How many rows have been read from the catalogue so far.
    std::int64_t rowsRead() const { return rowsRead_; }

private:
    static constexpr int kBlockRows = 64;
    static constexpr std::size_t kKeptBlocks = 32;

    const std::vector<ResultText> &block(int blockIndex) const;
    ResultText readListed(std::size_t index) const;
    void forgetBlocks() const;

    SearchSession &session_;
    ResultRowReader &reader_;
    // Display order: empty for the order found, else the listed index of each row.
    std::vector<std::uint32_t> order_;
    mutable std::unordered_map<int, std::vector<ResultText>> blocks_;
    mutable std::deque<int> blockAge_;
    mutable std::int64_t rowsRead_ = 0;
};

} // namespace tavrin::search
