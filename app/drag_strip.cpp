#include "app/drag_strip.h"

#include <QMouseEvent>
#include <QPainter>

namespace tavrin {

DragStrip::DragStrip(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setCursor(Qt::SizeAllCursor);
    setToolTip(QStringLiteral("拖动"));
}

void DragStrip::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // Grip dots, so that the strip reads as a handle.
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    const int x = width() / 2 - 1;
    for (int y = 4; y + 2 <= height() - 3; y += 4) {
        painter.fillRect(x + 1, y + 1, 2, 2, light);
        painter.fillRect(x, y, 2, 2, dark);
    }
}

void DragStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    dragging_ = true;
    grab_ = event->globalPosition().toPoint() - parentWidget()->pos();
}

void DragStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_)
        return QFrame::mouseMoveEvent(event);
    QWidget *panel = parentWidget();
    QWidget *area = panel->parentWidget();
    QPoint to = event->globalPosition().toPoint() - grab_;
    // Keep the panel inside its window...
    to.setX(std::clamp(to.x(), 0, std::max(0, area->width() - panel->width())));
    to.setY(std::clamp(to.y(), 0, std::max(0, area->height() - panel->height())));
    // ...and off the other floating panels: a move that would cover one is
    // not made.
    const QRect target(to, panel->size());
    for (QWidget *other : area->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != panel && other->isVisible() && other->property(kFloatingProperty).toBool() &&
            target.intersects(other->geometry()))
            return;
    }
    panel->move(to);
}

void DragStrip::mouseReleaseEvent(QMouseEvent *event)
{
    dragging_ = false;
    QFrame::mouseReleaseEvent(event);
}

} // namespace tavrin
