#include "tests/support/mdb_tools.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace tavrin::test {
namespace {

struct Run {
    int exitCode = -1;
    std::string out;
};

Run run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(60000);
    Run r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput().toStdString();
    return r;
}

} // namespace

bool haveMdbTools() { return !QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty(); }

std::string mdbExport(const std::filesystem::path &file, const std::string &table)
{
    const Run r = run(QStringLiteral("mdb-export"), {QString::fromStdString(file.string()), QString::fromStdString(table)});
    EXPECT_EQ(r.exitCode, 0);
    return r.out;
}

long mdbCount(const std::filesystem::path &file, const std::string &table)
{
    const Run r = run(QStringLiteral("mdb-count"), {QString::fromStdString(file.string()), QString::fromStdString(table)});
    EXPECT_EQ(r.exitCode, 0);
    return std::stol(r.out);
}

std::string csvLines(const std::vector<AccessRow> &rows)
{
    std::string out;
    for (const AccessRow &row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += ',';
            if (!row[i] || row[i]->empty())
                continue;
            out += '"';
            for (char c : *row[i])
                out += c == '"' ? std::string("\"\"") : std::string(1, c);
            out += '"';
        }
        out += '\n';
    }
    return out;
}

} // namespace tavrin::test
