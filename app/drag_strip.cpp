#include "app/drag_strip.h"

#include <QMouseEvent>

namespace tavrin {

DragStrip::DragStrip(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setCursor(Qt::SizeAllCursor);
    setToolTip(QStringLiteral("拖动"));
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
    // Keep the panel inside its window.
    to.setX(std::clamp(to.x(), 0, std::max(0, area->width() - panel->width())));
    to.setY(std::clamp(to.y(), 0, std::max(0, area->height() - panel->height())));
    panel->move(to);
}

void DragStrip::mouseReleaseEvent(QMouseEvent *event)
{
    dragging_ = false;
    QFrame::mouseReleaseEvent(event);
}

} // namespace tavrin
