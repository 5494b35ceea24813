#include "app/merge_window.h"

#include "merge/merge_progress.h"
#include "results/own_files.h"
#include "results/result_files.h"
#include "results/result_kind.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace tavrin {
namespace {

const QString kTips = QStringLiteral("提示");

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString pathText(const std::filesystem::path &path) { return QString::fromStdString(path.string()); }

} // namespace

TForm4::TForm4(UiPort &ui, std::filesystem::path programDirectory, const Settings &settings, Logs logs,
               int &filterIndex, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(ui), programDirectory_(std::move(programDirectory)), password_(settings.password),
      resultTemplate_(settings.resultTemplatePath(programDirectory_)), logs_(std::move(logs)),
      filterIndex_(filterIndex)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("文件合并"));
    buildControls();
    setFixedSize(440, 196);

    worker_.setHandlers({
        [this](merge::MergePhase phase) { StaticText4->setText(QString::fromUtf8(merge::phaseText(phase))); },
        [this](std::size_t index, std::size_t count) { ShowMergeProgress(index, count); },
        [this](const merge::MergeOutcome &outcome) { mergeFinished(outcome); },
    });
}

TForm4::~TForm4() = default;

void TForm4::buildControls()
{
    StaticText1 = named(new QLabel(QStringLiteral("选择需合并文件："), this), "StaticText1");
    StaticText1->setGeometry(16, 12, 300, 18);
    Edit1 = named(new QLineEdit(this), "Edit1");
    Edit1->setGeometry(16, 32, 368, 24);
    Button1 = named(new QPushButton(QStringLiteral("..."), this), "Button1");
    Button1->setGeometry(390, 32, 34, 24);

    StaticText2 = named(new QLabel(QStringLiteral("选择合并后文件位置："), this), "StaticText2");
    StaticText2->setGeometry(16, 64, 300, 18);
    Edit2 = named(new QLineEdit(this), "Edit2");
    Edit2->setGeometry(16, 84, 368, 24);
    Button2 = named(new QPushButton(QStringLiteral("..."), this), "Button2");
    Button2->setGeometry(390, 84, 34, 24);

    // The boxes show the choices the dialogs made; typing cannot stand in
    // for a choice.
    Edit1->setReadOnly(true);
    Edit2->setReadOnly(true);

    ProgressBar1 = named(new QProgressBar(this), "ProgressBar1");
    ProgressBar1->setGeometry(16, 118, 408, 16);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);

    StaticText4 = named(new QLabel(this), "StaticText4");
    StaticText4->setGeometry(16, 146, 200, 18);
    Button3 = named(new QPushButton(QStringLiteral("合并"), this), "Button3");
    Button3->setGeometry(262, 142, 76, 26);
    Button4 = named(new QPushButton(QStringLiteral("退出"), this), "Button4");
    Button4->setGeometry(348, 142, 76, 26);
    StaticText3 = named(new QLabel(this), "StaticText3");
    StaticText3->setGeometry(262, 172, 162, 18);
    StaticText3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel *small : {StaticText3, StaticText4}) {
        QFont f = small->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        small->setFont(f);
    }

    // For screen readers: the boxes are named by their labels, and the two
    // "..." buttons by what they choose.
    StaticText1->setBuddy(Edit1);
    StaticText2->setBuddy(Edit2);
    Edit1->setAccessibleName(QStringLiteral("需合并文件"));
    Edit2->setAccessibleName(QStringLiteral("合并后文件位置"));
    Button1->setAccessibleName(QStringLiteral("选择需合并文件"));
    Button2->setAccessibleName(QStringLiteral("选择合并后文件位置"));
    ProgressBar1->setAccessibleName(QStringLiteral("合并进度"));

    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm4::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm4::Button4Click);
}

void TForm4::reset()
{
    if (isMerging())
        return;
    Edit1->clear();
    Edit2->clear();
    StaticText3->clear();
    StaticText4->clear();
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
}

void TForm4::Button1Click()
{
    const QString folder = choices_.inputFolder().isEmpty() ? pathText(programDirectory_) : choices_.inputFolder();
    Edit1->setText(choices_.chooseInputs(ui_.chooseOpenFiles(folder, {}, this)));
    Edit1->setCursorPosition(0); // the folder first
}

