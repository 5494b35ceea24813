// Tavrin: start-up. The four windows are created in order; the main window's
// create event loads the tree and opens the catalogue, and a failure there
// ends the program with exit code 1.

#include "app/main_window.h"
#include "app/other_windows.h"
#include "app/qt_ui_port.h"
#include "core/program_dir.h"
#include "selection/selection_counter.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>

namespace {

void chooseFont()
{
    // A font with Chinese characters, when one is installed.
    for (const QString &family : {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")}) {
        if (QFontDatabase::hasFamily(family)) {
            QFont font(family);
            font.setPointSize(9);
            QApplication::setFont(font);
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrin"));
    QApplication::setOrganizationName(QStringLiteral("tavrin"));
    chooseFont();
    tavrin::QtUiPort ui;
    try {
        const auto directory = tavrin::programDirectory();
        const tavrin::Settings settings = tavrin::Settings::load(directory);
        // The running number of picks, shared by the windows that select.
        tavrin::SelectionCounter selectionCounter;
        tavrin::TForm1 form1(ui, directory, settings);
        if (!form1.FormCreate())
            return 1;
        tavrin::TForm2 form2(ui, directory, settings, selectionCounter, form1.logs(), &form1);
        tavrin::TForm4 form4(&form1);
        tavrin::TForm5 form5(&form1);
        form1.setOtherWindows(&form2, &form4);
        form1.show();
        return QApplication::exec();
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, QStringLiteral("Tavrin"), QString::fromUtf8(e.what()));
        return 1;
    }
}
