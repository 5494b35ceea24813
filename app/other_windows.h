#pragma once
// The merge window and the resume dialog (the search window has its own
// header, included here for the windows that reach all three). They are
// created at start-up and only hidden when closed; their work is added by
// their own features.

#include "app/search_window.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;

namespace tavrin {

class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);
    // What the main window's "文件合并" resets before showing the window.
    void reset();

    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLabel *StaticText3 = nullptr;
    QLabel *StaticText4 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
};

class TForm5 : public QWidget {
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);
};

} // namespace tavrin
