#pragma once
// The search window. It is created at start-up and only hidden when closed;
// its work is added by its own feature.

#include <QWidget>

namespace tavrin {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
};

} // namespace tavrin
