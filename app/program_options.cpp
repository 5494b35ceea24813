#include "app/program_options.h"

#include "core/program_dir.h"

namespace tavrin {

std::variant<ProgramOptions, QString> parseProgramOptions(const QStringList &arguments)
{
    ProgramOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString value;
        if (argument == QLatin1String("--data")) {
            if (i + 1 >= arguments.size())
                return QStringLiteral("--data 后面缺少数据目录");
            value = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--data="))) {
            value = argument.mid(7);
        } else {
            return QStringLiteral("无法识别的命令行参数：%1\n用法：tavrin [--data 数据目录]").arg(argument);
        }
        if (options.dataDirectory)
            return QStringLiteral("--data 只能给出一次");
        if (value.isEmpty())
            return QStringLiteral("--data 后面缺少数据目录");
        options.dataDirectory = std::filesystem::path(value.toStdString());
    }
    return options;
}

std::optional<std::filesystem::path> dataDirectory(const ProgramOptions &options, QString *error)
{
    if (!options.dataDirectory)
        return programDirectory();
    std::error_code ec;
    const std::filesystem::path directory = std::filesystem::absolute(*options.dataDirectory, ec).lexically_normal();
    if (ec || !std::filesystem::is_directory(directory, ec)) {
        if (error)
            *error = QStringLiteral("数据目录 %1 不存在或不是目录").arg(QString::fromStdString(options.dataDirectory->string()));
        return std::nullopt;
    }
    return directory;
}

} // namespace tavrin
