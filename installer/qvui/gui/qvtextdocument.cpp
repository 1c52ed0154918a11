/*
 * Cursors read the length and the units through their document, formats measure and draw with
 * their font, and validators count or veto single edits. The document keeps runStarts_ ascending
 * and starting at 0, paired index by index with runFormats_, which hold indices into formats_.
 * Each insertChar or removeChar asks the Before phase, which may refuse, then changes units_,
 * shifts the run starts and tells the run's format, and returns the After phase's answer.
 */
#include "installer/qvui/gui/qvtextdocument.h"

#include <algorithm>
#include <cmath>

#include "installer/qvui/platform/qvpainter.h"

QV_RTTI_IMPL(QvTextCursor, QvRttiObject, qvFourCC("QTCR"))
QV_RTTI_IMPL(QvCharFormat, QvRttiObject, qvFourCC("CFMT"))
QV_RTTI_IMPL(QvTextFormat, QvRttiObject, qvFourCC("TFAT"))
QV_RTTI_IMPL(QvDocumentValidater, QvRttiObject, qvFourCC("DVER"))
QV_RTTI_IMPL(QvNumWidthDocValidater, QvDocumentValidater, qvFourCC("NDVR"))
QV_RTTI_IMPL(QvTextDocument, QvRttiObject, qvFourCC("TDNT"))

namespace {

constexpr char16_t kLineFeed = 10;

bool isBlank(char16_t unit) {
    return unit == 9 || unit == kLineFeed || unit == 32;
}

// Halves round up.
double roundHalfUp(double v) {
    // 2.5 gives 3 and -2.5 gives -2.
    return std::floor(v + 0.5);
}

}  // namespace

// ---- QvTextCursor ----

QvTextCursor::~QvTextCursor() = default;

int QvTextCursor::length() const {
    // Without a document a cursor sees an empty text, so every move lands on 0.
    return document_ ? document_->length() : 0;
}

char16_t QvTextCursor::unitAt(int index) const {
    return document_ ? document_->charAt(index) : 0;
}

void QvTextCursor::setPosition(int position) {
    position_ = std::clamp(position, 0, length());
}

void QvTextCursor::moveToStart() {
    position_ = 0;
}

void QvTextCursor::moveToEnd() {
    position_ = length();
}

void QvTextCursor::moveNext(int n) {
    // Long moves saturate instead of overflowing.
    setPosition(static_cast<int>(
        std::clamp<long long>(static_cast<long long>(position_) + n, 0, length())));
}

void QvTextCursor::movePrevious(int n) {
    setPosition(static_cast<int>(
        std::clamp<long long>(static_cast<long long>(position_) - n, 0, length())));
}

void QvTextCursor::moveToLineStart() {
    // Re-clamps first: insertions and removals don't update cursors, so position_ may lie past the
    // end.
    setPosition(position_);
    while (position_ > 0 && unitAt(position_ - 1) != kLineFeed) --position_;
}

void QvTextCursor::moveToLineEnd() {
    setPosition(position_);
    const int end = length();
    while (position_ < end && unitAt(position_) != kLineFeed) ++position_;
}

// Keeps the offset from the line start: in "ab\ncdef" from 5, s is 3, s - 2 is 1 inside "ab", that
// line starts at 0, and 2 on gives 2. On the first line s - 2 clamps to 0 and the cursor returns
// to p.
void QvTextCursor::moveUp() {
    const int p = position_;
    moveToLineStart();
    const int s = position_;
    setPosition(s - 2);
    moveToLineStart();
    moveNext(p - s);
}

// Keeps the distance to the line end: in "ab\ncdef" from 1, e is 2, e + 2 is 4, that line ends at
// 7, and 1 back gives 6. On the last line the cursor returns to p.
void QvTextCursor::moveDown() {
    const int p = position_;
    moveToLineEnd();
    const int e = position_;
    setPosition(e + 2);
    moveToLineEnd();
    movePrevious(e - p);
}

// Skips blanks, then the word before them, stopping on its first unit: in "ab  cd" from 4 it
// reaches 0.
void QvTextCursor::moveWordLeft(int n) {
    setPosition(position_);
    for (int k = 0; k < n; ++k) {
        int i = position_ - 1;
        while (i >= 0 && isBlank(unitAt(i))) --i;
        while (i >= 0 && !isBlank(unitAt(i))) --i;
        position_ = i + 1;
    }
}

// Skips blanks, the word and the blanks after it, stopping on the next word's start: in "ab  cd"
// from 0 it reaches 4.
void QvTextCursor::moveWordRight(int n) {
    setPosition(position_);
    const int end = length();
    for (int k = 0; k < n; ++k) {
        int i = position_;
        while (i < end && isBlank(unitAt(i))) ++i;
        while (i < end && !isBlank(unitAt(i))) ++i;
        while (i < end && isBlank(unitAt(i))) ++i;
        position_ = i;
    }
}

