#pragma once
// CNMARC offers in the ISO 2709 frame: a 24-byte leader, a directory of
// 12-byte entries (tag, field length, field start), the fields, each ended
// by 0x1E, subfields introduced by 0x1F, the record ended by 0x1D.
//
// The character set of a record is the one its field 100 $a gives in
// positions 26-29: "50" is Unicode (UTF-8), other codes ("0110", "0120":
// GB2312) are read as GB18030. A record without it is read as UTF-8 when it
// is strictly valid UTF-8, else as GB18030; so is a record that says UTF-8
// and is not.
//
// Fields by role: 010 $a ISBN, 010 $d price, 200 $a title (several $a
// joined by "；", each $e subtitle after "："), 200 $f author (else 701 $a,
// else 702 $a), 210 $c publisher, 210 $d date, 215 $a pages, 690 $a class
// number; the first occurrence of each field and subfield counts.
//
// A record whose frame is broken (a leader or directory that is not
// numeric, a length that does not match, a field that runs past the end of
// the record or does not end where its entry says) is a broken item; the
// reader goes on at the next record terminator.

#include "offers/offer_reader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>
#include <variant>

namespace tavrin::offers {

struct MarcSubfield {
    char code = 0;
    QByteArray data;
};

struct MarcField {
    QByteArray tag;
    QByteArray indicators;       // data fields only
    QByteArray data;             // control fields (00X) only, without the terminator
    QList<MarcSubfield> subfields;

    bool isControl() const { return tag.startsWith("00"); }
};

struct MarcFrame {
    QByteArray leader;
    QList<MarcField> fields;
};

// One record's bytes as it stands in the file, without its terminator
// 0x1D; the reason for the user when the frame is broken.
std::variant<MarcFrame, QString> parseIso2709(QByteArrayView record);

// The largest record the frame can describe (its length has five digits).
inline constexpr qsizetype kMaxIso2709Record = 99999;

std::unique_ptr<OfferReader> openMarcOffer(const QString &path);

} // namespace tavrin::offers
