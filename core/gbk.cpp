#include "core/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace tavrin {
namespace {

// One iconv descriptor per direction and thread: opening one costs far more
// than a short conversion.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    std::string convert(std::string_view in, std::string_view replacement, std::size_t badStep)
    {
        std::string out;
        out.reserve(in.size() * 2 + 4);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char *src = const_cast<char *>(in.data());
        std::size_t srcLeft = in.size();
        char buffer[1024];
        while (srcLeft > 0) {
            char *dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            const std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (rc == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG)
                    continue;
                // EILSEQ or EINVAL: an invalid or truncated sequence. Replace
                // one character's worth of input and go on.
                out.append(replacement);
                const std::size_t step = std::min(badStep, srcLeft);
                src += step;
                srcLeft -= step;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

Converter &toGbkConverter()
{
    thread_local Converter c("GB18030", "UTF-8");
    return c;
}

Converter &fromGbkConverter()
{
    thread_local Converter c("UTF-8", "GB18030");
    return c;
}

unsigned char upperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

} // namespace

std::string toGbk(std::string_view utf8)
{
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    if (ascii)
        return std::string(utf8);
    return toGbkConverter().convert(utf8, "?", 1);
}

std::string fromGbk(std::string_view gbk)
{
    bool ascii = true;
    for (char c : gbk)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    if (ascii)
        return std::string(gbk);
    return fromGbkConverter().convert(gbk, "\xEF\xBF\xBD", 1);
}


std::size_t gbkCharLength(std::string_view gbk, std::size_t pos)
{
    const auto b0 = static_cast<unsigned char>(gbk[pos]);
    if (b0 < 0x80)
        return 1;
    if (pos + 1 < gbk.size()) {
        const auto b1 = static_cast<unsigned char>(gbk[pos + 1]);
        if (b1 >= 0x30 && b1 <= 0x39 && pos + 3 < gbk.size())
            return 4; // GB18030 four-byte sequence
        return 2;
    }
    return 1;
}

std::string_view gbkPrefix(std::string_view gbk, std::size_t maxBytes)
{
    std::size_t pos = 0;
    while (pos < gbk.size()) {
        const std::size_t len = gbkCharLength(gbk, pos);
        if (pos + len > maxBytes)
            break;
        pos += len;
    }
    return gbk.substr(0, pos);
}

std::string truncateToGbkBytes(std::string_view utf8, std::size_t maxBytes)
{
    const std::string gbk = toGbk(utf8);
    if (gbk.size() <= maxBytes)
        return std::string(utf8);
    return fromGbk(gbkPrefix(gbk, maxBytes));
}


int compareGbkBytesNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = upperAscii(static_cast<unsigned char>(a[i]));
        const unsigned char cb = upperAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int compareGbkNoCase(std::string_view utf8a, std::string_view utf8b)
{
    return compareGbkBytesNoCase(toGbk(utf8a), toGbk(utf8b));
}

} // namespace tavrin
