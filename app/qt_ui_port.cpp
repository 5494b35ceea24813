#include "app/qt_ui_port.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include <cstdlib>

namespace tavrin {

void QtUiPort::message(const QString &text, const QString &caption, QWidget *owner)
{
    // A box captioned as a warning looks like one.
    if (caption == QStringLiteral("警告！"))
        QMessageBox::warning(owner, caption, text, QMessageBox::Ok);
    else
        QMessageBox::information(owner, caption, text, QMessageBox::Ok);
}

UiPort::Answer QtUiPort::question(const QString &text, const QString &caption, Buttons buttons, QWidget *owner)
{
    switch (buttons) {
    case Buttons::Ok:
        QMessageBox::information(owner, caption, text, QMessageBox::Ok);
        return Answer::Ok;
    case Buttons::OkCancel:
        return QMessageBox::question(owner, caption, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok
                   ? Answer::Ok
                   : Answer::Cancel;
    case Buttons::YesNo:
        return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                   ? Answer::Yes
                   : Answer::No;
    }
    return Answer::Cancel;
}

QString QtUiPort::chooseSaveFile(const QString &directory, const QString &name, const QStringList &filters,
                                 int *filterIndex, QWidget *owner)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The program appends the type's extension itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(directory);
    dialog.selectFile(name);
    dialog.setNameFilters(filters);
    if (filterIndex && *filterIndex >= 1 && *filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(*filterIndex - 1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (filterIndex)
        *filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return dialog.selectedFiles().constFirst();
}

QStringList QtUiPort::chooseOpenFiles(const QString &directory, const QStringList &filters, QWidget *owner)
{
    return QFileDialog::getOpenFileNames(owner, QString(), directory, filters.join(";;"));
}

bool QtUiPort::openDocument(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(path)));
}

QString QtUiPort::chooseDirectory(const QString &directory, const QString &caption, QWidget *owner)
{
    return QFileDialog::getExistingDirectory(owner, caption, directory);
}

bool QtUiPort::startProgram(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

void QtUiPort::exitProcess(int code) { std::exit(code); }

} // namespace tavrin
