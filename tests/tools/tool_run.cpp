#include "tests/tools/tool_run.h"

#include <QProcess>
#include <QStringList>

namespace tavrin::test {

namespace {

ToolRun run(const QString &program, const QString &workingDirectory, const std::vector<std::string> &args,
            const std::string &input, const std::optional<std::string> &passwordVariable)
{
    QStringList list;
    for (const auto &a : args)
        list << QString::fromStdString(a);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TAVRIN_PASSWORD"));
    if (passwordVariable)
        env.insert(QStringLiteral("TAVRIN_PASSWORD"), QString::fromStdString(*passwordVariable));
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, list);
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    process.waitForFinished(60000);
    ToolRun result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

} // namespace

ToolRun runTool(const std::vector<std::string> &args, const std::string &input,
                const std::optional<std::string> &passwordVariable)
{
    return run(QStringLiteral(TAVRIN_CATALOGUE_TOOL), {}, args, input, passwordVariable);
}

ToolRun runToolCopy(const std::filesystem::path &program, const std::filesystem::path &workingDirectory,
                    const std::vector<std::string> &args, const std::optional<std::string> &passwordVariable)
{
    return run(QString::fromStdString(program.string()), QString::fromStdString(workingDirectory.string()), args, {},
               passwordVariable);
}

} // namespace tavrin::test
