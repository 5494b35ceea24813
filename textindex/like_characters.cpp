#include "textindex/like_characters.h"

namespace tavrin::textindex {
namespace {

// The value bits of a lead byte 0xC0..0xFF, as the engine takes them.
constexpr unsigned char kLeadBits[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

constexpr std::uint32_t kReplacement = 0xFFFD;

} // namespace

bool LikeReader::next(LikeCharacter &out)
{
    const auto byteAt = [this](std::size_t i) {
        return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0u;
    };
    const unsigned first = byteAt(position_);
    if (first == 0)
        return false;
    out.begin = position_;
    std::uint32_t code = first;
    ++position_;
    if (first >= 0xC0) {
        code = kLeadBits[first - 0xC0];
        while ((byteAt(position_) & 0xC0) == 0x80)
            code = (code << 6) + (byteAt(position_++) & 0x3F);
        if (code < 0x80 || (code & 0xFFFFF800) == 0xD800 || (code & 0xFFFFFFFE) == 0xFFFE)
            code = kReplacement;
    } else if (first >= 'A' && first <= 'Z') {
        code = first + ('a' - 'A');
    }
    out.code = code;
    out.end = position_;
    return true;
}

std::size_t encodeCharacter(std::uint32_t code, char *out)
{
    auto *o = reinterpret_cast<unsigned char *>(out);
    if (code < 0x80) {
        o[0] = static_cast<unsigned char>(code);
        return 1;
    }
    // Lead byte: as many high ones as bytes, then the top value bits; the
    // seventh form (0xFE) carries the 32 bits in its six continuation bytes.
    std::size_t length;
    if (code < 0x800)
        length = 2;
    else if (code < 0x10000)
        length = 3;
    else if (code < 0x200000)
        length = 4;
    else if (code < 0x4000000)
        length = 5;
    else if (code < 0x80000000)
        length = 6;
    else
        length = 7;
    for (std::size_t i = length - 1; i > 0; --i) {
        o[i] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        code >>= 6;
    }
    o[0] = static_cast<unsigned char>((0xFF00u >> length) | (length < 7 ? code : 0));
    return length;
}

} // namespace tavrin::textindex
