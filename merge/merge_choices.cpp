#include "merge/merge_choices.h"

#include "results/result_kind.h"

namespace tavrin::merge {

QString MergeChoices::chooseInputs(const QStringList &files)
{
    inputFiles_.clear();
    QString shown;
    for (const QString &file : files) {
        const std::filesystem::path path(file.toStdString());
        inputFiles_.push_back(path);
        if (shown.isEmpty()) {
            QString folder = QString::fromStdString(path.parent_path().string());
            inputFolder_ = folder;
            if (!folder.endsWith(QLatin1Char('/')))
                folder += QLatin1Char('/');
            shown = folder;
        }
        shown += QString::fromStdString(path.filename().string()) + QLatin1Char(';');
    }
    return shown;
}

MergeChoices::Output MergeChoices::outputFor(const QString &name, int filterIndex)
{
    const results::ResultKind kind = results::kindFromFilterIndex(filterIndex);
    return {kind, results::withExtension(std::filesystem::path(name.toStdString()), kind)};
}

QString MergeChoices::chooseOutput(const Output &output)
{
    outputKind_ = output.kind;
    outputPath_ = output.path;
    return QString::fromStdString(outputPath_.string());
}

std::optional<QString> MergeChoices::startRefusal(const QString &inputsShown, const QString &outputShown)
{
    if (inputsShown.isEmpty())
        return QStringLiteral("没有输入项");
    if (outputShown.isEmpty())
        return QStringLiteral("没有选择输出位置");
    return std::nullopt;
}

} // namespace tavrin::merge
