/*
 * Keeps one shared record per guarded object address. attach takes the record and counts a use,
 * and release drops it. When the object is destroyed, or its last guard goes, forget nulls the
 * record's object and moves the record to the retired list. compact prunes that list of unused
 * records once it grows past a threshold.
 */
#include "installer/qvui/core/qvpointer.h"

#include "installer/qvui/core/qvmempool.h"

namespace {
// Lowest threshold_ after a compaction that deleted records.
constexpr int kMinThreshold = 1000;
}

QvPointerRegistry& QvPointerRegistry::instance() {
    static QvPointerRegistry* const registry = new QvPointerRegistry;
    return *registry;
}

QvPointerRegistry::~QvPointerRegistry() {
    for (auto it = map_.constBegin(); it != map_.constEnd(); ++it) qvDelete(it.value());
    for (int i = 0; i < retired_.size(); ++i) qvDelete(retired_.at(i));
}

QvPointerRecord* QvPointerRegistry::recordFor(void* object) {
    const auto found = map_.constFind(object);
    if (found != map_.constEnd()) return found.value();
    QvPointerRecord* record = nullptr;
    // Reuses a retired record with no uses, newest first, before allocating a new one.
    for (int i = retired_.size() - 1; i >= 0; --i) {
        if (retired_.at(i)->uses == 0) {
            record = retired_.at(i);
            retired_.remove(i);
            break;
        }
    }
    if (!record) record = qvNew<QvPointerRecord>();
    record->object = object;
    map_.insert(object, record);
    return record;
}

void QvPointerRegistry::forget(const void* object) {
    auto it = map_.find(object);
    if (it == map_.end()) return;
    QvPointerRecord* record = it.value();
    // Guards still holding this record now read null.
    record->object = nullptr;
    retired_.append(record);
    map_.erase(it);
    compact();
}

void QvPointerRegistry::compact() {
    if (retired_.size() <= threshold_) return;
    // One pass that keeps the order of the records still in use.
    QvVector<QvPointerRecord*> kept;
    int deleted = 0;
    for (int i = 0; i < retired_.size(); ++i) {
        QvPointerRecord* record = retired_.at(i);
        if (record->uses == 0) {
            qvDelete(record);
            ++deleted;
        } else {
            kept.append(record);
        }
    }
    retired_ = kept;
    // Example: with threshold 1000 and 1001 retired, 200 of them in use, 801 are deleted and the
    // threshold stays at max(200, 1000) = 1000. When nothing is deleted it doubles to 2000, so the
    // next pass waits longer.
    if (deleted > 0)
        threshold_ = retired_.size() > kMinThreshold ? retired_.size() : kMinThreshold;
    else
        threshold_ *= 2;
}

void QvPointerBase::attach(void* object) {
    if (!object) return;
    record_ = QvPointerRegistry::instance().recordFor(object);
    ++record_->uses;
}

void QvPointerBase::release() {
    if (!record_) return;
    QvPointerRecord* record = record_;
    record_ = nullptr;
    // The last guard of a live object: the registry need not track it.
    if (--record->uses == 0 && record->object) QvPointerRegistry::instance().forget(record->object);
}
