/*
 * Keeps one process-wide current cursor and pushes it to the system cursor. The system cursor is
 * Qt's application override cursor when a QGuiApplication exists, and otherwise a stored integer.
 * QvCursor values and the manager share reference-counted records, one per shape, which the
 * manager's cache creates on first use. Shapes 24 and 25 get no record, so they show up as null
 * everywhere. setOverrideCursor, saveCursor and restoreOverrideCursor move records between the
 * current slot and a save stack, and each holder takes its own reference.
 */
#include "installer/qvui/gui/qvcursor.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvmempool.h"
#include "installer/qvui/core/qvvector.h"

QV_RTTI_IMPL(QvCursor, QvRttiObject, qvFourCC("CUOR"))

struct QvCursor::Record : QvPoolObject {
    // Starts at 1 for the cache's own reference; no code here ever releases that reference, so a
    // cached record is never deleted.
    int refs = 1;
    int shape = 0;
    int handle = -1;        // the Qt shape, -1 for no cursor
    void* image = nullptr;  // a cursor picture; nothing fills it
};

namespace {

using Record = QvCursor::Record;

Record* hold(Record* r) {
    if (r) ++r->refs;
    return r;
}

void release(Record* r) {
    if (r && --r->refs == 0) delete r;
}

// Mirror of the last handle set, read back only when there is no QGuiApplication; it is -1 until
// something is set.
int g_headlessCursor = -1;

int readSystemCursor() {
    if (QGuiApplication::instance()) {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c ? static_cast<int>(c->shape()) : -1;
    }
    return g_headlessCursor;
}

void setSystemCursor(int handle) {
    if (QGuiApplication::instance()) {
        const QCursor cursor(static_cast<Qt::CursorShape>(handle));
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(cursor);
        else
            QGuiApplication::setOverrideCursor(cursor);
    }
    // The mirror is written in both cases, with or without an application.
    g_headlessCursor = handle;
}

struct Manager {
    Record* current = nullptr;
    Record* fallback = nullptr;  // the default record, shape 0
    QvMap<int, Record*> cache;
    QvVector<Record*> saved;

    // The shape's record, loaded once; null for the shapes without a cursor.
    Record* recordFor(int shape) {
        // A cached record wins; a null falls through to qtShape, which refuses 24 and 25, so those
        // shapes are looked up each time and never cached.
        if (Record* r = cache.value(shape, nullptr)) return r;
        Qt::CursorShape qt;
        if (!QvCursor::qtShape(shape, &qt)) return nullptr;
        Record* r = new Record;
        r->shape = shape;
        r->handle = static_cast<int>(qt);
        cache.insert(shape, r);
        return r;
    }

    void apply(Record* r) {
        const int system = readSystemCursor();
        // Returns early only when nothing would change. After showSystemCursor(5) over a current
        // arrow, applying the arrow again passes this test because the handle differs, so the
        // arrow comes back.
        if (r == current && (!r || r->handle == system)) return;
        Record* old = current;
        // The new reference is taken before the old one is released, so a record being re-applied
        // never drops to zero in between.
        current = hold(r);
        release(old);
        // A null record (shape 24 or 25) clears current but leaves the system cursor as it is.
        if (r && r->handle != -1 && r->handle != system) setSystemCursor(r->handle);
    }
};

Manager& manager() {
    static Manager* const m = [] {
        auto* made = new Manager;
        // The fallback takes a reference beyond the cache's, so shape 0's record holds two.
        made->fallback = made->recordFor(0);
        hold(made->fallback);
        return made;
    }();
    return *m;
}

}  // namespace

// For 24 or 25 the record is null, and shape() then returns -1.
QvCursor::QvCursor(int shape) : record_(hold(manager().recordFor(shape))) {}

QvCursor::QvCursor(const QvCursor& other) : QvRttiObject(other), record_(hold(other.record_)) {}

QvCursor& QvCursor::operator=(const QvCursor& other) {
    Record* keep = record_;
    // Taking the new reference first makes self-assignment harmless: the count goes up and then
    // back down.
    record_ = hold(other.record_);
    release(keep);
    return *this;
}

QvCursor::~QvCursor() {
    release(record_);
}

int QvCursor::shape() const {
    return record_ ? record_->shape : -1;
}

// Shapes not listed, including 0, 10 to 12 and 17 to 23, map to the arrow; for 24 and 25 *out is
// left unwritten.
bool QvCursor::qtShape(int shape, Qt::CursorShape* out) {
    switch (shape) {
        case 1:
            *out = Qt::UpArrowCursor;
            return true;
        case 2:
            *out = Qt::CrossCursor;
            return true;
        case 3:
            *out = Qt::WaitCursor;
            return true;
        case 4:
            *out = Qt::IBeamCursor;
            return true;
        case 5:
            *out = Qt::SizeVerCursor;
            return true;
        case 6:
            *out = Qt::SizeHorCursor;
            return true;
        case 7:
            *out = Qt::SizeBDiagCursor;
            return true;
        case 8:
            *out = Qt::SizeFDiagCursor;
            return true;
        case 9:
            *out = Qt::SizeAllCursor;
            return true;
        case 13:
            *out = Qt::PointingHandCursor;
            return true;
        case 14:
            *out = Qt::ForbiddenCursor;
            return true;
        case 15:
            *out = Qt::WhatsThisCursor;
            return true;
        case 16:
            *out = Qt::BusyCursor;
            return true;
        case 24:
        case 25:
            return false;
        default:
            *out = Qt::ArrowCursor;
            return true;
    }
}

void QvCursor::setOverrideCursor(int shape) {
    Manager& m = manager();
    m.apply(m.recordFor(shape));
}

void QvCursor::saveCursor() {
    Manager& m = manager();
    // With a null current, as after setOverrideCursor(24), nothing is pushed, so the next restore
    // pops an earlier entry if there is one.
    if (m.current) m.saved.append(hold(m.current));
}

void QvCursor::restoreOverrideCursor() {
    Manager& m = manager();
    if (m.saved.isEmpty()) return;
    Record* top = m.saved.last();
    m.saved.removeLast();
    // apply takes its own reference before the stack's is released, so the popped record stays
    // alive.
    m.apply(top);
    release(top);
}

int QvCursor::currentShape() {
    const Record* r = manager().current;
    return r ? r->shape : -1;
}

int QvCursor::savedCount() {
    return manager().saved.size();
}

int QvCursor::systemCursor() {
    return readSystemCursor();
}

void QvCursor::showSystemCursor(int shape) {
    Qt::CursorShape qt;
    // current is left as it was, so currentShape still reports the earlier shape; the next apply
    // replaces this because the handles differ.
    if (qtShape(shape, &qt) && static_cast<int>(qt) != readSystemCursor())
        setSystemCursor(static_cast<int>(qt));
}
