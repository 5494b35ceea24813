#include "app/catalogue_conversion.h"

#include "catalogue/catalogue_database.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <QVBoxLayout>

namespace tavrin {
namespace {

const QString kCaption = QStringLiteral("Tavrin");
constexpr int kBarSteps = 1000;

QString pathText(const std::filesystem::path &path) { return QString::fromStdString(path.string()); }

QString number(std::int64_t n) { return QLocale(QLocale::Chinese, QLocale::China).toString(static_cast<qlonglong>(n)); }

} // namespace

bool prepareCatalogue(UiPort &ui, const std::filesystem::path &programDirectory, const std::string &password)
{
    const std::filesystem::path catalogue = catalogueFileIn(programDirectory);
    // Looked at before any connection exists, so no lock of the engine can
    // be disturbed by reading the header.
    if (access::detectFormat(catalogue) == access::Format::NotAccess)
        return true;

    const QString question =
        QStringLiteral("class.mdb 是书商提供的 Access 格式书目库，本程序只能读取它，无法在其中保存挑选结果。\n\n"
                       "现在将把它一次性转换为本程序自己的书目库格式；原文件不作改动，改名保留在同一目录中作为备份"
                       "（class-access-年月日-时分秒.mdb）。\n\n是否现在转换？");
    if (ui.question(question, kCaption, UiPort::Buttons::YesNo) != UiPort::Answer::Yes) {
        ui.message(QStringLiteral("没有转换书目库。不转换就无法保存挑选结果，程序将退出。\n"
                                  "下次启动时可以再选择转换。"),
                   kCaption);
        ui.exitProcess(1);
        return false;
    }

    ConversionProgressDialog dialog;
    const ConversionProgressDialog::Outcome outcome = dialog.run(catalogue, password);
    if (outcome.cancelled) {
        ui.message(QStringLiteral("已取消转换，class.mdb 没有任何改动。程序将退出。"), kCaption);
        ui.exitProcess(1);
        return false;
    }
    if (!outcome.converted) {
        ui.message(QStringLiteral("书目库转换失败，class.mdb 没有任何改动。程序将退出。\n\n原因：") +
                       QString::fromStdString(outcome.error),
                   kCaption);
        ui.exitProcess(1);
        return false;
    }
    ui.message(QStringLiteral("书目库已转换：%1 个表，共 %2 行。\n原文件保留为 %3。")
                   .arg(outcome.summary.tables.size())
                   .arg(number(outcome.summary.rows))
                   .arg(pathText(outcome.summary.backup.filename())),
               kCaption);
    return true;
}

ConversionProgressDialog::ConversionProgressDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConversionProgressDialog"));
    setWindowTitle(QStringLiteral("转换书目库"));
    setModal(true);
    Label1 = new QLabel(QStringLiteral("正在读取书目库..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, kBarSteps);
    ProgressBar1->setValue(0);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Button1 = new QPushButton(QStringLiteral("取消"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, &ConversionProgressDialog::Button1Click);
    // The window thread takes the outcome and closes the window.
    connect(&job_, &QFutureWatcher<Outcome>::finished, this, [this] {
        outcome_ = job_.result();
        done(QDialog::Accepted);
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Label2);
    layout->addWidget(Button1, 0, Qt::AlignRight);
    setFixedWidth(440);
}

ConversionProgressDialog::~ConversionProgressDialog()
{
    if (job_.isRunning()) {
        cancel_ = true;
        job_.waitForFinished();
    }
}

ConversionProgressDialog::Outcome ConversionProgressDialog::run(const std::filesystem::path &catalogue,
                                                                const std::string &password)
{
    outcome_ = {};
    cancel_ = false;
    job_.setFuture(QtConcurrent::run([this, catalogue, password] {
        catalogue::ConversionOptions options;
        options.password = password;
        options.cancel = &cancel_;
        options.progress = [this](const catalogue::ConversionProgress &p) { postProgress(p); };
        Outcome outcome;
        try {
            outcome.summary = catalogue::convertCatalogueInPlace(catalogue, options);
            outcome.converted = true;
        } catch (const catalogue::ConversionCancelled &) {
            outcome.cancelled = true;
        } catch (const std::exception &e) {
            outcome.error = e.what();
        }
        return outcome;
    }));
    exec();
    job_.waitForFinished();
    return outcome_;
}

void ConversionProgressDialog::Button1Click()
{
    cancel_ = true;
    Button1->setEnabled(false);
    Label1->setText(QStringLiteral("正在取消..."));
}

void ConversionProgressDialog::reject()
{
    // The window stays until the worker has stopped and removed its file.
    if (job_.isRunning())
        Button1Click();
}

void ConversionProgressDialog::postProgress(const catalogue::ConversionProgress &progress)
{
    std::lock_guard lock(progressMutex_);
    latest_ = progress;
    if (progressPosted_)
        return; // the window has not shown the last one yet: it shows this one instead
    progressPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { showProgress(); }, Qt::QueuedConnection);
}

void ConversionProgressDialog::showProgress()
{
    catalogue::ConversionProgress p;
    {
        std::lock_guard lock(progressMutex_);
        p = latest_;
        progressPosted_ = false;
    }
    if (cancel_)
        return;
    if (p.stage == catalogue::ConversionProgress::Stage::Indexing) {
        Label1->setText(QStringLiteral("正在建立索引..."));
        ProgressBar1->setRange(0, 0);
    } else {
        Label1->setText(QStringLiteral("正在转换 ") + QString::fromStdString(p.table));
        ProgressBar1->setRange(0, kBarSteps);
        ProgressBar1->setValue(p.rowsTotal > 0 ? static_cast<int>(p.rowsDone * kBarSteps / p.rowsTotal) : 0);
    }
    Label2->setText(QStringLiteral("%1 / %2 行").arg(number(p.rowsDone), number(p.rowsTotal)));
}

} // namespace tavrin
