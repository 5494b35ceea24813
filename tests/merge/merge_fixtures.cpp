#include "tests/merge/merge_fixtures.h"

#include "catalogue/catalogue_schema.h"
#include "db/database.h"
#include "core/gbk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tavrin::test {

std::string textLines(const std::vector<std::string> &utf8Lines)
{
    std::string bytes;
    for (const auto &line : utf8Lines)
        bytes += toGbk(line) + "\r\r\n";
    return bytes;
}

std::string tabLines(const std::vector<std::string> &utf8Lines)
{
    std::string bytes;
    for (const auto &line : utf8Lines)
        bytes += toGbk(line) + "\r\n";
    return bytes;
}

void makeResultTemplate(const std::filesystem::path &path)
{
    db::createDatabaseFile(path);
    db::Connection c(db::sqliteFile(path));
    catalogue::createResultTable(c);
}

void makeDatabaseResult(const std::filesystem::path &path, const std::vector<results::SaveDate> &rows)
{
    makeResultTemplate(path);
    db::Connection c(db::sqliteFile(path));
    for (const auto &r : rows)
        c.execute(db::Statement("insert into 挑书结果 (KX号, 书名, 分类号) values (?, ?, ?)",
                                {r.BookNumber, r.Rest, r.ClassNumber}));
}

HeldInput::HeldInput(std::filesystem::path path) : path_(std::move(path))
{
    if (::mkfifo(path_.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the pipe " + path_.string());
}

HeldInput::~HeldInput()
{
    if (fd_ >= 0)
        ::close(fd_);
    else if (!fed_) {
        // A reader waiting for a writer gets one, and then the end of the data.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
}

void HeldInput::waitForReader()
{
    for (int attempt = 0; fd_ < 0; ++attempt) {
        // Without a reader, a write-only open that may not wait fails with ENXIO.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0)
            break;
        if (errno != ENXIO || attempt > 10000)
            throw std::runtime_error("no reader opened the pipe " + path_.string());
        ::usleep(1000);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

void HeldInput::feed(const std::string &bytes)
{
    waitForReader();
    fed_ = true;
    const char *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n <= 0)
            break;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd_);
    fd_ = -1;
}

} // namespace tavrin::test
