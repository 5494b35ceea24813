#include "app/search_window.h"

#include "app/result_list_view.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/collections.h"
#include "presenter/selection_history.h"
#include "selection/selection_counter.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace tavrin {
namespace {

// The window's commits leave folding the write-ahead log to the search
// worker (after every selection action); they do it only as a backstop.
constexpr int kWindowAutoCheckpointPages = 20000;

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

void fillOperators(QComboBox *list)
{
    list->clear();
    list->addItems({QString::fromUtf8(search::kOperatorTexts[0]), QString::fromUtf8(search::kOperatorTexts[1])});
}

QLabel *caption(const char *text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(QString::fromUtf8(text), parent);
    label->setBuddy(buddy);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A screen reader names the control by its label, without the colon.
    buddy->setAccessibleName(label->text().remove(QStringLiteral("：")).trimmed());
    return label;
}

} // namespace

TForm2::TForm2(UiPort &ui, std::filesystem::path programDirectory, const Settings &settings,
               SelectionCounter &counter, Logs logs, QWidget *parent)
    : QWidget(parent, Qt::Window), ui_(ui), programDirectory_(std::move(programDirectory)),
      settings_(settings), counter_(counter), session_(ADOConn, std::move(logs))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("高级查询"));
    model_ = new search::ResultListModel(session_, reader_, this);
    buildControls();
    resize(780, 540);

    runner_.setHandlers({
        [this](std::uint64_t generation, const std::string &table) { showProgress(generation, table); },
        [this](search::SearchBatch &&batch) { acceptBatch(std::move(batch)); },
        [this](std::uint64_t generation) { searchFinished(generation); },
        [this](search::SortResult &&result) { applySort(std::move(result)); },
    });
    runner_.setBulkHandlers({
        [this](std::uint64_t, const std::string &table) { showWriting(table); },
        [this](search::BulkStep &&step) { acceptBulkStep(step); },
        [this](std::uint64_t generation) { bulkFinished(generation); },
    });
    connect(&bulkSum_, &QFutureWatcher<BulkSum>::finished, this, &TForm2::bulkSumReady);
    keeper_.setHandlers({
        [this](int percent) { showIndexBuilding(percent); },
        [this](std::uint64_t epoch, const search::IndexReport &report) { indexSettled(epoch, report); },
    });
    FormCreate();
}

TForm2::~TForm2()
{
    // A "全部选择" still summing what it adds writes nothing now.
    if (pendingBulk_) {
        disconnect(&bulkSum_, nullptr, this, nullptr);
        bulkSum_.waitForFinished();
        pendingBulk_.reset();
        session_.finishBulk();
        counter_.setBulkWriting(false);
    }
    // A bulk selection under way is written to its end, and the counter
    // takes what it changed before the program writes its task record.
    if (session_.bulkRunning())
        waitForSearch();
    keeper_.setHandlers({});
    runner_.setHandlers({});
    runner_.setBulkHandlers({});
    ListView->setModel(nullptr);
    reader_.reset();
}

