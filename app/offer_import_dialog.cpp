#include "app/offer_import_dialog.h"

#include <QFileInfo>
#include <algorithm>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrin {
namespace {

QString number(std::int64_t n) { return QLocale(QLocale::Chinese, QLocale::China).toString(static_cast<qlonglong>(n)); }

} // namespace

OfferImportDialog::OfferImportDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OfferImportDialog"));
    setWindowTitle(QStringLiteral("导入征订目录"));
    setWindowModality(Qt::WindowModal);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Button1 = new QPushButton(QStringLiteral("取消"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, &OfferImportDialog::Button1Click);
    Label1->setAccessibleName(QStringLiteral("导入进度"));
    ProgressBar1->setAccessibleName(QStringLiteral("导入进度"));
    Label2->setAccessibleName(QStringLiteral("已读取记录数"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Label2);
    layout->addWidget(Button1, 0, Qt::AlignRight);
    setFixedWidth(460);
    reset();
}

void OfferImportDialog::reset()
{
    cancelling_ = false;
    Label1->setText(QStringLiteral("正在打开征订目录..."));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    Label2->setText(QStringLiteral("已读取 0 条记录"));
    Button1->setEnabled(true);
}

void OfferImportDialog::showProgress(const offerimport::ImportProgress &p)
{
    if (cancelling_)
        return;
    if (p.stage == offerimport::ImportProgress::Stage::Indexing) {
        Label1->setText(QStringLiteral("正在建立索引和分类树..."));
        ProgressBar1->setRange(0, 0);
    } else {
        const QString name = QFileInfo(p.fileName).fileName();
        Label1->setText(p.files > 1 ? QStringLiteral("正在读取 %1（第 %2 个，共 %3 个文件）").arg(name).arg(p.file).arg(p.files)
                                    : QStringLiteral("正在读取 %1").arg(name));
        ProgressBar1->setRange(0, 100);
        const int files = std::max(1, p.files);
        ProgressBar1->setValue(std::clamp(((std::max(1, p.file) - 1) * 100 + p.percent) / files, 0, 100));
    }
    Label2->setText(QStringLiteral("已读取 %1 条记录").arg(number(p.itemsRead)));
}

void OfferImportDialog::Button1Click()
{
    cancelling_ = true;
    Button1->setEnabled(false);
    Label1->setText(QStringLiteral("正在取消..."));
    emit cancelRequested();
}

void OfferImportDialog::reject()
{
    if (!cancelling_)
        Button1Click();
}

} // namespace tavrin
