/*
 * Implements the recording helpers: the listener and item turn their call records into lists of
 * change codes, and RecordingScene does its own membership bookkeeping. addItem and removeItem
 * walk an item's children recursively and keep topLevel in step with parentItem. removeItem also
 * drops the item from every per-scene record: queued repaints, focus, grabber, mouse item and
 * under. repainted() empties the records so a test can check one operation at a time.
 */
#include "installer/qvui/tests/item_harness.h"

#include <algorithm>

#include "installer/qvui/gui/qvevent.h"

namespace qvtest {

// Keeps call order and duplicates, so a test can compare whole sequences.
std::vector<std::uint32_t> RecordingListener::changes() const {
    std::vector<std::uint32_t> out;
    for (const auto& c : calls) out.push_back(c.change);
    return out;
}

int RecordingListener::count(std::uint32_t change) const {
    return static_cast<int>(std::count_if(
        calls.begin(), calls.end(), [&](const ListenerCall& c) { return c.change == change; }));
}

std::vector<int> RecordingItem::afterChanges() const {
    std::vector<int> out;
    for (const auto& c : after) out.push_back(c.change);
    return out;
}

// Each removeItem of a top-level item ends in removeTopLevelItem, which shrinks topLevel so the
// loop finishes.
RecordingScene::~RecordingScene() {
    // Items still here leave, as they would leave a scene that goes.
    while (!topLevel.empty()) removeItem(topLevel.back());
}

// An item is taken from its old scene before it joins; its children are added through a copy of
// childItems() taken after setScene, so each child finds its parent already here and keeps it.
void RecordingScene::addItem(QvGraphicsItem* item) {
    if (!item || item->scene() == this) return;
    added.push_back(item);
    if (item->scene()) item->scene()->removeItem(item);
    if (!item->parentItem())
        topLevel.push_back(item);
    else if (item->parentItem()->scene() != this)
        item->setParentItem(nullptr);
    item->setScene(this);
    const QvVector<QvGraphicsItem*> children = item->childItems();
    for (QvGraphicsItem* child : children) addItem(child);
}

// The scene is cleared before the children are walked, so each removed child sees a parent outside
// this scene and keeps it; only the item first removed is cut from a parent still here.
void RecordingScene::removeItem(QvGraphicsItem* item) {
    if (!item || item->scene() != this) return;
    removed.push_back(item);
    queued.erase(std::remove(queued.begin(), queued.end(), item), queued.end());
    item->clearRepaintPending();
    if (focus == item) focus = nullptr;
    if (grabber == item) grabber = nullptr;
    if (mouseItem == item) mouseItem = nullptr;
    under.erase(std::remove(under.begin(), under.end(), item), under.end());
    item->setScene(nullptr);
    // An item in destruction does not walk its children here.
    if (!(item->state() & QvGraphicsItem::BeingDestroyed)) {
        const QvVector<QvGraphicsItem*> children = item->childItems();
        for (QvGraphicsItem* child : children)
            if (child->scene() == this) removeItem(child);
    }
    if (!item->parentItem())
        removeTopLevelItem(item);
    else if (item->parentItem()->scene() == this)
        item->setParentItem(nullptr);
}

void RecordingScene::addTopLevelItem(QvGraphicsItem* item) {
    // Adding twice leaves a single entry.
    if (std::find(topLevel.begin(), topLevel.end(), item) == topLevel.end())
        topLevel.push_back(item);
}

void RecordingScene::removeTopLevelItem(QvGraphicsItem* item) {
    topLevel.erase(std::remove(topLevel.begin(), topLevel.end(), item), topLevel.end());
}

// Delivers nothing: it records the target and returns the accepted flag the event already carries.
bool RecordingScene::sendEventTo(QvGraphicsItem* item, QvSceneEvent* event) {
    sentTo.push_back(item);
    event->setTarget(item);
    return event->isAccepted();
}

// Ignores the point and answers from under, topmost first.
QvList<QvGraphicsItem*> RecordingScene::itemsAt(const QvPoint& scenePos) {
    itemsAtQueries.push_back(scenePos);
    QvList<QvGraphicsItem*> out;
    for (QvGraphicsItem* item : under) out.append(item);
    return out;
}

void RecordingScene::repainted() {
    for (QvGraphicsItem* item : queued) item->clearRepaintPending();
    queued.clear();
    updates.clear();
    changes.clear();
}

// An item queued twice counts 2.
int RecordingScene::queuedCount(const QvGraphicsItem* item) const {
    return static_cast<int>(std::count(queued.begin(), queued.end(), item));
}

}  // namespace qvtest