void TForm2::buildControls()
{
    CBBookKind = named(new QComboBox(this), "CBBookKind");
    CBField = named(new QComboBox(this), "CBField");
    CBOprSymbol = named(new QComboBox(this), "CBOprSymbol");
    Edit = named(new QLineEdit(this), "Edit");
    Button1 = named(new QPushButton(QStringLiteral("检索"), this), "Button1");
    Button5 = named(new QPushButton(QStringLiteral("确定"), this), "Button5");
    RadioButton1 = named(new QRadioButton(QStringLiteral("显示全部图书"), this), "RadioButton1");
    RadioButton2 = named(new QRadioButton(QStringLiteral("显示未选择图书"), this), "RadioButton2");
    RadioButton3 = named(new QRadioButton(QStringLiteral("显示已选择"), this), "RadioButton3");
    RadioButton1->setChecked(true);
    Button1->setDefault(true);

    auto *query = new QGridLayout;
    query->setHorizontalSpacing(8);
    query->addWidget(caption("图书分类 ：", CBBookKind, this), 0, 0);
    query->addWidget(CBBookKind, 0, 1);
    query->addWidget(caption("字段 ：", CBField, this), 0, 2);
    query->addWidget(CBField, 0, 3);
    query->addWidget(caption("操作符 ：", CBOprSymbol, this), 0, 4);
    query->addWidget(CBOprSymbol, 0, 5);
    query->addWidget(caption("关键词 ：", Edit, this), 1, 0);
    query->addWidget(Edit, 1, 1, 1, 5);
    query->addWidget(Button1, 0, 6);
    query->addWidget(Button5, 1, 6);
    auto *filters = new QHBoxLayout;
    filters->setSpacing(24);
    filters->addWidget(RadioButton1);
    filters->addWidget(RadioButton2);
    filters->addWidget(RadioButton3);
    filters->addStretch(1);
    query->addLayout(filters, 2, 1, 1, 6);
    query->setColumnStretch(1, 3);
    query->setColumnStretch(3, 1);
    query->setColumnStretch(5, 1);

    Edit1 = named(new QLineEdit(this), "Edit1");
    Edit1->setReadOnly(true);
    Edit1->setFrame(false);
    Edit1->setFocusPolicy(Qt::NoFocus);
    QFont bold = Edit1->font();
    bold.setBold(true);
    Edit1->setFont(bold);
    Edit1->setStyleSheet(QStringLiteral("QLineEdit { color: #800000; background: transparent; }"));
    Edit1->setAccessibleName(QStringLiteral("搜索结果"));
    Button3 = named(new QPushButton(QStringLiteral("全部选择"), this), "Button3");
    Button4 = named(new QPushButton(QStringLiteral("取消选择"), this), "Button4");
    auto *resultBar = new QHBoxLayout;
    resultBar->addWidget(Edit1, 1);
    resultBar->addWidget(Button3);
    resultBar->addWidget(Button4);

    ListView = named(new ResultListView(this), "ListView");
    ListView->setModel(model_);
    ListView->setAccessibleName(QStringLiteral("搜索结果列表"));
    ListView->setColumnWidth(search::ResultListModel::Title, 150);
    ListView->setColumnWidth(search::ResultListModel::Author, 120);
    ListView->setColumnWidth(search::ResultListModel::BookNumber, 110);
    ListView->setColumnWidth(search::ResultListModel::Published, 90);
    ListView->setColumnWidth(search::ResultListModel::ClassNumber, 90);
    ListView->header()->setStretchLastSection(true); // the last shown column fills the width
    // 图书馆 keeps each row's collection table without showing it.
    ListView->setColumnHidden(search::ResultListModel::Collection, true);

    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    // A quiet line under the list while the text index is being built.
    IndexStatus = named(new QLabel(this), "IndexStatus");
    IndexStatus->setStyleSheet(QStringLiteral("QLabel { color: #606060; }"));
    IndexStatus->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(query);
    layout->addWidget(rule);
    layout->addLayout(resultBar);
    layout->addWidget(ListView, 1);
    layout->addWidget(IndexStatus);

    // The busy panel floats over the middle of the list while a search runs.
    Panel3 = named(new QLabel(this), "Panel3");
    Panel3->setAlignment(Qt::AlignCenter);
    Panel3->setFrameShape(QFrame::Panel);
    Panel3->setFrameShadow(QFrame::Raised);
    Panel3->setAutoFillBackground(true);
    Panel3->setMargin(16);
    QFont busyFont = Panel3->font();
    busyFont.setBold(true);
    Panel3->setFont(busyFont);
    Panel3->hide();

    connect(CBField, &QComboBox::currentIndexChanged, this, &TForm2::CBFieldChange);
    connect(Edit, &QLineEdit::textChanged, this, &TForm2::EditChange);
    connect(Edit, &QLineEdit::returnPressed, this, &TForm2::Button1Click);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm2::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm2::Button5Click);
    connect(ListView, &ResultListView::rowClicked, this, &TForm2::ListViewClick);
    connect(ListView, &ResultListView::spacePressed, this,
            [this](const QModelIndex &index) { ListViewClick(index, true); });
    connect(ListView->header(), &QHeaderView::sectionClicked, this, &TForm2::ListViewColumnClick);
    // No selection while all selections are being cleared.
    connect(&counter_, &SelectionCounter::selectionsHeldChanged, this, [this] { setSearching(session_.running()); });

    // Undo and redo: their keys anywhere in the window, and the result
    // list's context menu with what they would undo.
    NUndo = new QAction(QStringLiteral("撤销"), this);
    NUndo->setObjectName(QStringLiteral("NUndo"));
    NUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    NRedo = new QAction(QStringLiteral("重做"), this);
    NRedo->setObjectName(QStringLiteral("NRedo"));
    NRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    for (QAction *action : {NUndo, NRedo}) {
        action->setShortcutContext(Qt::WindowShortcut);
        action->setEnabled(false);
        addAction(action);
        ListView->addAction(action);
    }
    ListView->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(NUndo, &QAction::triggered, this, &TForm2::NUndoClick);
    connect(NRedo, &QAction::triggered, this, &TForm2::NRedoClick);
}

