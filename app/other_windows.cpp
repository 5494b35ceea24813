#include "app/other_windows.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace tavrin {

TForm4::TForm4(QWidget *parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("文件合并"));
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("选择需合并文件："), this), 0, 0);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("选择合并后文件位置："), this), 1, 0);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    grid->addWidget(Edit2, 1, 1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    grid->addWidget(ProgressBar1, 2, 0, 1, 2);
    StaticText4 = new QLabel(this);
    StaticText4->setObjectName(QStringLiteral("StaticText4"));
    grid->addWidget(StaticText4, 3, 0);
    StaticText3 = new QLabel(this);
    StaticText3->setObjectName(QStringLiteral("StaticText3"));
    grid->addWidget(StaticText3, 3, 1);
    setFixedSize(480, 170);
}

void TForm4::reset()
{
    Edit1->clear();
    Edit2->clear();
    StaticText3->clear();
    StaticText4->clear();
    ProgressBar1->setValue(0);
}

TForm5::TForm5(QWidget *parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("选书情况记录"));
    setFixedSize(324, 143);
}

} // namespace tavrin