void TForm4::Button2Click()
{
    for (;;) {
        const QString chosen = ui_.chooseSaveFile(pathText(programDirectory_), QString::fromUtf8(merge::kOutputDialogName),
                                                  results::saveDialogFilters(), &filterIndex_, this);
        if (chosen.isEmpty())
            return;
        const merge::MergeChoices::Output output = merge::MergeChoices::outputFor(chosen, filterIndex_);
        if (const auto refusal =
                results::ownFileRefusal(output.path, results::ownFiles(programDirectory_, logs_, resultTemplate_))) {
            ui_.message(QString::fromStdString(*refusal), kTips, this);
            continue;
        }
        // The merge replaces the file (it no longer adds to it), so the user
        // says so first, as for an export.
        std::error_code ec;
        if (std::filesystem::exists(output.path, ec) &&
            ui_.question(QStringLiteral("文件已存在,是否覆盖已存在文件？"), kTips, UiPort::Buttons::OkCancel, this) !=
                UiPort::Answer::Ok)
            continue;
        Edit2->setText(choices_.chooseOutput(output));
        Edit2->setCursorPosition(0);
        return;
    }
}

void TForm4::Button3Click()
{
    if (isMerging())
        return;
    std::optional<QString> refusal = merge::MergeChoices::startRefusal(Edit1->text(), Edit2->text());
    if (!refusal && !choices_.outputKind())
        refusal = QStringLiteral("没有选择输出位置");
    if (refusal) {
        ui_.message(*refusal, kTips, this);
        return;
    }
    merge::MergeRequest request;
    request.inputs = choices_.inputFiles();
    request.outputKind = *choices_.outputKind();
    request.output = choices_.outputPath();
    request.templateFile = resultTemplate_;
    request.password = password_;
    request.logs = logs_;
    request.protectedFiles = results::ownFiles(programDirectory_, logs_, resultTemplate_);

    StaticText3->clear();
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    closeWhenStopped_ = false;
    if (worker_.start(std::move(request)))
        setMerging(true);
}

void TForm4::Button4Click()
{
    if (isMerging()) {
        if (askToCancel())
            closeWhenStopped_ = true;
        return;
    }
    hide();
}

void TForm4::closeEvent(QCloseEvent *event)
{
    if (!isMerging()) {
        event->accept();
        return;
    }
    event->ignore();
    if (askToCancel())
        closeWhenStopped_ = true;
}

bool TForm4::askToCancel()
{
    if (ui_.question(QStringLiteral("合并尚未完成,是否取消合并？"), kTips, UiPort::Buttons::OkCancel, this) !=
        UiPort::Answer::Ok)
        return false;
    worker_.cancel();
    return true;
}

void TForm4::ShowMergeProgress(std::size_t index, std::size_t count)
{
    ProgressBar1->setRange(1, static_cast<int>(count));
    ProgressBar1->setValue(static_cast<int>(index + 1));
    StaticText3->setText(QString::fromStdString(merge::mergeProgressText(index, count)));
    ProgressBar1->show();
}

void TForm4::setMerging(bool merging)
{
    Button1->setEnabled(!merging);
    Button2->setEnabled(!merging);
    Button3->setEnabled(!merging);
}

void TForm4::mergeFinished(const merge::MergeOutcome &outcome)
{
    setMerging(false);
    switch (outcome.status) {
    case merge::MergeOutcome::Status::Done: {
        hide();
        // Inputs whose names give no result kind were not read; the user
        // learns which, so that no file is left out unnoticed.
        QString text = QStringLiteral("合并完成");
        if (!outcome.passedOver.empty()) {
            text += QStringLiteral("\n以下文件的扩展名不是 .txt、.xls 或 .mdb，没有合并：");
            for (const auto &file : outcome.passedOver)
                text += QStringLiteral("\n") + pathText(file);
        }
        ui_.message(text, QStringLiteral("信息提示"), this);
        return;
    }
    case merge::MergeOutcome::Status::Cancelled:
        StaticText4->setText(QStringLiteral("已取消"));
        break;
    case merge::MergeOutcome::Status::Failed:
        StaticText4->setText(QStringLiteral("合并失败"));
        ui_.message(QStringLiteral("合并失败：") + QString::fromStdString(outcome.errorText), kTips, this);
        break;
    }
    if (closeWhenStopped_)
        hide();
}

} // namespace tavrin