void TForm2::setSelectionHistory(SelectionHistory *history)
{
    if (history_)
        disconnect(history_, nullptr, this, nullptr);
    history_ = history;
    if (history_) {
        connect(history_, &SelectionHistory::changed, this, &TForm2::showUndoState);
        connect(history_, &SelectionHistory::replayStarted, this, &TForm2::replayStarted);
        connect(history_, &SelectionHistory::replayed, this, &TForm2::replayed);
    }
    showUndoState();
}

void TForm2::showUndoState()
{
    const auto menuText = [](QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); };
    NUndo->setText(history_ ? menuText(history_->undoText()) : QStringLiteral("撤销"));
    NRedo->setText(history_ ? menuText(history_->redoText()) : QStringLiteral("重做"));
    NUndo->setEnabled(history_ && history_->canUndo());
    NRedo->setEnabled(history_ && history_->canRedo());
}

void TForm2::NUndoClick() { replayAsked_ = history_ && history_->undo(); }

void TForm2::NRedoClick() { replayAsked_ = history_ && history_->redo(); }

void TForm2::replayStarted(bool undo, const QString &caption)
{
    // The busy panel stands over the list until the books are written,
    // unless a search or bulk action shows its own.
    if (Panel3->isVisible())
        return;
    replayBusyShown_ = true;
    Panel3->setText((undo ? QStringLiteral("正在撤销：") : QStringLiteral("正在重做：")) + caption +
                    QStringLiteral(",请稍候...."));
    placeBusyPanel();
    Panel3->show();
    Panel3->raise();
}

void TForm2::replayed(const ReplayReport &report)
{
    if (std::exchange(replayBusyShown_, false))
        Panel3->hide();
    model_->followReplay(report.done, report.undo);
    showResultLine();
    const bool asked = std::exchange(replayAsked_, false);
    if (asked && !report.message().isEmpty())
        ui_.message(report.message(), QStringLiteral("提示"), this);
}

void TForm2::FormCreate()
{
    {
        const QSignalBlocker blockField(CBField);
        fillOperators(CBOprSymbol);
        CBField->addItems({QString::fromUtf8(search::kFieldTexts[0]), QString::fromUtf8(search::kFieldTexts[1])});
        CBBookKind->addItem(QString::fromUtf8(search::kAllCollections));
        for (const int number : searchOrder()) {
            const std::string_view table = *collectionTable(number);
            CBBookKind->addItem(QString::fromUtf8(table.data(), static_cast<qsizetype>(table.size())));
        }
        CBOprSymbol->setCurrentIndex(0);
        CBField->setCurrentIndex(0);
        CBBookKind->setCurrentIndex(0);
    }
    FieldName = search::kFieldTexts[0];
    Keyword.clear();

    db::ConnectionSettings catalogue;
    try {
        catalogue = programCatalogue(programDirectory_, settings_);
    } catch (const std::exception &e) {
        ui_.message(QString::fromUtf8(e.what()), QStringLiteral("Tavrin"), this);
        hide();
        return;
    }
    runner_.setConnectionSettings(catalogue);
    // The index is checked (and built when needed) on a worker of its own;
    // searches scan until it is ready.
    keeper_.setConnectionSettings(catalogue);
    // The first check starts once the window has been created.
    QMetaObject::invokeMethod(this, [this] { keeper_.keep(indexEpoch_); }, Qt::QueuedConnection);
    try {
        ADOConn.setSettings(catalogue);
        ADOConn.setAutoCheckpoint(kWindowAutoCheckpointPages);
        ADOConn.open();
    } catch (const std::exception &e) {
        ui_.message(QString::fromUtf8(e.what()) + QStringLiteral(",") + QStringLiteral("请检查class.mdb文件是否存在"),
                    QStringLiteral("Tavrin"), this);
        hide();
    }
}

