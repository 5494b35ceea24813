#include "core/settings.h"

#include "core/profile_file.h"

#include <QStandardPaths>

namespace tavrin {

Settings Settings::load(const std::filesystem::path &directory)
{
    const ProfileFile file = ProfileFile::load(directory / kSettingsFileName);
    Settings s;
    s.password = file.readString("Tavrin", "Password");
    const std::string logDir = file.readString("Tavrin", "LogDirectory");
    s.logDirectory = logDir.empty() ? defaultLogDirectory() : std::filesystem::path(logDir);
    const std::string resultTemplate = file.readString("Tavrin", "ResultTemplate");
    if (!resultTemplate.empty())
        s.resultTemplate = resultTemplate;
    s.catalogue = file.readString("Tavrin", "Catalogue");
    return s;
}

std::filesystem::path Settings::defaultLogDirectory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return std::filesystem::path(dir.toStdString());
}

std::string Settings::fileText(const std::string &password, const std::string &logDirectory,
                               const std::string &resultTemplate)
{
    return "[Tavrin]\r\n"
           "; The catalogue password.\r\n"
           "Password=" + password + "\r\n"
           "; Directory of LogFile.log, TavrinException.log and err.txt;\r\n"
           "; empty: the user's application data directory.\r\n"
           "LogDirectory=" + logDirectory + "\r\n"
           "; The template of database results: sr.mdb (SQLite) or sr-access.mdb\r\n"
           "; (a real Access file, which Microsoft Access opens).\r\n"
           "ResultTemplate=" + resultTemplate + "\r\n";
}

} // namespace tavrin
