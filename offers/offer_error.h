#pragma once

#include <QString>

#include <stdexcept>

namespace tavrin::offers {

// A file that cannot be read as an offer, or that stops being readable part
// of the way through, or a column mapping that cannot be used; what() is the
// message for the user (UTF-8).
class OfferError : public std::runtime_error {
public:
    explicit OfferError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace tavrin::offers
