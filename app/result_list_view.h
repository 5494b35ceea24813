#pragma once
// The search window's result list: a report view with a check box per row
// over the result model. Like the main book list it never toggles a box by
// itself; it reports what the user did (a click on a row's box or text, the
// space key on the focused row) and the window decides what the catalogue
// and the box then show.

#include <QTreeView>

namespace tavrin {

class ResultListView : public QTreeView {
    Q_OBJECT
public:
    explicit ResultListView(QWidget *parent = nullptr);

    // The area of a row's check box, in viewport coordinates.
    QRect checkBoxRect(const QModelIndex &index) const;

signals:
    // A completed click on a row: on its check box or elsewhere on it.
    void rowClicked(const QModelIndex &index, bool onCheckBox);
    // The space key on the focused row: a change of its box.
    void spacePressed(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPersistentModelIndex pressed_;
    bool pressedOnBox_ = false;
};

} // namespace tavrin
