#include "app/pick_duplicates_window.h"

#include "db/database.h"
#include "holdings/holdings_source.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tavrin {

PickDuplicatesWindow::PickDuplicatesWindow(UiPort &ui, db::ConnectionSettings settings,
                                           std::filesystem::path directory, QWidget *parent)
    : QDialog(parent), ui_(ui), settings_(std::move(settings)), directory_(std::move(directory))
{
    setObjectName(QStringLiteral("PickDuplicatesWindow"));
    setWindowTitle(QStringLiteral("已选查重"));
    auto *layout = new QVBoxLayout(this);
    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    layout->addWidget(LabelStatus);
    GridDuplicates = new QTableWidget(0, 7, this);
    GridDuplicates->setObjectName(QStringLiteral("GridDuplicates"));
    GridDuplicates->setHorizontalHeaderLabels({QStringLiteral("馆"), QStringLiteral("KX号"), QStringLiteral("ISBN"),
                                               QStringLiteral("书名"), QStringLiteral("规则"),
                                               QStringLiteral("另一本所在"), QStringLiteral("另一本KX号")});
    GridDuplicates->verticalHeader()->hide();
    GridDuplicates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridDuplicates->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridDuplicates->setSelectionMode(QAbstractItemView::SingleSelection);
    GridDuplicates->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(GridDuplicates);
    auto *buttons = new QHBoxLayout;
    ButtonFiles = new QPushButton(QStringLiteral("比对结果文件..."), this);
    ButtonFiles->setObjectName(QStringLiteral("ButtonFiles"));
    ButtonCheck = new QPushButton(QStringLiteral("重新查重"), this);
    ButtonCheck->setObjectName(QStringLiteral("ButtonCheck"));
    ButtonGo = new QPushButton(QStringLiteral("转到"), this);
    ButtonGo->setObjectName(QStringLiteral("ButtonGo"));
    buttons->addWidget(ButtonFiles);
    buttons->addWidget(ButtonCheck);
    buttons->addStretch();
    buttons->addWidget(ButtonGo);
    layout->addLayout(buttons);
    resize(820, 460);

    connect(ButtonFiles, &QPushButton::clicked, this, &PickDuplicatesWindow::ButtonFilesClick);
    connect(ButtonCheck, &QPushButton::clicked, this, [this] { check(); });
    connect(ButtonGo, &QPushButton::clicked, this, &PickDuplicatesWindow::ButtonGoClick);
    connect(GridDuplicates, &QTableWidget::cellDoubleClicked, this, [this] { ButtonGoClick(); });
    connect(&watcher_, &QFutureWatcher<Outcome>::finished, this, &PickDuplicatesWindow::finished);
}

PickDuplicatesWindow::~PickDuplicatesWindow() { watcher_.waitForFinished(); }

bool PickDuplicatesWindow::check()
{
    if (watcher_.isRunning())
        return false;
    ButtonFiles->setEnabled(false);
    ButtonCheck->setEnabled(false);
    ButtonGo->setEnabled(false);
    showProgress(QStringLiteral("正在查重......"));
    watcher_.setFuture(QtConcurrent::run([this, settings = settings_, files = resultFiles_] {
        Outcome outcome;
        try {
            db::Connection catalogue(settings);
            catalogue.open();
            outcome.found = holdings::findPickDuplicates(
                catalogue, files, settings.password, [this](std::string_view step, int done, int total) {
                    if (!step.empty()) {
                        const QString text = QStringLiteral("正在查重 %1/%2：%3")
                                                 .arg(done + 1)
                                                 .arg(total)
                                                 .arg(QString::fromUtf8(step.data(), static_cast<qsizetype>(step.size())));
                        QMetaObject::invokeMethod(this, [this, text] { showProgress(text); }, Qt::QueuedConnection);
                    }
                    return true;
                });
        } catch (const std::exception &e) {
            outcome.error = QString::fromUtf8(e.what());
        }
        return outcome;
    }));
    return true;
}

void PickDuplicatesWindow::showProgress(const QString &text)
{
    if (watcher_.isRunning())
        LabelStatus->setText(text);
}

void PickDuplicatesWindow::finished()
{
    const Outcome outcome = watcher_.result();
    ButtonFiles->setEnabled(true);
    ButtonCheck->setEnabled(true);
    if (!outcome.error.isEmpty()) {
        LabelStatus->setText(QStringLiteral("查重失败"));
        ui_.message(QStringLiteral("已选查重失败：") + outcome.error, QStringLiteral("Tavrin"), this);
        return;
    }
    duplicates_ = outcome.found;
    GridDuplicates->setRowCount(static_cast<int>(duplicates_.size()));
    int row = 0;
    for (const holdings::PickDuplicate &d : duplicates_) {
        const QStringList cells{QString::fromStdString(d.table),        QString::fromStdString(d.bookNumber),
                                QString::fromStdString(d.isbn),         QString::fromStdString(d.title),
                                QString::fromUtf8(holdings::matchRuleName(d.rule).data(),
                                                  static_cast<qsizetype>(holdings::matchRuleName(d.rule).size())),
                                QString::fromStdString(d.otherPlace),   QString::fromStdString(d.otherBookNumber)};
        for (int c = 0; c < cells.size(); ++c)
            GridDuplicates->setItem(row, c, new QTableWidgetItem(cells[c]));
        ++row;
    }
    GridDuplicates->resizeColumnsToContents();
    ButtonGo->setEnabled(!duplicates_.empty());
    const QString against = resultFiles_.empty()
                                ? QStringLiteral("已选图书之间")
                                : QStringLiteral("已选图书之间及 %1 个结果文件").arg(resultFiles_.size());
    LabelStatus->setText(QStringLiteral("查重完成（%1）：重复 %2 本。双击一行转到该书。")
                             .arg(against)
                             .arg(duplicates_.size()));
}

void PickDuplicatesWindow::waitForCheck()
{
    watcher_.waitForFinished();
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::sendPostedEvents(&watcher_);
}

void PickDuplicatesWindow::ButtonFilesClick()
{
    if (watcher_.isRunning())
        return;
    const QStringList files = ui_.chooseOpenFiles(
        QString::fromStdString(directory_.string()),
        {QStringLiteral("结果文件 (*.txt *.xls *.mdb *.xlsx)"), QStringLiteral("所有文件 (*)")}, this);
    if (files.isEmpty())
        return;
    resultFiles_.clear();
    for (const QString &file : files)
        resultFiles_.emplace_back(file.toStdString());
    check();
}

void PickDuplicatesWindow::ButtonGoClick()
{
    const int row = GridDuplicates->currentRow();
    if (row < 0 || row >= static_cast<int>(duplicates_.size()) || watcher_.isRunning())
        return;
    emit showBook(duplicates_[static_cast<std::size_t>(row)]);
}

} // namespace tavrin