void TForm2::CBFieldChange()
{
    FieldName = CBField->currentText().toStdString();
    // The operator list is filled afresh with nothing chosen, which a search
    // reads as "包含".
    fillOperators(CBOprSymbol);
    CBOprSymbol->setCurrentIndex(-1);
}

void TForm2::EditChange() { Keyword = Edit->text().toStdString(); }

search::SearchCondition TForm2::condition() const
{
    search::SearchCondition c;
    if (CBBookKind->currentIndex() > 0)
        c.scope = CBBookKind->currentText().toStdString();
    c.field = search::fieldFromText(FieldName).value_or(search::SearchField::Title);
    c.op = CBOprSymbol->currentIndex() == 1 ? search::SearchOperator::NotContains : search::SearchOperator::Contains;
    c.keyword = Keyword;
    c.filter = RadioButton2->isChecked()   ? FlagFilter::Unselected
               : RadioButton3->isChecked() ? FlagFilter::Selected
                                           : FlagFilter::All;
    return c;
}

void TForm2::Button1Click()
{
    // Not while "全部选择" or "取消选择" writes the listed rows (the Enter key
    // reaches here with the button off).
    if (session_.bulkRunning())
        return;
    const search::SearchCondition wanted = condition();
    if (const auto problem = search::inputProblem(wanted)) {
        // The list is emptied (a running search is dropped); the result
        // line keeps its text.
        runner_.supersede(session_.generation() + 1);
        model_->clearRows();
        setSearching(false);
        Panel3->hide();
        ui_.message(QString::fromStdString(*problem), QStringLiteral("Tavrin"), this);
        return;
    }
    sortWhenFinished_ = false;
    runner_.supersede(session_.generation() + 1);
    search::SearchRequest request = model_->beginSearch(wanted);
    setSearching(true);
    if (wanted.allCollections()) {
        Panel3->setText(QString());
        placeBusyPanel();
        Panel3->show();
        Panel3->raise();
    }
    runner_.start(std::move(request));
}

void TForm2::showProgress(std::uint64_t generation, const std::string &table)
{
    if (generation != session_.generation() || !Panel3->isVisible())
        return;
    Panel3->setText(QString::fromStdString(search::searchingText(table)));
    placeBusyPanel();
}

void TForm2::acceptBatch(search::SearchBatch &&batch)
{
    // Books changed elsewhere since the index was found to describe them:
    // that collection was scanned; the index is checked (and rebuilt) again.
    if (batch.outdated && indexInUse_)
        booksChanged();
    if (!model_->acceptBatch(batch))
        return; // an older search's rows
    if (!batch.failed)
        showResultLine();
}

void TForm2::searchFinished(std::uint64_t generation)
{
    if (generation != session_.generation())
        return;
    session_.finish(generation);
    setSearching(false);
    Panel3->hide();
    if (sortWhenFinished_) {
        sortWhenFinished_ = false;
        startSort();
    }
}

void TForm2::startSort()
{
    if (session_.results().empty())
        return;
    // Sorting reads the column of every listed row: the worker does it.
    runner_.sort({++sortToken_, session_.generation(), SortColumn, session_.results().rows()});
}

void TForm2::applySort(search::SortResult &&result)
{
    if (result.token != sortToken_ || result.generation != session_.generation() || result.order.empty())
        return;
    model_->setOrder(std::move(result.order));
}

void TForm2::setSearching(bool searching)
{
    // The bulk actions act on what is listed: not on half a result, one at
    // a time, and not while all selections are being cleared.
    const bool enabled = !searching && !session_.bulkRunning() && !counter_.selectionsHeld();
    Button3->setEnabled(enabled);
    Button4->setEnabled(enabled);
}

