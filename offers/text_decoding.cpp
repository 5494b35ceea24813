#include "offers/text_decoding.h"

#include "core/gbk.h"

namespace tavrin::offers {

bool isStrictUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xBF; // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            else if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= extra; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += extra + 1;
    }
    return true;
}

Gb18030Decoder::Gb18030Decoder() : decoder_("GB18030", QStringDecoder::Flag::Stateless) {}

QString Gb18030Decoder::decode(QByteArrayView bytes)
{
    if (decoder_.isValid())
        return decoder_.decode(bytes);
    // A Qt built without ICU has no GB18030 codec: iconv has.
    return QString::fromStdString(fromGbk(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size()))));
}

} // namespace tavrin::offers
