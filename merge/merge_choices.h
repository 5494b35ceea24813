#pragma once
// What the merge window keeps between its uses and how its choices read:
// the input files and the output chosen in its dialogs, the text of its
// two edit boxes and the checks before a merge starts. The window draws
// what these return.

#include "merge/merge_job.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <vector>

namespace tavrin::merge {

inline constexpr const char *kOutputDialogName = "合并结果";

class MergeChoices {
public:
    // Button1: the files the open dialog returned, in order (none when it
    // was cancelled) replace the inputs. Returns the text of Edit1: the
    // folder of the first file with its trailing "/", then every file's name
    // followed by ";". Empty when no file was chosen.
    QString chooseInputs(const QStringList &files);

    struct Output {
        results::ResultKind kind;
        std::filesystem::path path;
    };
    // Button2: the name chosen in the save dialog and its file type (1-based)
    // give the output: the name with the type's extension (not doubled when
    // it is there already).
    static Output outputFor(const QString &name, int filterIndex);
    // Takes the output; returns the text of Edit2.
    QString chooseOutput(const Output &output);

    // Button3: the message that keeps a merge from starting ("没有输入项",
    // "没有选择输出位置"), or nothing. The edit boxes show the choices made
    // since the window was last reset; the merge itself uses the choices.
    static std::optional<QString> startRefusal(const QString &inputsShown, const QString &outputShown);

    const std::vector<std::filesystem::path> &inputFiles() const { return inputFiles_; }
    std::optional<results::ResultKind> outputKind() const { return outputKind_; }
    const std::filesystem::path &outputPath() const { return outputPath_; }
    // The folder the open dialog starts in: that of the last inputs chosen.
    const QString &inputFolder() const { return inputFolder_; }
    void setInputFolder(const QString &folder) { inputFolder_ = folder; }

private:
    std::vector<std::filesystem::path> inputFiles_;
    std::optional<results::ResultKind> outputKind_;
    std::filesystem::path outputPath_;
    QString inputFolder_;
};

} // namespace tavrin::merge