void TForm2::waitForSearch()
{
    // A search that finishes may start the sort a header click asked for:
    // whatever the delivery started is waited for and delivered too.
    // "全部选择" summing what it adds: its question comes first.
    bulkSum_.waitForFinished();
    QCoreApplication::sendPostedEvents(&bulkSum_);
    std::uint64_t requests;
    do {
        requests = runner_.requests();
        runner_.waitForIdle();
        QCoreApplication::sendPostedEvents(&runner_);
    } while (runner_.requests() != requests);
}

void TForm2::waitForIndex()
{
    // An answer may hand the index to the search worker, and a retry may
    // follow: whatever the delivery started is waited for too.
    QCoreApplication::sendPostedEvents(this); // the first check, if not yet asked for
    std::uint64_t requests;
    do {
        requests = keeper_.requests();
        // A check asked for after the search worker let go of the index.
        runner_.waitForIdle();
        QCoreApplication::sendPostedEvents(&runner_);
        keeper_.waitForIdle();
        QCoreApplication::sendPostedEvents(&keeper_);
        runner_.waitForIdle();
    } while (keeper_.requests() != requests);
}

void TForm2::showIndexBuilding(int percent)
{
    IndexStatus->setText(QString::fromStdString(search::indexBuildingText(percent)));
    IndexStatus->show();
    emit indexStatusChanged(IndexStatus->text());
}

void TForm2::indexSettled(std::uint64_t epoch, const search::IndexReport &report)
{
    // In use elsewhere: the keeper tries again later by itself. Failed or
    // cancelled: searches scan, as they always could. Either way quietly.
    if (!IndexStatus->isHidden()) {
        IndexStatus->hide();
        IndexStatus->clear();
        emit indexStatusChanged({});
    }
    if (epoch != indexEpoch_)
        return; // about books that have changed since
    // Without the catalogue's change marks nothing would tell the worker
    // which collections other programs change: it goes on scanning.
    if (report.outcome == search::IndexOutcome::Ready && report.marks) {
        indexInUse_ = true;
        runner_.useIndex(*report.marks);
    }
}

void TForm2::booksChanging()
{
    ++indexEpoch_;
    if (indexInUse_) {
        indexInUse_ = false;
        runner_.useIndex(false);
    }
}

void TForm2::booksChanged()
{
    booksChanging();
    // Once the search worker has let go of the index, so that a rebuilt one
    // can take its place.
    runner_.afterRequests([this, epoch = indexEpoch_] {
        if (epoch == indexEpoch_)
            keeper_.keep(epoch);
    });
}

void TForm2::clearResults()
{
    runner_.supersede(session_.generation() + 1);
    model_->clearRows();
    setSearching(false);
    Panel3->hide();
    sortWhenFinished_ = false;
    Edit1->clear();
}

void TForm2::ListViewColumnClick(int column)
{
    SortColumn = column;
    if (session_.running()) {
        sortWhenFinished_ = true;
        return;
    }
    startSort();
}

void TForm2::ListViewClick(const QModelIndex &index, bool onCheckBox)
{
    if (!index.isValid() || counter_.selectionsHeld())
        return;
    const int row = index.row();
    // The box's state after the click (a click on the box flips it) and the
    // highlight (a click on the text highlights the row) decide the case.
    const bool tickedAfter = onCheckBox ? !model_->isTicked(row) : model_->isTicked(row);
    const bool highlighted = !onCheckBox && ListView->selectionModel()->isRowSelected(row, {});
    const bool select = search::clickSelects(tickedAfter, highlighted);
    if (highlighted)
        ListView->clearSelection();
    const std::string title = model_->rowText(row).title;
    applyOutcome(model_->setRowSelected(row, select), std::string(select ? "选择" : "取消选择") + " 《" + title + "》");
}

void TForm2::Button3Click() { selectAll(true); }

void TForm2::Button4Click() { selectAll(false); }

