#include "tests/tools/tool_run.h"

#include <QProcess>
#include <QStringList>

namespace tavrin::test {

ToolRun runTool(const std::vector<std::string> &args, const std::string &input,
                const std::optional<std::string> &passwordVariable)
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
    process.start(QStringLiteral(TAVRIN_CATALOGUE_TOOL), list);
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    process.waitForFinished(60000);
    ToolRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

} // namespace tavrin::test
