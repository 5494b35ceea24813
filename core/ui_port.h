#pragma once
// Everything modal or process-wide that the windows and operations ask of the
// desktop goes through this interface: message boxes, questions, file and
// directory dialogs, opening a document, starting another program and ending
// the process. The program uses the
// Qt implementation; tests use a scripted one.

#include <QString>
#include <QStringList>

class QWidget;

namespace tavrin {

class UiPort {
public:
    enum class Answer { Ok, Cancel, Yes, No };
    enum class Buttons { Ok, OkCancel, YesNo };

    virtual ~UiPort() = default;

    virtual void message(const QString &text, const QString &caption, QWidget *owner = nullptr) = 0;
    virtual Answer question(const QString &text, const QString &caption, Buttons buttons,
                            QWidget *owner = nullptr) = 0;
    // A save dialog. filterIndex is 1-based, read as the type offered first
    // and written with the type chosen. Returns an empty path when cancelled.
    virtual QString chooseSaveFile(const QString &directory, const QString &name, const QStringList &filters,
                                   int *filterIndex, QWidget *owner = nullptr) = 0;
    virtual QStringList chooseOpenFiles(const QString &directory, const QStringList &filters,
                                        QWidget *owner = nullptr) = 0;
    // Returns false when the document cannot be opened.
    virtual bool openDocument(const QString &path) = 0;
    virtual void exitProcess(int code) = 0;
    // A directory dialog; an empty text when cancelled (and where the desktop
    // offers none).
    virtual QString chooseDirectory(const QString &directory, const QString &caption, QWidget *owner = nullptr)
    {
        (void)directory, (void)caption, (void)owner;
        return {};
    }
    // Starts a program apart from this one (no shell: the arguments go to it
    // as they are); false when it cannot be started (and where the desktop
    // starts none).
    virtual bool startProgram(const QString &program, const QStringList &arguments)
    {
        (void)program, (void)arguments;
        return false;
    }
};

} // namespace tavrin
