#include "app/statistics_window.h"

#include "core/gbk.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrin {
namespace {

const QString kTips = QStringLiteral("提示");
constexpr int kNameColumnWidth = 170;
constexpr int kClassColumnWidth = 80;
constexpr int kNumberColumnWidth = 74;

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString text(const std::string &utf8) { return QString::fromStdString(utf8); }

// The save dialog's types, each with the extension it adds.
const QStringList &saveFilters()
{
    static const QStringList filters = {QStringLiteral("制表符分隔文本 (*.txt)"),
                                        QStringLiteral("Excel 可打开的制表符文本 (*.xls)")};
    return filters;
}

QString extensionOf(int filterIndex) { return filterIndex == 2 ? QStringLiteral(".xls") : QStringLiteral(".txt"); }

} // namespace

StatisticsWindow::StatisticsWindow(UiPort &ui, Logs logs, QWidget *parent)
    : QWidget(parent, Qt::Window), ui_(ui), worker_(std::move(logs)), saveDirectory_(QDir::homePath())
{
    setObjectName(QStringLiteral("StatisticsWindow"));
    setWindowTitle(QStringLiteral("分类统计"));

    Label1 = named(new QLabel(this), "Label1");
    {
        QFont f = Label1->font();
        f.setBold(true);
        Label1->setFont(f);
    }

    ListView = named(new QTreeWidget(this), "ListView");
    ListView->setAccessibleName(QStringLiteral("分类统计表"));
    ListView->setRootIsDecorated(false);
    ListView->setUniformRowHeights(true);
    ListView->setAlternatingRowColors(true);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList headers;
    const auto emptyTable = statsTable({});
    for (const std::string &caption : emptyTable.front())
        headers << text(caption);
    ListView->setHeaderLabels(headers);
    ListView->header()->setStretchLastSection(false);
    ListView->header()->setDefaultAlignment(Qt::AlignCenter);
    ListView->setColumnWidth(0, kNameColumnWidth);
    ListView->setColumnWidth(1, kClassColumnWidth);
    for (int c = 2; c < headers.size(); ++c)
        ListView->setColumnWidth(c, kNumberColumnWidth);
    connect(ListView, &QTreeWidget::itemSelectionChanged, this,
            [this] { CopyButton->setText(ListView->selectedItems().isEmpty() ? QStringLiteral("复制")
                                                                              : QStringLiteral("复制选中行")); });

    StatusLabel = named(new QLabel(this), "StatusLabel");
    CopyButton = named(new QPushButton(QStringLiteral("复制"), this), "CopyButton");
    CopyButton->setToolTip(QStringLiteral("把选中的行（未选中时为整张表）复制到剪贴板"));
    CopyAllButton = named(new QPushButton(QStringLiteral("全部复制"), this), "CopyAllButton");
    CopyAllButton->setToolTip(QStringLiteral("把整张表连同表头复制到剪贴板"));
    SaveButton = named(new QPushButton(QStringLiteral("保存..."), this), "SaveButton");
    SaveButton->setToolTip(QStringLiteral("把整张表保存为制表符分隔的文本文件"));
    CloseButton = named(new QPushButton(QStringLiteral("关闭"), this), "CloseButton");
    connect(CopyButton, &QPushButton::clicked, this, &StatisticsWindow::CopyButtonClick);
    connect(CopyAllButton, &QPushButton::clicked, this, &StatisticsWindow::CopyAllButtonClick);
    connect(SaveButton, &QPushButton::clicked, this, &StatisticsWindow::SaveButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &StatisticsWindow::CloseButtonClick);
    // The list's own copy key would take one cell only.
    ListView->installEventFilter(this);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(StatusLabel, 1);
    for (QPushButton *b : {CopyButton, CopyAllButton, SaveButton, CloseButton})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ListView, 1);
    layout->addLayout(buttons);

    resize(kNameColumnWidth + kClassColumnWidth + 10 * kNumberColumnWidth + 40, 420);
    setTableCommands(false);
    worker_.setResultHandler(
        [this](std::uint64_t generation, const StatsResult &result) { applyResult(generation, result); });
}

StatisticsWindow::~StatisticsWindow() { worker_.setResultHandler({}); }

void StatisticsWindow::setConnectionSettings(db::ConnectionSettings settings)
{
    worker_.setConnectionSettings(std::move(settings));
}

void StatisticsWindow::showFor(const CategoryScope &scope, const QString &categoryName)
{
    categoryName_ = categoryName.isEmpty() ? text(scope.classNo) : categoryName;
    Label1->setText(categoryName_ + QStringLiteral("  (") + text(scope.classNo) + QStringLiteral(")  各子分类按出版年份统计"));
    rows_.clear();
    ListView->clear();
    setTableCommands(false);
    show();
    raise();
    activateWindow();

    const auto request = statsRequestFor(scope);
    if (!request) {
        ++generation_; // a count still running for another category is dropped
        StatusLabel->setText(QString::fromUtf8(kNoCategoriesMessage));
        ui_.message(QString::fromUtf8(kNoCategoriesMessage), kTips, this);
        return;
    }
    StatusLabel->setText(QStringLiteral("正在统计..."));
    generation_ = worker_.start(*request);
}

