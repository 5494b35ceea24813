// The budget line beside the counter, the questions a selection asks when it
// would pass the budget or pick a held book, the budget window ("预算...") and
// the check against the holdings ("馆藏查重...") on a worker.

#include "app/main_window.h"

#include "app/book_list_view.h"
#include "db/database.h"
#include "holdings/holdings_check.h"
#include "holdings/holdings_source.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tavrin {
namespace {

const QString kCaption = QStringLiteral("Tavrin");

// ", 折后 ¥X" when the settings give a discount; nothing otherwise.
QString discounted(const BudgetSettings &s, std::int64_t fen)
{
    return s.discount < 1.0 ? QStringLiteral("，折后 ") + moneyText(s.costFen(fen)) : QString();
}

QString sumText(const BudgetSum &s)
{
    return moneyText(s.fen) + QStringLiteral("（") + QString::number(s.picks) + QStringLiteral(" 本，无定价 ") +
           QString::number(s.unpriced) + QStringLiteral(" 本）");
}

} // namespace

void TForm1::buildBudgetControls()
{
    LabelBudget = new QLabel(Panel3);
    LabelBudget->setObjectName(QStringLiteral("LabelBudget"));
    LabelBudget->setStyleSheet(QStringLiteral("color: maroon;"));
    LabelBudget->setGeometry(Label3->x() + 230, Label3->y(), 480, Label3->height());
    LabelBudget->hide();
    connect(&presenter_, &MainPresenter::budgetChanged, this, &TForm1::showBudget);

    N8 = new QAction(QStringLiteral("馆藏查重..."), this);
    N8->setObjectName(QStringLiteral("N8"));
    connect(N8, &QAction::triggered, this, &TForm1::N8Click);
    N9 = new QAction(QStringLiteral("预算..."), this);
    N9->setObjectName(QStringLiteral("N9"));
    connect(N9, &QAction::triggered, this, &TForm1::N9Click);
    PopupMenu1->insertActions(N4, {N8, N9});
}

void TForm1::showBudget(const BudgetSum &sum)
{
    LabelBudget->setVisible(presenter_.hasPrices());
    LabelBudget->setText(budgetLine(sum, presenter_.budgetSettings()));
    const BudgetSettings &s = presenter_.budgetSettings();
    const bool warn = s.hasBudget() && s.costFen(sum.fen) >= s.warnFen();
    LabelBudget->setStyleSheet(warn ? QStringLiteral("color: red; font-weight: bold;")
                                    : QStringLiteral("color: maroon;"));
}

bool TForm1::confirmBookTick(const BookRow &book, BudgetCrossing &crossing)
{
    crossing = BudgetCrossing::None;
    if (presenter_.isHeld(book) &&
        ui_.question(QStringLiteral("该书馆藏中已有，仍要选择吗？\n\n") + QString::fromStdString(book.title), kCaption,
                     UiPort::Buttons::YesNo, this) != UiPort::Answer::Yes)
        return false;
    const BudgetSum added = presenter_.budgetToSelectBook(book);
    crossing = presenter_.crossingOf(added);
    if (crossing != BudgetCrossing::OverBudget)
        return true;
    const BudgetSettings &s = presenter_.budgetSettings();
    const QString text = QStringLiteral("选择该书后合计 ") + moneyText(presenter_.budget().fen + added.fen) +
                         discounted(s, presenter_.budget().fen + added.fen) + QStringLiteral("，将超出预算 ") + moneyText(s.amountFen) + QStringLiteral("。仍要选择吗？");
    return ui_.question(text, kCaption, UiPort::Buttons::YesNo, this) == UiPort::Answer::Yes;
}

void TForm1::warnAfterTick(BudgetCrossing crossing)
{
    if (crossing != BudgetCrossing::Warning)
        return;
    const BudgetSettings &s = presenter_.budgetSettings();
    ui_.message(QStringLiteral("已选图书合计 ") + moneyText(presenter_.budget().fen) +
                    discounted(s, presenter_.budget().fen) +
                    QStringLiteral("，已达到预算 ") + moneyText(s.amountFen) + QStringLiteral(" 的 ") +
                    QString::number(s.warnPercent) + QStringLiteral("%。"),
                kCaption, this);
}

bool TForm1::confirmBulkSelection(const BudgetSum &added, QWidget *owner)
{
    const BudgetCrossing crossing = presenter_.crossingOf(added);
    if (crossing == BudgetCrossing::None)
        return true;
    const BudgetSettings &s = presenter_.budgetSettings();
    const std::int64_t after = presenter_.budget().fen + added.fen;
    const QString text = QStringLiteral("此次将选择 ") + sumText(added) + QStringLiteral("，合计 ") + moneyText(after) +
                         discounted(s, after) +
                         (crossing == BudgetCrossing::OverBudget
                              ? QStringLiteral("，将超出预算 ") + moneyText(s.amountFen)
                              : QStringLiteral("，将达到预算 ") + moneyText(s.amountFen) + QStringLiteral(" 的 ") +
                                    QString::number(s.warnPercent) + QStringLiteral("%")) +
                         QStringLiteral("。仍要选择吗？");
    return ui_.question(text, kCaption, UiPort::Buttons::YesNo, owner ? owner : this) == UiPort::Answer::Yes;
}

