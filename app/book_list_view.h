#pragma once
// The book list: a report list with a check box per row. The list never
// toggles a box by itself; it reports what the user did (a click on a row's
// box or text, the space key on the focused row, the mouse moving over it)
// and the window decides what the catalogue and the box then show.

#include "browse/book_list_pager.h"

#include <QTreeWidget>

namespace tavrin {

class BookListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit BookListView(QWidget *parent = nullptr);

    // Replaces the rows by these, in this order.
    void setRows(const std::vector<BookRow> &rows);
    // The rows as shown, in display order.
    std::vector<BookRow> rows() const;
    static BookRow rowOf(const QTreeWidgetItem *item);
    static void setTicked(QTreeWidgetItem *item, bool ticked);
    static bool isTicked(const QTreeWidgetItem *item);

    // Marks the column the rows are sorted by: the title ascending, the
    // others descending.
    void showSortColumn(int column);

    // The columns ISBN, 出版社 and 定价 (right-aligned), which only a
    // catalogue made from an offer fills; hidden unless shown.
    void setOfferColumnsShown(bool shown);
    bool offerColumnsShown() const { return offerColumnsShown_; }
    // The column 馆藏, "已有" for a book the check against the holdings
    // marked; hidden unless the catalogue holds marks.
    void setHeldColumnShown(bool shown);

    // The area of a row's check box, in viewport coordinates.
    QRect checkBoxRect(const QTreeWidgetItem *item) const;

signals:
    // A completed click on a row: on its check box or elsewhere on it.
    void rowClicked(QTreeWidgetItem *item, bool onCheckBox);
    // The space key on the focused row: a change of its box.
    void spacePressed(QTreeWidgetItem *item);
    void mouseMoved();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QTreeWidgetItem *pressedItem_ = nullptr;
    bool offerColumnsShown_ = false;
    bool pressedOnBox_ = false;
};

} // namespace tavrin
