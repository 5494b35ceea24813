#pragma once
// A UI port for tests: records every text shown and answers from queues.
// An unexpected question, dialog or exit fails the test instead of blocking.

#include "core/ui_port.h"

#include <deque>
#include <optional>
#include <vector>

namespace tavrin::test {

class ScriptedUiPort : public UiPort {
public:
    struct Shown {
        QString text;
        QString caption;
    };
    struct SaveAnswer {
        QString path;    // empty: cancelled
        int filterIndex; // 1-based type chosen
    };
    struct SaveRequest {
        QString directory;
        QString name;
        QStringList filters;
        int filterIndex;
    };

    void message(const QString &text, const QString &caption, QWidget *owner = nullptr) override;
    Answer question(const QString &text, const QString &caption, Buttons buttons, QWidget *owner = nullptr) override;
    QString chooseSaveFile(const QString &directory, const QString &name, const QStringList &filters,
                           int *filterIndex, QWidget *owner = nullptr) override;
    QStringList chooseOpenFiles(const QString &directory, const QStringList &filters,
                                QWidget *owner = nullptr) override;
    bool openDocument(const QString &path) override;
    void exitProcess(int code) override;
    QString chooseDirectory(const QString &directory, const QString &caption, QWidget *owner = nullptr) override;
    bool startProgram(const QString &program, const QStringList &arguments) override;

    std::vector<Shown> messages;
    std::vector<Shown> questions;
    std::vector<SaveRequest> saveRequests;
    std::vector<QString> openedDocuments;
    std::optional<int> exitCode;
    struct Started {
        QString program;
        QStringList arguments;
    };
    std::vector<Started> started;

    std::deque<Answer> answers;
    std::deque<SaveAnswer> saveAnswers;
    std::deque<QStringList> openAnswers;
    std::deque<QString> directoryAnswers; // empty: cancelled
    bool startSucceeds = true;
};

} // namespace tavrin::test
