// Tavrin: start-up. The four windows are created in order; the main window's
// create event loads the tree and opens the catalogue, and a failure there
// ends the program with exit code 1.

#include "app/application.h"
#include "app/catalogue_conversion.h"
#include "app/main_window.h"
#include "app/merge_window.h"
#include "app/program_options.h"
#include "app/search_window.h"
#include "app/qt_ui_port.h"
#include "app/resume_dialog.h"
#include "core/logs.h"
#include "selection/selection_counter.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

namespace {

// Qt's own texts (dialog buttons, file dialogs, common file errors) in the
// language of the system, or in Chinese when Qt has no translation for it:
// the program speaks Chinese throughout.
void loadQtTranslations(QTranslator &translator)
{
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"), directory) ||
        translator.load(QStringLiteral("qtbase_zh_CN"), directory))
        QApplication::installTranslator(&translator);
}

} // namespace

int main(int argc, char **argv)
{
    tavrin::TavrinApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrin"));
    QApplication::setOrganizationName(QStringLiteral("tavrin"));
    // The desktop's own user-interface font stands for the dialog font of the
    // layout; Chinese characters come from the font system's fallback.
    QTranslator translator;
    loadQtTranslations(translator);
    tavrin::QtUiPort ui;
    try {
        // The data files come from --data DIR, else from beside the executable.
        const auto parsed = tavrin::parseProgramOptions(QApplication::arguments().mid(1));
        if (const QString *problem = std::get_if<QString>(&parsed)) {
            ui.message(*problem, QStringLiteral("Tavrin"));
            return 1;
        }
        QString problem;
        const auto dataDirectory = tavrin::dataDirectory(std::get<tavrin::ProgramOptions>(parsed), &problem);
        if (!dataDirectory) {
            ui.message(problem, QStringLiteral("Tavrin"));
            return 1;
        }
        const std::filesystem::path directory = *dataDirectory;
        // Read once; every window and worker is handed what it needs of it.
        const tavrin::Settings settings = tavrin::Settings::load(directory);
        if (settings.catalogue.empty() && !tavrin::prepareCatalogue(ui, directory, settings.password))
            return 1;
        const tavrin::Logs logs(settings.logDirectory);
        // An error that escapes an event handler is shown and logged; the
        // program goes on.
        app.setErrorHandler([&](const QString &message) {
            logs.writeException({}, message.toStdString());
            ui.message(message, QStringLiteral("Tavrin"), QApplication::activeWindow());
        });

        tavrin::SelectionCounter counter;
        tavrin::TForm1 form1(ui, directory, settings, counter);
        if (!form1.FormCreate())
            return 1;
        tavrin::TForm2 form2(ui, directory, settings, counter, logs, &form1);
        tavrin::TForm4 form4(ui, directory, settings, logs, form1.resultFilterIndex(), &form1);
        tavrin::TForm5 form5(&form1);
        form1.setOtherWindows(&form2, &form4, &form5);
        form1.show();
        return QApplication::exec();
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, QStringLiteral("Tavrin"), QString::fromUtf8(e.what()));
        return 1;
    }
}
