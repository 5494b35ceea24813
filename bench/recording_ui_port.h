#pragma once
// The UI port of the bench: nothing is shown and nothing blocks. Every
// message, question and exit request is recorded so that a figure can tell
// that the window took an unexpected turn; dialogs are cancelled.

#include "core/ui_port.h"

#include <optional>
#include <vector>

namespace tavrin::bench {

class RecordingUiPort : public UiPort {
public:
    void message(const QString &text, const QString &caption, QWidget *) override
    {
        shown.push_back(caption + QStringLiteral(": ") + text);
    }
    Answer question(const QString &text, const QString &caption, Buttons buttons, QWidget *) override
    {
        shown.push_back(caption + QStringLiteral("? ") + text);
        return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
    QString chooseSaveFile(const QString &, const QString &, const QStringList &, int *, QWidget *) override
    {
        return {};
    }
    QStringList chooseOpenFiles(const QString &, const QStringList &, QWidget *) override { return {}; }
    bool openDocument(const QString &) override { return false; }
    void exitProcess(int code) override { exitCode = code; }

    std::vector<QString> shown;
    std::optional<int> exitCode;
};

} // namespace tavrin::bench
