#include "installer/qvui/core/qvobject.h"

#include <unordered_map>
#include <vector>

namespace {

// Object address -> the guard slots that point at it; freed places are null
// and are reused.
using GuardMap = std::unordered_map<const QvObject*, std::vector<QvObject**>>;

GuardMap& guards() {
    static GuardMap* const map = new GuardMap;
    return *map;
}

}  // namespace

QvObject::QvObject(QvObject* parent) {
    guards();  // the registry exists before any object
    setParent(parent);
}

QvObject::~QvObject() {
    GuardMap& map = guards();
    if (auto it = map.find(this); it != map.end()) {
        for (QvObject** slot : it->second)
            if (slot) *slot = nullptr;
        map.erase(it);
    }
    // A child's own destruction may delete a sibling, which then leaves this
    // list itself: always take the current first one.
    while (!children_.isEmpty()) {
        QvObject* child = children_.takeFirst();
        if (!child) continue;
        child->parent_ = nullptr;
        delete child;
    }
    setParent(nullptr);
}

void QvObject::setParent(QvObject* parent) {
    if (parent == this || parent == parent_) return;
    if (parent_) {
        for (auto it = parent_->children_.begin(); it != parent_->children_.end(); ++it) {
            if (*it == this) {
                parent_->children_.erase(it);
                break;
            }
        }
    }
    parent_ = parent;
    if (parent_) parent_->children_.append(this);
}

void qvAddGuard(QvObject** slot) {
    if (!slot || !*slot) return;
    std::vector<QvObject**>& list = guards()[*slot];
    for (QvObject**& place : list) {
        if (!place) {
            place = slot;
            return;
        }
    }
    list.push_back(slot);
}

void qvRemoveGuard(QvObject** slot) {
    if (!slot || !*slot) return;
    GuardMap& map = guards();
    auto it = map.find(*slot);
    if (it == map.end()) return;
    for (QvObject**& place : it->second) {
        if (place == slot) {
            place = nullptr;
            break;
        }
    }
}

int qvGuardCount(const QvObject* object) {
    const GuardMap& map = guards();
    auto it = map.find(object);
    if (it == map.end()) return 0;
    int n = 0;
    for (QvObject** slot : it->second) n += slot != nullptr;
    return n;
}
