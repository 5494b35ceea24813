#include "core/open_databases.h"

#include <sys/stat.h>

#include <mutex>
#include <set>

namespace tavrin {
namespace {

std::optional<FileIdentity> identityOf(const std::filesystem::path &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::mutex &openFilesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::multiset<FileIdentity> &openFiles()
{
    static std::multiset<FileIdentity> files;
    return files;
}

} // namespace

std::optional<FileIdentity> noteDatabaseOpened(const std::filesystem::path &path)
{
    const auto id = identityOf(path);
    if (id) {
        std::lock_guard lock(openFilesMutex());
        openFiles().insert(*id);
    }
    return id;
}

void noteDatabaseClosed(const FileIdentity &file)
{
    std::lock_guard lock(openFilesMutex());
    if (const auto it = openFiles().find(file); it != openFiles().end())
        openFiles().erase(it);
}

bool isOpenDatabase(const std::filesystem::path &path)
{
    const auto id = identityOf(path);
    if (!id)
        return false;
    std::lock_guard lock(openFilesMutex());
    return openFiles().count(*id) > 0;
}

} // namespace tavrin