// ---- QvCharFormat ----

QvCharFormat::~QvCharFormat() = default;

QvSizeF QvCharFormat::measure(const QvString& text) const {
    const QvRectF r = font_.boundingRect(text);
    return {r.width, r.height};
}

QvSizeF QvCharFormat::measure(const char16_t* units, int count) const {
    return measure(QvString(units, std::max(count, 0)));
}

QvSizeF QvCharFormat::measure(char16_t unit) const {
    return measure(QvString(unit));
}

void QvCharFormat::draw(QvPainter* painter, const QvRectF& rect, const QvString& text) const {
    if (!painter || rect.width <= 0 || rect.height <= 0) return;
    painter->drawText(rect, text, font_);
}

void QvCharFormat::draw(QvPainter* painter, double x, double y, const char16_t* units,
                        int count) const {
    const QvString text(units, std::max(count, 0));
    const QvSizeF size = measure(text);
    // Position and measured size are rounded separately, so x 2.5 with width 4.5 covers 3 to 8.
    draw(painter,
         QvRectF(roundHalfUp(x), roundHalfUp(y), roundHalfUp(size.width), roundHalfUp(size.height)),
         text);
}

void QvCharFormat::draw(QvPainter* painter, double x, double y, char16_t unit) const {
    draw(painter, x, y, &unit, 1);
}

void QvCharFormat::charInserted(char16_t, int) {}
void QvCharFormat::charRemoved(char16_t, int) {}

QvTextFormat::~QvTextFormat() = default;

// ---- validators ----

QvDocumentValidater::~QvDocumentValidater() = default;

void QvDocumentValidater::setKinds(int mask, bool on) {
    kinds_ = on ? kinds_ | mask : kinds_ & ~mask;
}

void QvDocumentValidater::setPhases(int mask, bool on) {
    phases_ = on ? phases_ | mask : phases_ & ~mask;
}

bool QvDocumentValidater::validateInsert(char16_t, int) {
    return true;
}

bool QvDocumentValidater::validateRemove(char16_t, int) {
    return true;
}

QvNumWidthDocValidater::QvNumWidthDocValidater(int maximumWidth, QvTextDocument* document)
    : QvDocumentValidater(document), maximum_(maximumWidth) {
    // Phases keep the base default, Before; with maximum 0 every insertion is refused, as each
    // unit is at least one wide.
    setEnabled(true);
    setKinds(Insertions | Removals, true);
}

QvNumWidthDocValidater::~QvNumWidthDocValidater() = default;

void QvNumWidthDocValidater::reset() {
    // Units 65 and 20013 count 1 + 2 = 3.
    current_ = 0;
    if (QvTextDocument* doc = document())
        for (int i = 0; i < doc->length(); ++i) current_ += widthOf(doc->charAt(i));
}

bool QvNumWidthDocValidater::validateInsert(char16_t unit, int) {
    // Counts the unit as it is accepted: maximum 4 and current 3 refuse a two-wide unit (5 > 4)
    // and take a one-wide one.
    if (maximum_ < current_ + widthOf(unit)) return false;
    current_ += widthOf(unit);
    return true;
}

bool QvNumWidthDocValidater::validateRemove(char16_t unit, int) {
    current_ -= widthOf(unit);
    return true;
}

// ---- QvTextDocument ----

QvTextDocument::QvTextDocument() : textFormat_(new QvTextFormat), cursor_(this), anchor_(this) {
    // Format 0 is the default, used by the single run at 0; that first run is never removed.
    formats_.append(new QvCharFormat);
    runStarts_.append(0);
    runFormats_.append(0);
}

QvTextDocument::~QvTextDocument() {
    for (QvCharFormat* format : formats_) delete format;
    for (QvDocumentValidater* validater : validaters_) delete validater;
    delete textFormat_;
}

bool QvTextDocument::ask(int kind, int phase, char16_t unit, int position) const {
    for (QvDocumentValidater* v : validaters_) {
        // Validators lacking the kind or phase bit are passed over; the first refusal ends the
        // loop, so later validators aren't asked.
        if (!v->isEnabled() || !(v->kinds() & kind) || !(v->phases() & phase)) continue;
        const bool ok = kind == QvDocumentValidater::Insertions ? v->validateInsert(unit, position)
                                                                : v->validateRemove(unit, position);
        if (!ok) return false;
    }
    return true;
}

