#pragma once
// A thin strip with grip dots by which its parent panel is dragged around
// inside the window, never out of it and never over another floating panel.

#include <QFrame>
#include <QPoint>

namespace tavrin {

class DragStrip : public QFrame {
    Q_OBJECT
public:
    // Widgets with this property set are floating panels that a dragged
    // panel may not cover.
    static constexpr const char *kFloatingProperty = "floatingPanel";

    explicit DragStrip(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint grab_;
    bool dragging_ = false;
};

} // namespace tavrin
