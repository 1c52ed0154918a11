#pragma once
// A headless stand-in for the scene: items added to a RecordingScene run
// their scene side (add, remove, top-level list) as the scene does, and
// every repaint request, item-changed hook, focus and event delivery is
// recorded. RecordingItem records its own change hooks; RecordingListener
// records what a change listener hears.
#include <cstdint>
#include <vector>

#include "installer/qvui/core/qvvariant.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicsview.h"

namespace qvtest {

struct HookCall {
    int change;
    QvVariant newValue;
    QvVariant oldValue;
};

struct ListenerCall {
    std::uint32_t change;
    QvGraphicsItem* item;
    QvVariant newValue;
    QvVariant oldValue;
};

class RecordingListener : public QvItemChangeListener {
public:
    explicit RecordingListener(std::uint32_t mask = 0xFFFFFFFF) : QvItemChangeListener(mask) {}
    void itemChanged(std::uint32_t change, QvGraphicsItem* item, const QvVariant& newValue,
                     const QvVariant& oldValue) override {
        calls.push_back({change, item, newValue, oldValue});
    }
    // Listener bits heard, in order.
    std::vector<std::uint32_t> changes() const;
    int count(std::uint32_t change) const;

    std::vector<ListenerCall> calls;
};

class RecordingItem : public QvGraphicsItem {
public:
    explicit RecordingItem(QvGraphicsItem* parent = nullptr, QvGraphicsScene* scene = nullptr)
        : QvGraphicsItem(parent, scene) {}
    QvVariant itemChange(int change, const QvVariant& value) override {
        before.push_back({change, value, QvVariant()});
        return QvGraphicsItem::itemChange(change, value);
    }
    void itemHasChanged(int change, const QvVariant& newValue, const QvVariant& oldValue) override {
        after.push_back({change, newValue, oldValue});
        QvGraphicsItem::itemHasChanged(change, newValue, oldValue);
    }
    std::vector<int> afterChanges() const;
    void clearRecords() {
        before.clear();
        after.clear();
    }

    std::vector<HookCall> before;  // itemChange
    std::vector<HookCall> after;   // itemHasChanged
};

class RecordingScene : public QvGraphicsScene {
public:
    struct SceneChange {
        QvGraphicsItem* item;
        int change;
    };

    RecordingScene() = default;
    ~RecordingScene() override;

    void addItem(QvGraphicsItem* item) override;
    void removeItem(QvGraphicsItem* item) override;
    void addTopLevelItem(QvGraphicsItem* item) override;
    void removeTopLevelItem(QvGraphicsItem* item) override;
    void update(const QvRectF& sceneRect) override { updates.push_back(sceneRect); }
    void queueItemUpdate(QvGraphicsItem* item, const QvRectF&) override { queued.push_back(item); }
    void itemChanged(QvGraphicsItem* item, int change, const QvVariant&,
                     const QvVariant&) override {
        changes.push_back({item, change});
    }
    QvGraphicsItem* focusItem() const override { return focus; }
    void setFocusItem(QvGraphicsItem* item, int reason) override {
        focus = item;
        focusReason = reason;
    }
    bool hasFocus() const override { return keyboardFocus; }
    bool sendEventTo(QvGraphicsItem* item, QvSceneEvent* event) override;
    QvGraphicsItem* mouseGrabberItem() const override { return grabber; }
    QvGraphicsItem* currentMouseItem() const override { return mouseItem; }
    QvList<QvGraphicsItem*> itemsAt(const QvPoint& scenePos) override;
    void* userData(int slot) const override { return user[slot]; }

    // What the scene does once it has repainted: the queued items' repaint
    // bits cleared and the records emptied.
    void repainted();
    int queuedCount(const QvGraphicsItem* item) const;

    std::vector<QvGraphicsItem*> topLevel;
    std::vector<QvGraphicsItem*> queued;
    std::vector<QvRectF> updates;
    std::vector<SceneChange> changes;
    std::vector<QvGraphicsItem*> added;
    std::vector<QvGraphicsItem*> removed;
    std::vector<QvGraphicsItem*> sentTo;
    std::vector<QvGraphicsItem*> under;  // what itemsAt answers, topmost first
    std::vector<QvPoint> itemsAtQueries;
    QvGraphicsItem* focus = nullptr;
    int focusReason = -1;
    bool keyboardFocus = true;
    QvGraphicsItem* grabber = nullptr;
    QvGraphicsItem* mouseItem = nullptr;
    void* user[15] = {};
};

// A view whose client area starts at `origin` in the scene.
class RecordingView : public QvGraphicsView {
public:
    explicit RecordingView(QvGraphicsScene* scene) : scene_(scene) {}
    QvGraphicsScene* scene() const override { return scene_; }
    QvPoint mapToScene(const QvPoint& p) const override { return p + origin; }
    QvPoint origin;

private:
    QvGraphicsScene* scene_;
};

}  // namespace qvtest