void TForm2::selectAll(bool select)
{
    // On a worker with a connection of its own: the window stays
    // responsive, and no second bulk action (nor a search) starts meanwhile;
    // none while all selections are being cleared.
    if (counter_.selectionsHeld())
        return;
    std::optional<search::BulkRequest> request = session_.beginBulk(select);
    if (!request)
        return;
    setBulkRunning(true);
    if (select && budgetCheck_.wanted && budgetCheck_.wanted()) {
        // What it adds is summed first, off the window thread: the listed
        // rows may be many.
        Panel3->setText(QStringLiteral("正在计算定价合计......"));
        placeBusyPanel();
        Panel3->show();
        Panel3->raise();
        pendingBulk_ = std::move(request);
        bulkSum_.setFuture(QtConcurrent::run([settings = ADOConn.settings(), rows = *pendingBulk_] {
            BulkSum sum;
            try {
                db::Connection catalogue(settings);
                catalogue.open();
                sum.added = search::sumToSelect(catalogue, rows);
            } catch (const db::DbError &) {
                sum.ok = false;
            }
            return sum;
        }));
        return;
    }
    startBulkWriting(std::move(*request));
}

void TForm2::bulkSumReady()
{
    const BulkSum sum = bulkSum_.result();
    std::optional<search::BulkRequest> request = std::exchange(pendingBulk_, std::nullopt);
    Panel3->hide();
    if (!request)
        return;
    // A sum that cannot be read asks nothing: the selection is not held up
    // by the budget's bookkeeping.
    if (sum.ok && !budgetCheck_.confirm(sum.added)) {
        session_.finishBulk();
        setBulkRunning(false);
        return;
    }
    startBulkWriting(std::move(*request));
}

void TForm2::startBulkWriting(search::BulkRequest &&request)
{
    const bool select = request.select;
    const std::string &keyword = session_.lastSearch().keyword;
    bulkWritten_ = {std::string(select ? "全部选择" : "取消选择") + " 检索结果" +
                        (keyword.empty() ? std::string() : " “" + keyword + "”"),
                    {}};
    if (session_.lastSearch().allCollections()) {
        Panel3->setText(QString());
        placeBusyPanel();
        Panel3->show();
        Panel3->raise();
    }
    runner_.writeAll(std::move(request));
}

void TForm2::showWriting(const std::string &table)
{
    if (!session_.bulkRunning() || !Panel3->isVisible())
        return;
    Panel3->setText(QString::fromStdString(search::processingText(table)));
    placeBusyPanel();
}

void TForm2::acceptBulkStep(const search::BulkStep &step)
{
    const search::SearchSession::Outcome outcome = model_->acceptBulkStep(step);
    counter_.add(outcome.counterDelta, SelectionCounter::kTrailingSpaces);
    for (const JournalPart &part : outcome.changed)
        bulkWritten_.parts.push_back(part);
    // Rows emptied meanwhile (all selections cleared) keep their line empty.
    if (step.generation == session_.generation())
        showResultLine();
}

void TForm2::bulkFinished(std::uint64_t generation)
{
    session_.finishBulk();
    if (history_)
        history_->record(std::exchange(bulkWritten_, {}));
    setBulkRunning(false);
    Panel3->hide();
    if (generation == session_.generation())
        showResultLine();
    runner_.checkpoint();
}

void TForm2::setBulkRunning(bool running)
{
    counter_.setBulkWriting(running);
    Button1->setEnabled(!running);
    setSearching(session_.running());
}

void TForm2::applyOutcome(const search::SearchSession::Outcome &outcome, const std::string &action)
{
    counter_.add(outcome.counterDelta, SelectionCounter::kTrailingSpaces);
    if (history_ && !action.empty())
        history_->record({action, outcome.changed});
    showResultLine();
    runner_.checkpoint();
}

void TForm2::showResultLine()
{
    Edit1->setText(QString::fromStdString(session_.resultLine()));
    Edit1->setCursorPosition(0);
}

void TForm2::Button5Click() { hide(); }

void TForm2::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBusyPanel();
}

void TForm2::placeBusyPanel()
{
    if (!Panel3 || !ListView)
        return;
    const QSize size = Panel3->sizeHint().expandedTo(QSize(320, 60));
    const QRect list = ListView->geometry();
    Panel3->setGeometry(QRect(list.center() - QPoint(size.width() / 2, size.height() / 2), size));
}

} // namespace tavrin
