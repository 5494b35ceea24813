#include "core/file_io.h"

#include "core/gbk.h"
#include "core/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace tavrin {
namespace {

std::string reason(int error) { return std::strerror(error); }

} // namespace

std::string readWholeFile(const std::filesystem::path &path)
{
    return readWholeFile(path, std::numeric_limits<std::uint64_t>::max());
}

std::string readWholeFile(const std::filesystem::path &path, std::uint64_t maxBytes)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw FileError("无法读取文件 " + path.string() + "：" + reason(errno));
    const auto tooLarge = [&] {
        return FileTooLargeError("文件 " + path.string() + " 过大：超过 " + std::to_string(maxBytes) + " 字节");
    };
    std::string bytes;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
        if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
            throw tooLarge();
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n > 0) {
            if (static_cast<std::uint64_t>(n) > maxBytes - bytes.size())
                throw tooLarge();
            bytes.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        throw FileError("无法读取文件 " + path.string() + "：" + reason(errno));
    }
    return bytes;
}

GbkFileWriter::GbkFileWriter(const std::filesystem::path &path, Mode mode, std::filesystem::path shownAs)
    : path_(path), shownAs_(shownAs.empty() ? path : std::move(shownAs))
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Create ? O_TRUNC : O_APPEND);
    fd_.reset(::open(path.c_str(), flags, 0666));
    if (!fd_)
        throw FileError("无法创建文件 " + shownAs_.string() + "：" + reason(errno));
    buffer_.reserve(kFlushSize + 4096);
}

GbkFileWriter::~GbkFileWriter() = default;

void GbkFileWriter::fail(int error) const
{
    throw FileError("无法写入文件 " + shownAs_.string() + "：" + reason(error));
}

void GbkFileWriter::flush()
{
    if (!fd_)
        throw FileError("文件 " + shownAs_.string() + " 已关闭");
    if (buffer_.empty())
        return;
    const std::string bytes = toGbk(buffer_);
    buffer_.clear();
    if (const int error = writeAll(fd_.get(), bytes))
        fail(error);
}

int writeAll(int fd, std::string_view bytes)
{
    const char *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

void GbkFileWriter::close()
{
    flush();
    if (::fdatasync(fd_.get()) != 0)
        fail(errno);
    if (const int error = fd_.close())
        fail(error);
}

} // namespace tavrin
