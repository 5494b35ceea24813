#include "core/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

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

// ---------------------------------------------------------------- two-byte tables

// Long texts (whole result files, large writes) are converted through
// tables of the two-byte characters, which cover everything GBK can hold:
// each table entry was made by the converter itself and checked in both
// directions, so the tables give exactly the converter's bytes. A text with
// anything else (a four-byte GB18030 character, a byte sequence that is not
// valid) is converted by the converter as a whole, as short texts are.
constexpr std::size_t kTableThreshold = 4096;
constexpr unsigned kTrailCount = 0xFF - 0x40; // trail bytes 0x40..0xFE

class TwoByteTables {
public:
    TwoByteTables() : toUnicode_(126 * kTrailCount, 0), fromUnicode_(0x10000, 0)
    {
        Converter decode("UTF-8", "GB18030");
        Converter encode("GB18030", "UTF-8");
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                const std::string utf8 = decode.convert(std::string_view(bytes, 2), "", 2);
                char32_t cp = 0;
                if (decodeOne(utf8, cp) != utf8.size() || cp < 0x80 || cp > 0xFFFF || fromUnicode_[cp] != 0)
                    continue;
                if (encode.convert(utf8, "", 1) != std::string_view(bytes, 2))
                    continue;
                toUnicode_[index(lead, trail)] = static_cast<std::uint16_t>(cp);
                fromUnicode_[cp] = static_cast<std::uint16_t>(lead << 8 | trail);
            }
        }
    }

    // False when the text holds anything the tables do not cover.
    bool fromGbk(std::string_view gbk, std::string &out) const
    {
        // A two-byte character becomes at most three bytes of UTF-8.
        out.resize(gbk.size() + gbk.size() / 2);
        char *o = out.data();
        const auto *p = reinterpret_cast<const unsigned char *>(gbk.data());
        const auto *end = p + gbk.size();
        while (p < end) {
            if (*p < 0x80) {
                *o++ = static_cast<char>(*p++);
                continue;
            }
            if (*p == 0x80 || *p == 0xFF || end - p < 2 || p[1] < 0x40 || p[1] == 0x7F || p[1] == 0xFF)
                return false;
            const char32_t cp = toUnicode_[index(p[0], p[1])];
            if (cp == 0)
                return false;
            o = appendUtf8(o, cp);
            p += 2;
        }
        out.resize(static_cast<std::size_t>(o - out.data()));
        return true;
    }

    bool toGbk(std::string_view utf8, std::string &out) const
    {
        // Every character covered here becomes no longer in GBK.
        out.resize(utf8.size());
        char *o = out.data();
        std::size_t i = 0;
        while (i < utf8.size()) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c < 0x80) {
                *o++ = static_cast<char>(c);
                ++i;
                continue;
            }
            char32_t cp = 0;
            const std::size_t length = decodeOne(utf8.substr(i), cp);
            if (length == 0 || cp > 0xFFFF || fromUnicode_[cp] == 0)
                return false;
            const std::uint16_t code = fromUnicode_[cp];
            *o++ = static_cast<char>(code >> 8);
            *o++ = static_cast<char>(code & 0xFF);
            i += length;
        }
        out.resize(static_cast<std::size_t>(o - out.data()));
        return true;
    }

private:
    static std::size_t index(unsigned lead, unsigned trail) { return (lead - 0x81) * kTrailCount + (trail - 0x40); }

    // The length of the valid UTF-8 sequence at the start of text and its
    // code point; 0 for anything that is not valid UTF-8.
    static std::size_t decodeOne(std::string_view text, char32_t &cp)
    {
        if (text.empty())
            return 0;
        const auto b0 = static_cast<unsigned char>(text[0]);
        std::size_t length;
        char32_t min;
        if (b0 < 0x80) {
            cp = b0;
            return 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            length = 2, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            length = 3, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            length = 4, cp = b0 & 0x07, min = 0x10000;
        } else {
            return 0;
        }
        if (text.size() < length)
            return 0;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[k]);
            if ((b & 0xC0) != 0x80)
                return 0;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
        return length;
    }

    // Writes the UTF-8 of a code point of the BMP beyond ASCII.
    static char *appendUtf8(char *o, char32_t cp)
    {
        if (cp < 0x800) {
            *o++ = static_cast<char>(0xC0 | (cp >> 6));
        } else {
            *o++ = static_cast<char>(0xE0 | (cp >> 12));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        return o;
    }

    std::vector<std::uint16_t> toUnicode_;   // by lead and trail byte; 0: not covered
    std::vector<std::uint16_t> fromUnicode_; // by code point; 0: not covered
};

const TwoByteTables &twoByteTables()
{
    static const TwoByteTables tables;
    return tables;
}

bool isAscii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

std::string toGbk(std::string_view utf8)
{
    if (isAscii(utf8))
        return std::string(utf8);
    if (utf8.size() >= kTableThreshold) {
        std::string out;
        if (twoByteTables().toGbk(utf8, out))
            return out;
    }
    return toGbkConverter().convert(utf8, "?", 1);
}

std::string fromGbk(std::string_view gbk)
{
    if (isAscii(gbk))
        return std::string(gbk);
    if (gbk.size() >= kTableThreshold) {
        std::string out;
        if (twoByteTables().fromGbk(gbk, out))
            return out;
    }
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
