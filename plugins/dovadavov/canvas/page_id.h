#pragma once
// Page ids, their order and numbering, and the frame JSON of a page.
//
// Page id grammar ("_" separates the parts, no blanks):
//   blank page:   N_U_blank_0_0_0
//   picture page: N_U_image_H_0_0_0, H = md5Hex of the picture URL
// N is the page number (its order key, decimal without leading zeros), U the
// uid of the page's creator. Pages inserted between neighbours get numbers with
// more digits (x * 10 + 5 and so on), so page numbers are compared and made as
// decimal digit texts: "12" orders like 1200 against "1205". The 64-bit forms
// give the same answers while the numbers fit in 64 bits.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <string>

// MD5 of the bytes as 32 lowercase hexadecimal digits; "" for empty data.
QString md5Hex(const QByteArray& data);

// The blank form when url is empty, else the picture form with the MD5 of the
// URL's UTF-8 bytes.
QString makePageId(quint64 number, const QString& url, quint32 uid);
// The same with the page number as its decimal digits (any length); a text
// that is not all digits counts as 0.
QString makePageId(const QString& numberDigits, const QString& url, quint32 uid);

// Six parts, the third "blank".
bool isBlankPageId(const std::string& id);
// Seven parts, the third "image".
bool isImagePageId(const QString& id);
// The first part of a blank or picture id, else "".
QString pageIdPrefix(const QString& id);
// The creator's uid (second part) of a blank or picture id, read up to the
// first non-digit and saturated to 32 bits; 0 for any other id.
quint32 pageNumberFromPageId(const QString& id);
// The leading decimal number of the id (saturated to 64 bits); 0 when none.
quint64 pageIdNumber(const std::string& id);

// Page order: an empty id first; otherwise the page numbers as decimal
// fractions of equal length, then the creator's uid.
bool pageIdLess(const QString& a, const QString& b);
// 1 when pageIdLess(a, b), else -1 (never 0).
int comparePageIds(const QString& a, const QString& b);

// The number of a page inserted after the page `current`, before `next`
// (next equals current for the last page): the server time in milliseconds
// for the last page or an unknown id, else a number that orders between the
// two. The text form has as many digits as it needs.
QString pageNumberTextBetween(const QString& current, const QString& next);
// The same as a 64-bit number, saturated to the largest one when it does
// not fit; callers that make ids use the text form.
quint64 pageNumberBetween(const QString& current, const QString& next);

// 0 for an empty id; else the second "-"-separated part as an unsigned
// decimal number, 0 when it is missing or not a number.
quint32 sessionIdNumber(const std::string& sessionId);

// The frame JSON written for a page this client makes:
// {"cmd":"frame","data":{"PakCrc":0,"backgroundPakCrc":0,"frameHeight":15000,
// "frameWidth":20000,"jpgUrl":...,"msec":N,"pakUrl":...,"backgroundPakUrl":...}}
QString makeFrameJson(const QString& jpgUrl, const QString& pakUrl, const QString& backgroundPakUrl,
                      quint64 msec);
// The same with msec as its decimal digits (any length; not all digits: 0).
QString makeFrameJson(const QString& jpgUrl, const QString& pakUrl, const QString& backgroundPakUrl,
                      const QString& msecDigits);

// The fields of a page's frame JSON. A page item writes all of them, pageType
// first; a member missing on reading is 0 or "".
struct FrameJson {
    qint64 pageType = 0;  // 0 blank, 1 picture
    qint64 pakCrc = 0;
    qint64 backgroundPakCrc = 0;
    qint64 frameHeight = 0;
    qint64 frameWidth = 0;
    QString jpgUrl;
    quint64 msec = 0;
    QString pakUrl;
    QString backgroundPakUrl;
};

// The text of a page item's frame JSON: pageType, then the members of
// makeFrameJson in the same order.
QString writePageFrameJson(const FrameJson& frame);

// Reads a frame JSON as it comes from peers: false (nothing to apply) for an
// empty text, a text that does not parse, or a root whose "cmd" is not the
// text "frame". Otherwise out holds the "data" members; numbers are read from
// JSON numbers (fractions truncated toward zero, saturated), texts from JSON
// strings, anything else as 0 or "". msec keeps its 64 bits.
bool parseFrameJson(const QString& text, FrameJson& out);
// Stores the frame's size in the scale record; a size that is missing, not
// positive or beyond int range leaves the record as it was.
void storeFrameSize(const FrameJson& frame);
