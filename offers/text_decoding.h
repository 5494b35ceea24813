#pragma once
// The two encodings of Chinese offer texts: UTF-8 and GB18030 (a superset of
// GBK and GB2312). A text that is valid UTF-8 under the strict rules (no
// overlong forms, no surrogates, nothing above U+10FFFF) is taken for UTF-8;
// GBK text practically never is.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace tavrin::offers {

bool isStrictUtf8(QByteArrayView bytes);

// Decodes GB18030 bytes; a byte that is no character becomes U+FFFD.
class Gb18030Decoder {
public:
    Gb18030Decoder();
    QString decode(QByteArrayView bytes);

private:
    QStringDecoder decoder_;
};

} // namespace tavrin::offers
