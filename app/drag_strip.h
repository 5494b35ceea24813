#pragma once
// A thin strip by which its parent panel is dragged around inside the window.

#include <QFrame>
#include <QPoint>

namespace tavrin {

class DragStrip : public QFrame {
    Q_OBJECT
public:
    explicit DragStrip(QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint grab_;
    bool dragging_ = false;
};

} // namespace tavrin
