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
    return s;
}

std::filesystem::path Settings::defaultLogDirectory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return std::filesystem::path(dir.toStdString());
}

std::string Settings::fileText(const std::string &password, const std::string &logDirectory)
{
    return "[Tavrin]\r\n"
           "; The catalogue password.\r\n"
           "Password=" + password + "\r\n"
           "; Directory of LogFile.log, TavrinException.log and err.txt;\r\n"
           "; empty: the user's application data directory.\r\n"
           "LogDirectory=" + logDirectory + "\r\n";
}

} // namespace tavrin
