#include "access/jet_text.h"

#include <cstdint>

namespace tavrin::access::jet {
namespace {

constexpr unsigned char kCompressedMarker0 = 0xff;
constexpr unsigned char kCompressedMarker1 = 0xfe;

void appendUnit(std::string &out, char16_t unit)
{
    out += static_cast<char>(unit & 0xff);
    out += static_cast<char>(unit >> 8);
}

// A unit that the one-byte runs of the compressed form can carry.
bool narrow(char16_t unit) { return unit != 0 && unit < 0x100; }

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

} // namespace

std::optional<std::u16string> utf16FromUtf8(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t c = 0;
        std::size_t extra = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xe0) == 0xc0) {
            c = lead & 0x1f;
            extra = 1;
            least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            c = lead & 0x0f;
            extra = 2;
            least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            c = lead & 0x07;
            extra = 3;
            least = 0x10000;
        } else {
            return std::nullopt;
        }
        if (utf8.size() - i <= extra)
            return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xc0) != 0x80)
                return std::nullopt;
            c = c << 6 | (next & 0x3f);
        }
        if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return std::nullopt;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            c -= 0x10000;
            out += static_cast<char16_t>(0xd800 | c >> 10);
            out += static_cast<char16_t>(0xdc00 | (c & 0x3ff));
        }
        i += extra + 1;
    }
    return out;
}

std::string encodeText(const std::u16string &text, bool compress)
{
    std::string plain;
    plain.reserve(text.size() * 2);
    for (char16_t unit : text)
        appendUnit(plain, unit);
    if (!compress || text.empty())
        return plain;
    for (char16_t unit : text)
        if ((unit & 0xff) == 0)
            return plain;

    // The compressed form starts in one-byte mode, and every character
    // below U+0100 is written in one-byte mode, however short its run. Some
    // readers take every zero byte of the value as a change of mode, even in
    // the middle of a two-byte character; so no two-byte character may hold
    // a zero byte: those whose low byte is zero keep the whole value
    // uncompressed (above), and those whose high byte is zero never go into
    // two-byte mode.
    std::string packed;
    packed += static_cast<char>(kCompressedMarker0);
    packed += static_cast<char>(kCompressedMarker1);
    bool oneByte = true;
    for (char16_t unit : text) {
        if (narrow(unit) != oneByte) {
            packed += '\0';
            oneByte = !oneByte;
        }
        if (oneByte)
            packed += static_cast<char>(unit);
        else
            appendUnit(packed, unit);
    }
    return packed.size() < plain.size() ? packed : plain;
}

std::string decodeText(std::string_view stored)
{
    std::u16string units;
    if (stored.size() >= 2 && static_cast<unsigned char>(stored[0]) == kCompressedMarker0 &&
        static_cast<unsigned char>(stored[1]) == kCompressedMarker1) {
        bool oneByte = true;
        std::size_t i = 2;
        while (i < stored.size()) {
            const auto b = static_cast<unsigned char>(stored[i]);
            if (b == 0) {
                oneByte = !oneByte;
                ++i;
            } else if (oneByte) {
                units += static_cast<char16_t>(b);
                ++i;
            } else if (i + 1 < stored.size()) {
                units += static_cast<char16_t>(b | static_cast<unsigned char>(stored[i + 1]) << 8);
                i += 2;
            } else {
                break;
            }
        }
    } else {
        for (std::size_t i = 0; i + 1 < stored.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(stored[i]) |
                                           static_cast<unsigned char>(stored[i + 1]) << 8);
    }

    std::string out;
    out.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < units.size() && units[i + 1] >= 0xdc00 &&
            units[i + 1] <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (units[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            c = 0xfffd;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace tavrin::access::jet
