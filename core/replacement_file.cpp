#include "core/replacement_file.h"

#include "core/file_io.h"
#include "core/open_databases.h"
#include "core/unique_fd.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <utility>

namespace tavrin {
namespace {

constexpr std::string_view kMarker = ".part-";
constexpr std::size_t kTokenLength = 12;
constexpr std::string_view kTokenLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
// Journals SQLite may leave beside a database file.
constexpr const char *kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

using FileId = std::pair<dev_t, ino_t>;

// The temporary files this process is writing. The cleaner never opens one
// of them: a database connection of this process may have it open, and
// closing any other descriptor of that file would drop the connection's
// locks. The mutex is held while the cleaner looks at a file, so that a
// file being made cannot be taken up by a connection meanwhile.
std::mutex &liveFilesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<FileId> &liveFiles()
{
    static std::set<FileId> files;
    return files;
}

std::string randomToken()
{
    thread_local std::mt19937_64 random(std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32));
    std::string token;
    for (std::size_t i = 0; i < kTokenLength; ++i)
        token += kTokenLetters[random() % kTokenLetters.size()];
    return token;
}

bool isToken(std::string_view text)
{
    if (text.size() != kTokenLength)
        return false;
    for (const char c : text)
        if (kTokenLetters.find(c) == std::string_view::npos)
            return false;
    return true;
}

// The name of the temporary file a name belongs to (itself, or the file of
// which it is a journal); empty when it is neither.
std::string_view temporaryFileOf(std::string_view name)
{
    std::string_view file = name;
    for (const std::string_view suffix : kJournalSuffixes) {
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
            file = name.substr(0, name.size() - suffix.size());
            break;
        }
    }
    if (file.size() <= kMarker.size() + kTokenLength)
        return {};
    const std::size_t marker = file.size() - kTokenLength - kMarker.size();
    if (file.substr(marker, kMarker.size()) != kMarker || !isToken(file.substr(marker + kMarker.size())))
        return {};
    return file;
}

// 0, or the system's error number.
int syncFolder(const std::filesystem::path &folder)
{
    const UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

void removeJournals(const std::filesystem::path &file)
{
    for (const char *suffix : kJournalSuffixes)
        ::unlink((file.string() + suffix).c_str());
}

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes one temporary file when its writer is gone. Called with the mutex
// of the live files held.
bool removeIfAbandoned(const std::filesystem::path &file)
{
    struct stat named {};
    if (::lstat(file.c_str(), &named) != 0 || !(S_ISREG(named.st_mode) || S_ISDIR(named.st_mode)))
        return false;
    const bool folder = S_ISDIR(named.st_mode);
    if (liveFiles().count({named.st_dev, named.st_ino}) > 0 || (!folder && isOpenDatabase(file)))
        return false;
    const UniqueFd fd(::open(file.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    if (!fd)
        return false;
    bool removed = false;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) == 0 && sameFile(opened, named) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        // Locked: no writer holds it. Removed only while still under this
        // name, and with the lock held, so that a writer that made the file
        // a moment ago and waits for the lock sees it gone and makes another.
        struct stat again {};
        if (::lstat(file.c_str(), &again) == 0 && sameFile(again, opened)) {
            if (folder) {
                std::error_code ec;
                removed = std::filesystem::remove_all(file, ec) > 0 && !ec;
            } else if (::unlink(file.c_str()) == 0) {
                removeJournals(file);
                removed = true;
            }
        }
    }
    return removed;
}

} // namespace

bool isTemporaryFileName(std::string_view name) { return !temporaryFileOf(name).empty(); }

