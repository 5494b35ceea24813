#pragma once
// TForm5, the resume dialog "选书情况记录": shown over the main window at
// start when the last run left a task record. Its four lines read as one
// message (the last run ended at the time shown, so many books have been
// picked, click "继续上次任务" to go on or "新建选书任务" to start anew); the end
// time and the count stand over the blanks of the first two lines. It has no
// close button: one of its two buttons answers it.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavrin {

class TForm5 : public QWidget {
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);

    // The end time ("MM月DD日hh时mm分") and the number of books picked.
    void setRecord(const QString &endTime, std::int64_t count);

    QPlainTextEdit *Memo1 = nullptr;
    QLabel *StaticText1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLabel *StaticText3 = nullptr;
    QLabel *StaticText4 = nullptr;
    QLineEdit *Edit5 = nullptr;
    QLineEdit *Edit6 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

signals:
    // "新建选书任务" and "继续上次任务".
    void newTaskChosen();
    void continueChosen();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void placeFields();
};

} // namespace tavrin