bool QvTextDocument::insertChar(char16_t unit, int position) {
    // Full at the maximum: a document never holds more.
    if (maximumLength_ > 0 && length() >= maximumLength_) return false;
    if (position == -1) position = length();
    if (position < 0 || position > length()) return false;
    if (!ask(QvDocumentValidater::Insertions, QvDocumentValidater::Before, unit, position))
        return false;
    units_.insert(position, unit);
    const int run = runIndexOf(position);
    // Only runs starting after the position shift: with runs at 0 and 3, a unit inserted at 3
    // joins the run at 3, while one inserted at 2 pushes that run to 4.
    for (int i = 0; i < runStarts_.size(); ++i)
        if (runStarts_.at(i) > position) ++runStarts_[i];
    if (run >= 0)
        if (QvCharFormat* format = charFormat(runFormats_.at(run)))
            format->charInserted(unit, position);
    // The unit is already stored; an After refusal only shows in the return value.
    return ask(QvDocumentValidater::Insertions, QvDocumentValidater::After, unit, position);
}

int QvTextDocument::insertText(const QvString& text) {
    return insertText(text, -1);
}

int QvTextDocument::insertText(const QvString& text, int position) {
    int taken = 0;
    for (int i = 0; i < text.length(); ++i) {
        if (!insertChar(text.at(i), position)) continue;
        ++taken;
        if (position >= 0) ++position;
    }
    return taken;
}

bool QvTextDocument::removeChar(int index) {
    if (index < 0 || index >= length()) return false;
    const char16_t unit = units_.at(index);
    if (!ask(QvDocumentValidater::Removals, QvDocumentValidater::Before, unit, index)) return false;
    const int run = runIndexOf(index);
    if (run >= 0)
        if (QvCharFormat* format = charFormat(runFormats_.at(run)))
            format->charRemoved(unit, index);
    units_.remove(index);
    for (int i = 0; i < runStarts_.size(); ++i)
        if (runStarts_.at(i) > index) --runStarts_[i];
    // Runs that became empty or fell off the end go; the first run stays.
    // Of two runs starting at one place the earlier is the empty one: the
    // text there keeps the later run's format.
    for (int i = runStarts_.size() - 1; i >= 1; --i) {
        const int start = runStarts_.at(i);
        if (start < 0 || start >= length()) {
            runStarts_.remove(i);
            runFormats_.remove(i);
        } else if (start == runStarts_.at(i - 1)) {
            runFormats_[i - 1] = runFormats_.at(i);
            runStarts_.remove(i);
            runFormats_.remove(i);
        }
    }
    return ask(QvDocumentValidater::Removals, QvDocumentValidater::After, unit, index);
}

void QvTextDocument::clear() {
    // Each removal is put to the validators, which may refuse some; units_.clear() then drops the
    // rest without asking them.
    for (int i = length() - 1; i >= 0; --i) removeChar(i);
    units_.clear();
    // Whatever stayed of the runs starts at 0 now.
    while (runStarts_.size() > 1) {
        runStarts_.removeLast();
        runFormats_.removeLast();
    }
    cursor_.moveToEnd();
    anchor_.moveToEnd();
}

char16_t QvTextDocument::charAt(int index) const {
    return index >= 0 && index < length() ? units_.at(index) : 0;
}

QvString QvTextDocument::toPlainText() const {
    return length() ? QvString(units_.begin(), length()) : QvString();
}

QvCharFormat* QvTextDocument::charFormat(int index) const {
    return index >= 0 && index < formats_.size() ? formats_.at(index) : nullptr;
}

int QvTextDocument::addCharFormat(QvCharFormat* format) {
    if (!format) return -1;
    formats_.append(format);
    return formats_.size() - 1;
}

bool QvTextDocument::setFormatRun(int start, int formatIndex) {
    // start may equal length, placing a run past the last unit; the cleanup in the next removeChar
    // drops it if it is still there.
    if (start < 0 || start > length() || !charFormat(formatIndex)) return false;
    int i = 0;
    while (i < runStarts_.size() && runStarts_.at(i) < start) ++i;
    if (i < runStarts_.size() && runStarts_.at(i) == start) {
        runFormats_[i] = formatIndex;
    } else {
        runStarts_.insert(i, start);
        runFormats_.insert(i, formatIndex);
    }
    return true;
}

int QvTextDocument::runIndexOf(int position) const {
    int found = -1;
    // Relies on ascending starts and stops at the first one past the position; as the first run
    // starts at 0, any position of 0 or more finds one.
    for (int i = 0; i < runStarts_.size() && runStarts_.at(i) <= position; ++i) found = i;
    return found;
}

void QvTextDocument::addValidater(QvDocumentValidater* validater) {
    if (!validater) return;
    if (!validater->document()) validater->setDocument(this);
    validaters_.append(validater);
}
