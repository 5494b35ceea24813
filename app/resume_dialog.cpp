#include "app/resume_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace tavrin {
namespace {

const QString kLine1Head = QStringLiteral("上一次运行本程序时间为");
const QString kLine2Head = QStringLiteral("您已经挑选图书");

QLabel *line(QWidget *parent, const char *name, const QString &text, int y)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(14, y);
    label->adjustSize();
    return label;
}

QLineEdit *field(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setFocusPolicy(Qt::NoFocus);
    // Opaque, so that the blank or the "X" below does not show through.
    edit->setStyleSheet(QStringLiteral("QLineEdit { color: maroon; background: palette(window); }"));
    return edit;
}

} // namespace

TForm5::TForm5(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("选书情况记录"));
    setFixedSize(324, 143);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setGeometry(6, 6, 312, 96);
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(window); }"));

    StaticText1 = line(this, "StaticText1", kLine1Head + QString(39, QLatin1Char(' ')) + QStringLiteral(","), 14);
    StaticText2 = line(this, "StaticText2",
                       kLine2Head + QString(7, QLatin1Char(' ')) + QStringLiteral("X") + QString(9, QLatin1Char(' ')) +
                           QStringLiteral("册,从上一次的选书任务继"),
                       36);
    StaticText3 = line(this, "StaticText3",
                       QStringLiteral("续选书请单击\"继续上次任务\"。建立新的选书任务请"), 58);
    StaticText4 = line(this, "StaticText4", QStringLiteral("单击\"新建选书任务\"。"), 80);

    Edit5 = field(this, "Edit5");
    QFont underlined = Edit5->font();
    underlined.setUnderline(true);
    Edit5->setFont(underlined);
    Edit6 = field(this, "Edit6");
    // Right-to-left reading order: the number ends where the "X" stood.
    Edit6->setLayoutDirection(Qt::RightToLeft);
    Edit6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Button1 = new QPushButton(QStringLiteral("新建选书任务"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("继续上次任务"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button1->setGeometry(40, 108, 110, 26);
    Button2->setGeometry(174, 108, 110, 26);
    Button2->setDefault(true);
    // For screen readers: the boxes are named by what they show.
    Memo1->setAccessibleName(QStringLiteral("选书情况"));
    Edit5->setAccessibleName(QStringLiteral("上一次运行时间"));
    Edit6->setAccessibleName(QStringLiteral("已挑选图书数量"));
    connect(Button1, &QPushButton::clicked, this, &TForm5::newTaskChosen);
    connect(Button2, &QPushButton::clicked, this, &TForm5::continueChosen);
    placeFields();
}

void TForm5::setRecord(const QString &endTime, std::int64_t count)
{
    Edit5->setText(endTime);
    Edit6->setText(QString::number(count));
}

void TForm5::placeFields()
{
    // Each field stands over the blank of its line, so that the lines read
    // as one sentence with the values in them.
    const QFontMetrics m = StaticText1->fontMetrics();
    const int line1Blank = m.horizontalAdvance(QString(39, QLatin1Char(' ')));
    Edit5->setGeometry(StaticText1->x() + m.horizontalAdvance(kLine1Head), StaticText1->y() - 2, line1Blank,
                       StaticText1->height() + 4);
    const int countWidth = m.horizontalAdvance(QString(7, QLatin1Char(' ')) + QStringLiteral("X"));
    Edit6->setGeometry(StaticText2->x() + m.horizontalAdvance(kLine2Head), StaticText2->y() - 2, countWidth,
                       StaticText2->height() + 4);
    Edit5->raise();
    Edit6->raise();
}

void TForm5::showEvent(QShowEvent *event)
{
    placeFields();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QWidget::showEvent(event);
}

} // namespace tavrin