void TForm1::N9Click()
{
    if (!presenter_.hasPrices()) {
        ui_.message(QStringLiteral("当前书目库没有定价，不能计算预算。"), kCaption, this);
        return;
    }
    std::vector<std::pair<std::string, BudgetSum>> byCollection, byClass;
    try {
        byCollection = pickedSumsByCollection(presenter_.catalogue());
        byClass = pickedSumsByTopClass(presenter_.catalogue());
    } catch (const db::DbError &e) {
        ui_.message(QStringLiteral("无法读取已选图书的定价：") + QString::fromUtf8(e.what()), kCaption, this);
        return;
    }
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("BudgetWindow"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("预算"));
    auto *layout = new QVBoxLayout(dialog);
    const BudgetSettings &s = presenter_.budgetSettings();
    auto table = [&](const QString &first, const std::vector<std::pair<std::string, BudgetSum>> &sums) {
        auto *t = new QTableWidget(static_cast<int>(sums.size()) + 1, 5, dialog);
        t->setHorizontalHeaderLabels({first, QStringLiteral("定价合计"), QStringLiteral("折后"),
                                      QStringLiteral("本数"), QStringLiteral("无定价")});
        t->verticalHeader()->hide();
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        int row = 0;
        auto put = [&](const QString &name, const BudgetSum &sum) {
            const QStringList cells{name, moneyText(sum.fen), moneyText(s.costFen(sum.fen)),
                                    QString::number(sum.picks), QString::number(sum.unpriced)};
            for (int c = 0; c < cells.size(); ++c)
                t->setItem(row, c, new QTableWidgetItem(cells[c]));
            ++row;
        };
        for (const auto &[name, sum] : sums)
            put(QString::fromStdString(name), sum);
        put(QStringLiteral("合计"), totalOf(sums));
        t->resizeColumnsToContents();
        return t;
    };
    layout->addWidget(new QLabel(budgetLine(totalOf(byCollection), s), dialog));
    layout->addWidget(table(QStringLiteral("馆"), byCollection));
    layout->addWidget(table(QStringLiteral("中图大类"), byClass));
    dialog->resize(560, 520);
    dialog->show();
}

void TForm1::N8Click()
{
    if (holdingsCheck_.isRunning())
        return;
    const QStringList files = ui_.chooseOpenFiles(
        QString::fromStdString(programDirectory_.string()),
        {QStringLiteral("馆藏数据 (*.mrc *.iso *.marc *.xlsx *.xls *.csv *.txt *.mdb *.accdb *.db)"),
         QStringLiteral("所有文件 (*)")},
        this);
    if (files.isEmpty())
        return;
    N8->setEnabled(false);
    showBusy(QStringLiteral("正在读取馆藏......"));
    holdingsCheck_ = QtConcurrent::run([this, files, settings = presenter_.connectionSettings()] {
        QString message;
        try {
            db::Connection catalogue(settings);
            holdings::HoldingsIndex index;
            for (const QString &file : files)
                holdings::addHoldingsFile(index, std::filesystem::path(file.toStdString()), catalogue);
            const auto held = holdings::markHeldBooks(catalogue, index, [this](std::string_view table, int done, int total) {
                const QString text = table.empty()
                                         ? QStringLiteral("正在标记......")
                                         : QStringLiteral("正在查重 %1/%2：%3")
                                               .arg(done + 1)
                                               .arg(total)
                                               .arg(QString::fromUtf8(table.data(), static_cast<qsizetype>(table.size())));
                QMetaObject::invokeMethod(this, [this, text] { showBusy(text); }, Qt::QueuedConnection);
                return true;
            });
            message = QStringLiteral("馆藏查重完成：馆藏 %1 种，书目中已有馆藏 %2 本（已标记，未删除）。")
                          .arg(index.size())
                          .arg(held.size());
        } catch (const std::exception &e) {
            message = QStringLiteral("馆藏查重失败：") + QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(this, [this, message] { holdingsChecked(message); }, Qt::QueuedConnection);
    });
}

void TForm1::holdingsChecked(const QString &message)
{
    holdingsCheck_.waitForFinished();
    hideBusy();
    N8->setEnabled(true);
    // The marks were replaced: the list shows the new ones at the same page.
    presenter_.holdingsMarksChanged();
    showHoldingsMarks();
    if (const auto page = presenter_.followReplay())
        showPage(*page);
    ui_.message(message, kCaption, this);
}

void TForm1::showHoldingsMarks()
{
    const bool marks = presenter_.hasHoldingsMarks();
    ListView->setHeldColumnShown(marks);
    const QString held = QString::fromUtf8(kFilterHeld);
    const int at = ComboBox1->findText(held);
    if (marks && at < 0) {
        const QSignalBlocker block(ComboBox1);
        ComboBox1->addItem(held);
    } else if (!marks && at >= 0) {
        // Showing the held books, the list goes back to all books.
        if (presenter_.filter() == FlagFilter::Held)
            ComboBox1->setCurrentText(QString::fromUtf8(kFilterAll));
        const QSignalBlocker block(ComboBox1);
        ComboBox1->removeItem(at);
    }
}

void TForm1::waitForHoldingsCheck()
{
    holdingsCheck_.waitForFinished();
    QCoreApplication::sendPostedEvents(this);
}

} // namespace tavrin
