#include "presenter/export_flow.h"
#include "catalogue/table_names.h"

#include "db/database.h"
#include "catalogue/schema.h"
#include "core/settings.h"
#include "results/export.h"
#include "results/keep_alive.h"
#include "results/own_files.h"
#include "results/result_files.h"
#include "results/result_kind.h"

#include <QCoreApplication>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <system_error>

namespace tavrin {
namespace {

const QString kBusyText = QStringLiteral("正在处理中,请稍候... ...");
const QString kTips = QStringLiteral("提示");
const QString kDefaultName = QStringLiteral("导出结果");

QString pathText(const std::filesystem::path &path) { return QString::fromStdString(path.string()); }
QString utf8Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString collectionNotice(std::string_view table)
{
    return QStringLiteral("正在处理") + utf8Text(table) + QStringLiteral(",请稍候... ...");
}

// On the export's worker: hands each collection to the window thread, where
// the busy notice shows it.
class WorkerProgress : public results::ExportProgress {
public:
    WorkerProgress(QObject *receiver, ExportHost &host) : receiver_(receiver), host_(host) {}
    void collectionStarted(std::string_view table) override
    {
        QMetaObject::invokeMethod(
            receiver_, [host = &host_, text = collectionNotice(table)] { host->showBusy(text); },
            Qt::QueuedConnection);
    }

private:
    QObject *receiver_;
    ExportHost &host_;
};

// Shows each collection in the busy notice and lets the window paint.
class HostProgress : public results::ExportProgress {
public:
    explicit HostProgress(ExportHost &host) : host_(host) {}
    void collectionStarted(std::string_view table) override
    {
        host_.showBusy(collectionNotice(table));
    }
    void keepAlive() override { host_.processEvents(); }

private:
    ExportHost &host_;
};

} // namespace

ExportFlow::ExportFlow(db::Connection &catalogue, ExportHost &host, UiPort &ui, const Logs &logs, QWidget *owner)
    : catalogue_(catalogue), host_(host), ui_(ui), logs_(logs), owner_(owner)
{
    connect(&job_, &QFutureWatcher<results::ExportOutcome>::finished, this, [this] { exportFinished(job_.result()); });
}

ExportFlow::~ExportFlow() { job_.waitForFinished(); }

void ExportFlow::waitForExport()
{
    job_.waitForFinished();
    // The progress first, then the end (posted to the watcher).
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::sendPostedEvents(&job_);
}

void ExportFlow::endBusy()
{
    host_.setCommandsEnabled(true);
    host_.hideBusy();
}

std::filesystem::path ExportFlow::resultTemplate() const
{
    return resultTemplate_.empty() ? Settings().resultTemplatePath(host_.programDirectory()) : resultTemplate_;
}

std::optional<QString> ExportFlow::refusal(const std::filesystem::path &path) const
{
    if (const auto text =
            results::ownFileRefusal(path, results::ownFiles(host_.programDirectory(), logs_, resultTemplate())))
        return utf8Text(*text);
    return std::nullopt;
}

void ExportFlow::exportSelected()
{
    host_.setCommandsEnabled(false);
    host_.showBusy(kBusyText);

    CollectionFlags flags;
    try {
        flags = results::readCollectionFlags(catalogue_);
    } catch (const results::ExportError &e) {
        endBusy();
        ui_.message(QStringLiteral("导出失败：") + utf8Text(e.what()), kTips);
        return;
    }

    const std::filesystem::path directory = host_.programDirectory();
    results::ResultKind kind = results::ResultKind::Text;
    for (;;) {
        dialogDirectory_ = pathText(directory);
        dialogName_ = kDefaultName;
        const QString chosen = ui_.chooseSaveFile(dialogDirectory_, dialogName_, results::saveDialogFilters(), filterIndex_);
        if (chosen.isEmpty()) {
            endBusy();
            return;
        }
        dialogName_ = chosen;
        kind = results::kindFromFilterIndex(*filterIndex_);
        resultPath_ = results::withExtension(std::filesystem::path(chosen.toStdString()), kind);

        // The program's own files are never a result; asked before anything
        // is touched, and the dialog opens again.
        if (const auto refused = refusal(resultPath_)) {
            ui_.message(*refused, kTips);
            continue;
        }
        std::error_code ec;
        // A directory of that name is left alone: writing the result fails on it.
        if (!std::filesystem::exists(resultPath_, ec) || std::filesystem::is_directory(resultPath_, ec))
            break;
        // OK keeps the old file until the new result is complete and takes
        // its place.
        if (ui_.question(QStringLiteral("文件已存在,是否覆盖已存在文件？"), kTips, UiPort::Buttons::OkCancel) !=
            UiPort::Answer::Ok)
            continue;
        break;
    }

    // The result is started before the history line, so that a result that
    // cannot even be started is not noted.
    std::unique_ptr<results::ResultWriter> writer;
    try {
        writer = results::openResultWriter(kind, resultPath_, {resultTemplate(), std::nullopt, logs_});
    } catch (const FileError &e) {
        const bool database = kind == results::ResultKind::Database;
        ui_.message(utf8Text(e.what()), database ? QStringLiteral("Tips") : kTips,
                    database ? owner_ : nullptr);
        endBusy();
        return;
    }

    results::noteExport(directory, resultPath_);

    // The books are written on a worker with a connection of its own; the
    // window keeps painting, its commands off, until the end is reported.
    finishing_ = true;
    job_.setFuture(QtConcurrent::run([this, settings = catalogue_.settings(), flags,
                                      writer = std::shared_ptr<results::ResultWriter>(std::move(writer))] {
        results::ExportOutcome outcome;
        try {
            db::Connection catalogue(settings);
            WorkerProgress progress(this, host_);
            outcome = results::exportSelectedBooks(catalogue, flags, *writer, logs_, &progress);
        } catch (const std::exception &e) {
            outcome.errorText = e.what();
        }
        return outcome;
    }));
}

void ExportFlow::exportFinished(const results::ExportOutcome &outcome)
{
    job_.waitForFinished();
    finishing_ = false;
    host_.hideBusy();
    host_.setCommandsEnabled(true);
    if (outcome.ok)
        ui_.message(QStringLiteral("导出完成，结果保存在") + pathText(resultPath_), kTips);
    else
        ui_.message(QStringLiteral("导出失败：") + utf8Text(outcome.errorText) + QStringLiteral("。结果文件 ") +
                        pathText(resultPath_) + QStringLiteral(" 没有写成。"),
                    kTips);
}

std::optional<QString> ExportFlow::exportSavedList()
{
    host_.setCommandsEnabled(false);
    if (dialogDirectory_.isEmpty())
        dialogDirectory_ = pathText(host_.programDirectory());
    const QString chosen = ui_.chooseSaveFile(dialogDirectory_, dialogName_, results::saveDialogFilters(), filterIndex_);
    if (chosen.isEmpty()) {
        // Cancelled: nothing is written, not even to the last export's file.
        host_.setCommandsEnabled(true);
        return std::nullopt;
    }
    if (const auto refused = refusal(std::filesystem::path(chosen.toStdString()))) {
        host_.setCommandsEnabled(true);
        ui_.message(*refused, kTips);
        return std::nullopt;
    }
    dialogName_ = chosen;
    resultPath_ = std::filesystem::path(chosen.toStdString());

    db::Query query(catalogue_);
    try {
        query.setSql("select * from " + quoteTable(schema::kSavedListTable));
        query.open();
    } catch (const db::DbError &) {
        // Catalogues without a saved list are normal; there is nothing to write.
        host_.setCommandsEnabled(true);
        return std::nullopt;
    }

    HostProgress progress(host_);
    results::KeepAlive keepAlive(&progress);
    int rows = 0;
    try {
        GbkFileWriter file(resultPath_, GbkFileWriter::Mode::Append);
        for (; !query.eof(); query.next()) {
            file.write(query.text(schema::kBookNumber));
            file.write(results::kTextSeparator);
            file.write(query.text(schema::kTitle));
            file.write("\r\r\n");
            ++rows;
            keepAlive.row();
        }
        file.close();
    } catch (const std::runtime_error &e) {
        host_.setCommandsEnabled(true);
        ui_.message(QStringLiteral("导出失败：") + utf8Text(e.what()), kTips);
        return std::nullopt;
    }
    host_.setCommandsEnabled(true);
    return QStringLiteral("已经选择图书共 ") + QString::number(rows) + QStringLiteral(" 本   ");
}

} // namespace tavrin
