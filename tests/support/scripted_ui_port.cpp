#include "tests/support/scripted_ui_port.h"

#include <gtest/gtest.h>

namespace tavrin::test {

void ScriptedUiPort::message(const QString &text, const QString &caption, QWidget *)
{
    messages.push_back({text, caption});
}

UiPort::Answer ScriptedUiPort::question(const QString &text, const QString &caption, Buttons, QWidget *)
{
    questions.push_back({text, caption});
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return Answer::Cancel;
    }
    const Answer a = answers.front();
    answers.pop_front();
    return a;
}

QString ScriptedUiPort::chooseSaveFile(const QString &directory, const QString &name, const QStringList &filters,
                                       int *filterIndex, QWidget *)
{
    saveRequests.push_back({directory, name, filters, filterIndex ? *filterIndex : 0});
    if (saveAnswers.empty()) {
        ADD_FAILURE() << "unexpected save dialog";
        return {};
    }
    const SaveAnswer a = saveAnswers.front();
    saveAnswers.pop_front();
    if (filterIndex)
        *filterIndex = a.filterIndex;
    return a.path;
}

QStringList ScriptedUiPort::chooseOpenFiles(const QString &, const QStringList &, QWidget *)
{
    if (openAnswers.empty()) {
        ADD_FAILURE() << "unexpected open dialog";
        return {};
    }
    QStringList a = openAnswers.front();
    openAnswers.pop_front();
    return a;
}

bool ScriptedUiPort::openDocument(const QString &path)
{
    openedDocuments.push_back(path);
    return true;
}

void ScriptedUiPort::exitProcess(int code) { exitCode = code; }

QString ScriptedUiPort::chooseDirectory(const QString &, const QString &, QWidget *)
{
    if (directoryAnswers.empty()) {
        ADD_FAILURE() << "unexpected directory dialog";
        return {};
    }
    QString a = directoryAnswers.front();
    directoryAnswers.pop_front();
    return a;
}

bool ScriptedUiPort::startProgram(const QString &program, const QStringList &arguments)
{
    started.push_back({program, arguments});
    return startSucceeds;
}

} // namespace tavrin::test