void StatisticsWindow::waitForCount()
{
    worker_.waitForIdle();
    QCoreApplication::sendPostedEvents(&worker_);
}

void StatisticsWindow::applyResult(std::uint64_t generation, const StatsResult &result)
{
    if (generation != generation_)
        return; // a later category was chosen meanwhile
    rows_ = result.rows;
    fillList();
    if (!result.failure.empty()) {
        StatusLabel->setText(QStringLiteral("统计失败：") + text(result.failure));
        return;
    }
    if (!result.message.empty()) {
        StatusLabel->setText(text(result.message));
        ui_.message(text(result.message), kTips, this);
        return;
    }
    std::int64_t counted = 0;
    for (const tagCTGData &r : rows_)
        counted += r.total;
    QString status = QStringLiteral("共统计 %1 个分类、%2 本图书").arg(rows_.size()).arg(counted);
    if (result.unreadableBooks > 0)
        status += QStringLiteral("；%1 本图书的出版年份无法读取，未计入（见 err.txt）").arg(result.unreadableBooks);
    StatusLabel->setText(status);
    setTableCommands(!rows_.empty());
}

void StatisticsWindow::fillList()
{
    ListView->clear();
    if (rows_.empty())
        return;
    const auto lines = statsTable(rows_);
    QList<QTreeWidgetItem *> items;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto *item = new QTreeWidgetItem;
        for (std::size_t c = 0; c < lines[i].size(); ++c) {
            item->setText(static_cast<int>(c), text(lines[i][c]));
            if (c >= 2)
                item->setTextAlignment(static_cast<int>(c), Qt::AlignRight | Qt::AlignVCenter);
        }
        items << item;
    }
    // The total row stands out.
    QTreeWidgetItem *total = items.back();
    QFont bold = ListView->font();
    bold.setBold(true);
    for (int c = 0; c < ListView->columnCount(); ++c)
        total->setFont(c, bold);
    ListView->addTopLevelItems(items);
}

void StatisticsWindow::setTableCommands(bool enabled)
{
    for (QPushButton *b : {CopyButton, CopyAllButton, SaveButton})
        b->setEnabled(enabled);
}

void StatisticsWindow::CopyButtonClick()
{
    if (rows_.empty())
        return;
    std::vector<int> selected;
    for (QTreeWidgetItem *item : ListView->selectedItems())
        selected.push_back(ListView->indexOfTopLevelItem(item));
    if (selected.empty()) {
        CopyAllButtonClick();
        return;
    }
    std::sort(selected.begin(), selected.end());
    const auto lines = statsTable(rows_);
    std::vector<std::vector<std::string>> chosen;
    for (const int row : selected)
        chosen.push_back(lines.at(static_cast<std::size_t>(row) + 1)); // line 0 is the header
    QGuiApplication::clipboard()->setText(text(tabSeparated(chosen, "\n")));
    StatusLabel->setText(QStringLiteral("已复制 %1 行").arg(selected.size()));
}

void StatisticsWindow::CopyAllButtonClick()
{
    if (rows_.empty())
        return;
    QGuiApplication::clipboard()->setText(text(tabSeparated(statsTable(rows_), "\n")));
    StatusLabel->setText(QStringLiteral("已复制整张表"));
}

void StatisticsWindow::SaveButtonClick()
{
    if (rows_.empty())
        return;
    const QString chosen = ui_.chooseSaveFile(saveDirectory_, categoryName_ + QStringLiteral("分类统计"), saveFilters(),
                                              &filterIndex_, this);
    if (chosen.isEmpty())
        return;
    QString path = chosen;
    const QString extension = extensionOf(filterIndex_);
    if (!path.endsWith(extension, Qt::CaseInsensitive))
        path += extension;
    const QFileInfo info(path);
    saveDirectory_ = info.absolutePath();
    if (info.exists() &&
        ui_.question(QStringLiteral("文件已存在,是否覆盖已存在文件？"), kTips, UiPort::Buttons::OkCancel, this) !=
            UiPort::Answer::Ok)
        return;

    // Written whole under a temporary name and renamed into place, so that a
    // failure leaves an existing file as it was.
    const std::string bytes = toGbk(tabSeparated(statsTable(rows_), "\r\n"));
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly) &&
                       file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                           static_cast<qint64>(bytes.size()) &&
                       file.commit();
    if (!saved) {
        ui_.message(QStringLiteral("无法保存文件 ") + QDir::toNativeSeparators(path) + QStringLiteral("：") +
                        file.errorString(),
                    kTips, this);
        return;
    }
    StatusLabel->setText(QStringLiteral("已保存到 ") + QDir::toNativeSeparators(path));
}

void StatisticsWindow::CloseButtonClick() { hide(); }

bool StatisticsWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListView && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        CopyButtonClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavrin
