#pragma once
// The desktop's side of the UI port: Qt message boxes and file dialogs, the
// desktop's handler for documents, and the end of the process.

#include "core/ui_port.h"

namespace tavrin {

class QtUiPort : public UiPort {
public:
    void message(const QString &text, const QString &caption, QWidget *owner = nullptr) override;
    Answer question(const QString &text, const QString &caption, Buttons buttons, QWidget *owner = nullptr) override;
    QString chooseSaveFile(const QString &directory, const QString &name, const QStringList &filters,
                           int *filterIndex, QWidget *owner = nullptr) override;
    QStringList chooseOpenFiles(const QString &directory, const QStringList &filters,
                                QWidget *owner = nullptr) override;
    bool openDocument(const QString &path) override;
    QString chooseDirectory(const QString &directory, const QString &caption, QWidget *owner = nullptr) override;
    bool startProgram(const QString &program, const QStringList &arguments) override;
    // Ends the process at once, without destroying the windows.
    void exitProcess(int code) override;
};

} // namespace tavrin