std::size_t removeAbandonedTemporaryFiles(const std::filesystem::path &folder)
{
    std::size_t removed = 0;
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    std::error_code ec;
    for (std::filesystem::directory_iterator entry(dir, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        const std::string_view file = temporaryFileOf(name);
        if (file.empty())
            continue;
        if (file.size() == name.size()) {
            const std::lock_guard lock(liveFilesMutex());
            removed += removeIfAbandoned(entry->path()) ? 1 : 0;
            continue;
        }
        // A journal whose temporary file is gone: its writer is gone too
        // (the engine keeps a journal only beside its database).
        struct stat info {};
        if (::lstat((dir / std::string(file)).c_str(), &info) == 0)
            continue; // it goes, or stays, with its file
        if (::lstat(entry->path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(entry->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

ReplacementFile::ReplacementFile(std::filesystem::path target) : target_(std::move(target))
{
    const std::filesystem::path folder = target_.parent_path();
    removeAbandonedTemporaryFiles(folder);

    // A name of its own in the target's folder: "<name>.part-<token>".
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = target_;
        candidate += std::string(kMarker) + randomToken();
        UniqueFd fd(::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd) {
            error = errno;
            if (error != EEXIST)
                break;
            continue;
        }
        // Locked before anything is written. A cleaner may have taken the
        // new, still unlocked file for an abandoned one and removed it; then
        // it has no name any more and another is made. On a file system
        // without such locks the file goes unlocked: no cleaner can lock it
        // either, so none takes it for abandoned.
        while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) {
            error = errno;
            ::unlink(candidate.c_str());
            break;
        }
        if (info.st_nlink == 0)
            continue;
        {
            const std::lock_guard lock(liveFilesMutex());
            liveFiles().insert({info.st_dev, info.st_ino});
        }
        fd_ = std::move(fd);
        temporary_ = std::move(candidate);
        return;
    }
    throw FileError("无法创建文件 " + target_.string() + "：" + std::strerror(error == 0 ? EEXIST : error));
}

namespace {

// Closes a live file's descriptor (letting go of its lock), after taking it
// off the list of live files.
void releaseDescriptor(UniqueFd &fd)
{
    if (!fd)
        return;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0) {
        const std::lock_guard lock(liveFilesMutex());
        liveFiles().erase({info.st_dev, info.st_ino});
    }
    fd.reset();
}

} // namespace

ReplacementFile::~ReplacementFile()
{
    if (!committed_) {
        // Removed while still locked, so no cleaner ever looks at a file
        // that is about to go anyway.
        ::unlink(temporary_.c_str());
        removeJournals(temporary_);
    }
    releaseDescriptor(fd_);
}

void ReplacementFile::rename(bool replace)
{
    if (committed_)
        return;
    if (isOpenDatabase(target_))
        throw FileError("不能替换文件 " + target_.string() + "：本程序正打开着这个数据库");
    int result = 0;
    if (replace) {
        result = ::rename(temporary_.c_str(), target_.c_str());
    } else {
        result = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // A file system that cannot rename without replacing.
            std::error_code ec;
            if (std::filesystem::exists(target_, ec)) {
                errno = EEXIST;
            } else {
                result = ::rename(temporary_.c_str(), target_.c_str());
            }
        }
    }
    if (result != 0)
        throw FileError("无法写入文件 " + target_.string() + "：" + std::strerror(errno));
    committed_ = true;
    folderSyncError_ = syncFolder(target_.parent_path());
    // The file is the target now: the lock has no more to say, and the
    // descriptor is closed before anyone may open the target as a database.
    releaseDescriptor(fd_);
}

void ReplacementFile::commit() { rename(true); }

void ReplacementFile::commitAsNewFile() { rename(false); }

TemporaryFolder::TemporaryFolder(const std::filesystem::path &target)
{
    const std::filesystem::path parent = target.parent_path();
    removeAbandonedTemporaryFiles(parent);
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = target;
        candidate += std::string(kMarker) + randomToken();
        if (::mkdir(candidate.c_str(), 0700) != 0) {
            error = errno;
            if (error != EEXIST)
                break;
            continue;
        }
        UniqueFd fd(::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            error = errno;
            ::rmdir(candidate.c_str());
            break;
        }
        // Locked before anything is put in it; a cleaner that took the new,
        // still unlocked folder for an abandoned one leaves it without a
        // name, and another is made (as for a temporary file).
        while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || info.st_nlink == 0)
            continue;
        {
            const std::lock_guard lock(liveFilesMutex());
            liveFiles().insert({info.st_dev, info.st_ino});
        }
        fd_ = std::move(fd);
        path_ = std::move(candidate);
        return;
    }
    throw FileError("无法建立临时目录 " + target.string() + std::string(kMarker) + "…：" +
                          std::strerror(error == 0 ? EEXIST : error));
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    releaseDescriptor(fd_);
}

} // namespace tavrin
