#pragma once
// The search window and the merge window. They are
// created at start-up and only hidden when closed; their work is added by
// their own features.

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;

namespace tavrin {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
};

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

} // namespace tavrin
