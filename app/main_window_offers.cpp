// The import of vendors' offers from the main window ("导入征订目录"): the
// offers and a directory are chosen, the new catalogue is built there by a
// job on a worker behind a progress window, and the user may then open it,
// which starts a new Tavrin on that directory and ends this one.

#include "app/main_window.h"

#include "app/offer_import_dialog.h"
#include "core/file_io.h"
#include "offerimport/offer_import_job.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>

namespace tavrin {
namespace {

const QString kCaption = QStringLiteral("Tavrin");
// The companions copied from beside the program are small; anything larger
// is not what it claims to be.
constexpr std::uint64_t kMaxCompanionBytes = 64u << 20;

QString pathText(const std::filesystem::path &path) { return QString::fromStdString(path.string()); }

// A file beside the program, for the new directory; nothing when it is missing.
std::optional<std::string> companion(const std::filesystem::path &file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    return readWholeFile(file, kMaxCompanionBytes);
}

} // namespace

void TForm1::N7Click()
{
    if (offerImport_ && offerImport_->isRunning())
        return;
    const QStringList offers = ui_.chooseOpenFiles(
        pathText(programDirectory_),
        {QStringLiteral("征订目录 (*.xlsx *.xls *.csv *.txt *.mrc *.iso *.marc)"), QStringLiteral("所有文件 (*)")}, this);
    if (offers.isEmpty())
        return;
    const QString chosen = ui_.chooseDirectory(pathText(programDirectory_),
                                               QStringLiteral("选择新书目库的存放目录"), this);
    if (chosen.isEmpty())
        return;
    const std::filesystem::path directory = std::filesystem::path(chosen.toStdString());
    std::error_code ec;
    if (std::filesystem::exists(directory / kCatalogueFileName, ec)) {
        ui_.message(QStringLiteral("所选目录中已有书目库 class.mdb，请另选一个目录。"), kCaption, this);
        return;
    }

    offerimport::ImportRequest request;
    for (const QString &offer : offers)
        request.offers.push_back(offer);
    request.outDir = directory;
    request.password = settings_.password;
    // The new directory is set up as this one is: its intervals, help page
    // and Access template, the same password and result template.
    try {
        request.companions.yearsIni = companion(programDirectory_ / kYearsFileName);
        request.companions.helpPage = companion(programDirectory_ / kHelpFileName);
        request.companions.accessResultTemplate =
            companion(programDirectory_ / kAccessResultTemplateFileName);
    } catch (const FileError &e) {
        ui_.message(QStringLiteral("无法读取程序目录中的文件：") + QString::fromUtf8(e.what()), kCaption, this);
        return;
    }
    const std::string resultTemplate =
        settings_.resultTemplate.is_absolute() ? std::string(kDefaultResultTemplate) : settings_.resultTemplate.string();
    request.companions.settings = Settings::fileText(settings_.password, {}, resultTemplate);

    if (!offerImport_) {
        offerImport_ = new offerimport::OfferImportJob(this);
        offerImportDialog_ = new OfferImportDialog(this);
        connect(offerImport_, &offerimport::OfferImportJob::progressed, offerImportDialog_,
                &OfferImportDialog::showProgress);
        connect(offerImportDialog_, &OfferImportDialog::cancelRequested, offerImport_,
                &offerimport::OfferImportJob::cancel);
    }
    disconnect(offerImport_, &offerimport::OfferImportJob::finished, this, nullptr);
    connect(offerImport_, &offerimport::OfferImportJob::finished, this,
            [this, directory](const offerimport::ImportOutcome &outcome) { offersImported(outcome, directory); });
    offerImportDialog_->reset();
    N7->setEnabled(false);
    // The captions of the categories come from this catalogue's 分类表.
    offerImport_->start(std::move(request), presenter_.connectionSettings());
    offerImportDialog_->open();
}

void TForm1::offersImported(const offerimport::ImportOutcome &outcome, const std::filesystem::path &directory)
{
    offerImportDialog_->hide();
    N7->setEnabled(true);
    switch (outcome.status) {
    case offerimport::ImportOutcome::Status::Cancelled:
        ui_.message(QStringLiteral("已取消导入征订目录，没有建立新的书目库。"), kCaption, this);
        return;
    case offerimport::ImportOutcome::Status::Failed:
        ui_.message(QStringLiteral("导入征订目录失败，没有建立新的书目库。\n\n原因：") + outcome.error, kCaption, this);
        return;
    case offerimport::ImportOutcome::Status::Done:
        break;
    }
    const QString text = QStringLiteral("征订目录已导入，新的书目库建立在 %1。\n\n%2\n\n"
                                        "是否现在打开新的书目库？（将保存当前工作并关闭本程序）")
                             .arg(pathText(directory), offerimport::summaryText(outcome.summary));
    if (ui_.question(text, kCaption, UiPort::Buttons::YesNo, this) == UiPort::Answer::Yes)
        openCatalogueDirectory(directory);
}

void TForm1::openCatalogueDirectory(const std::filesystem::path &directory)
{
    if (!ui_.startProgram(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--data"), pathText(std::filesystem::absolute(directory))})) {
        ui_.message(QStringLiteral("无法启动新的 Tavrin。可以用 tavrin --data %1 打开新的书目库。").arg(pathText(directory)),
                    kCaption, this);
        return;
    }
    ToolButton9Click();
}

void TForm1::waitForOfferImport()
{
    if (offerImport_)
        offerImport_->waitForEnd();
}

void TForm1::cancelOfferImport()
{
    if (!offerImport_)
        return;
    // The program is ending: nothing more is said about the import.
    disconnect(offerImport_, &offerimport::OfferImportJob::finished, this, nullptr);
    offerImport_->cancel();
    offerImport_->waitForEnd();
}

} // namespace tavrin
