#include "results/replacement_file.h"

#include "catalogue/database.h"
#include "results/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

namespace tavrin::results {
namespace {

// Journals SQLite may leave beside a database file.
constexpr const char *kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

std::string randomSuffix()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i)
        suffix += kLetters[random() % (sizeof kLetters - 1)];
    return suffix + std::to_string(counter++ % 100);
}

void syncFolder(const std::filesystem::path &folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // the rename is done; a folder that cannot sync keeps it all the same
    ::close(fd);
}

} // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target) : target_(std::move(target))
{
    // A name of its own in the target's folder: "<name>.part-<random>".
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = target_;
        candidate += ".part-" + randomSuffix();
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temporary_ = std::move(candidate);
            return;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    throw ResultFileError("无法创建文件 " + target_.string() + "：" + std::strerror(error));
}

ReplacementFile::~ReplacementFile()
{
    if (committed_)
        return;
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
    for (const char *suffix : kJournalSuffixes)
        std::filesystem::remove(temporary_.string() + suffix, ec);
}

void ReplacementFile::commit()
{
    if (committed_)
        return;
    if (db::isOpenDatabase(target_))
        throw ResultFileError("不能替换文件 " + target_.string() + "：本程序正打开着这个数据库");
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw ResultFileError("无法写入文件 " + target_.string() + "：" + std::strerror(errno));
    committed_ = true;
    syncFolder(target_.parent_path());
}

} // namespace tavrin::results
