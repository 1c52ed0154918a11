// The installer framework's scene: hit tests in a 5,000-item tree 10 levels
// deep through the scene index, against a plain recursive walk over the same
// tree with the same test (goal: within 1.2x); and one full frame of a
// 610 x 460 page with hover fades going on, drawn into a window-sized back
// buffer (goal: at most 4 ms, a quarter of the 16 ms repaint tick).
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>

#include <cstdlib>
#include <vector>

#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicssceneindex.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/platform/qvpainter.h"

namespace {

// A tree of exactly 5,000 items in 10 levels (1, 3, 9, ... 2187, then 1200
// and 520 items), each child a part of its parent.
struct Tree {
    Tree() {
        static const int kLevelSizes[] = {1, 3, 9, 27, 81, 243, 729, 2187, 1200, 520};
        root = new QvGraphicsItem;
        root->setGeometry(0, 0, 1000, 1000);
        std::vector<QvGraphicsItem*> level{root};
        for (int d = 1; d < 10; ++d) {
            std::vector<QvGraphicsItem*> next;
            for (int i = 0; i < kLevelSizes[d]; ++i) {
                QvGraphicsItem* parent = level[static_cast<std::size_t>(i / 3) % level.size()];
                auto* child = new QvGraphicsItem(parent);
                const double w = parent->width() / 3;
                child->setGeometry((i % 3) * w, parent->height() / 8, w, parent->height() * 0.8);
                next.push_back(child);
            }
            level = next;
        }
        scene.addItem(root);
        // Points over the whole tree; the transforms and sort orders get cached.
        for (int i = 0; i < 64; ++i)
            points.emplace_back((i * 157) % 1000 + 0.5, (i * 311) % 1000 + 0.5);
        for (const QvPointF& p : points) walk(p);
    }
    ~Tree() { delete root; }

    // The same test as the index, without its framework around it.
    static void visit(QvGraphicsItem* item, const QvPointF& p, std::vector<QvGraphicsItem*>& out) {
        if (!item->isVisible()) return;
        const QvRectF area = item->sceneBoundingRect();
        bool hit = area.contains(p.x, p.y);
        if (hit) {
            const QvPointF local = item->mapFromScene(p);
            hit = item->boundingRect().contains(local.x, local.y);
        }
        const QvVector<QvGraphicsItem*>& children = item->childItems();
        if (!hit && (children.isEmpty() || (item->flags() & QvGraphicsItem::ClipsChildren))) return;
        for (int i = children.size() - 1; i >= 0; --i) visit(children.at(i), p, out);
        if (hit) out.push_back(item);
    }
    std::size_t walk(const QvPointF& p) {
        std::vector<QvGraphicsItem*> out;
        visit(root, p, out);
        return out.size();
    }

    QvGraphicsScene scene;
    QvGraphicsItem* root;
    std::vector<QvPointF> points;
};

Tree& tree() {
    static Tree* t = new Tree;
    return *t;
}

void BM_HitTestIndex(benchmark::State& state) {
    Tree& t = tree();
    std::size_t i = 0;
    for (auto _ : state) {
        const QvList<QvGraphicsItem*> found = t.scene.index()->itemsAtPoint(
            t.points[i++ % t.points.size()], 0, QvDescendingOrder, QvTransform());
        benchmark::DoNotOptimize(found.size());
    }
}
BENCHMARK(BM_HitTestIndex);

void BM_HitTestPlainWalk(benchmark::State& state) {
    Tree& t = tree();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(t.walk(t.points[i++ % t.points.size()]));
}
BENCHMARK(BM_HitTestPlainWalk);

// The page: a background, a title, a text block, two rows of nine-patch
// buttons with labels, three of them fading (opacity between 0 and 1) and
// one disabled.
class Plate : public QvGraphicsItem {
public:
    Plate(QvGraphicsItem* parent, const char* picture, const char16_t* label)
        : QvGraphicsItem(parent), image_(QvUrl(picture)), label_(label) {}
    void paint(QvPainter* p) override {
        const QvRect r = QvRectF(boundingRect()).toRect();
        p->drawNinePatch(r, image_, QvRect(4, 4, 4, 4));
        const QvSize s = image_.size();
        p->drawImage(QvRect(4, 4, r.right - 4, r.bottom - 4), image_,
                     QvRect(4, 4, s.width - 5, s.height - 5));
        if (!label_.isEmpty()) {
            QvFont font(QvString(u"DejaVu Sans"), 13);
            font.setColor(QvColor(255, 255, 255));
            p->drawText(QvRectF(10, 6, width() - 20, height() - 8), label_, font);
        }
    }

private:
    QvImage image_;
    QvString label_;
};

class Text : public QvGraphicsItem {
public:
    Text(QvGraphicsItem* parent, const char16_t* text) : QvGraphicsItem(parent), text_(text) {}
    void paint(QvPainter* p) override {
        QvFont font(QvString(u"DejaVu Sans"), 12);
        font.setColor(QvColor(57, 57, 57));
        p->drawText(boundingRect(), text_, font);
    }

private:
    QvString text_;
};

class Fill : public QvGraphicsItem {
public:
    explicit Fill(const QvColor& c) : color_(c) {}
    void paint(QvPainter* p) override { p->fillRect(boundingRect(), color_); }

private:
    QvColor color_;
};

void BM_FullFrame(benchmark::State& state) {
    QvGraphicsScene scene;
    QvGraphicsView view(&scene);
    view.setViewportRect(QvRectF(0, 0, 610, 460));
    view.setSceneRect(QvRectF(0, 0, 610, 460));
    auto* page = new Fill(QvColor(246, 248, 250));
    page->setGeometry(0, 0, 610, 460);
    auto* shadow = new Plate(page, "qvgui:shadow.png", u"");
    shadow->setGeometry(0, 0, 610, 460);
    (new Text(page, u"Choose where the client goes, then start the install."))
        ->setGeometry(40, 40, 530, 40);
    (new Text(page,
              u"The folder needs room for the client and its updates; the installer "
              u"checks the free space first and tells you when it is short."))
        ->setGeometry(40, 90, 530, 80);
    std::vector<QvGraphicsItem*> fading;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 5; ++col) {
            auto* b = new Plate(page, "qvgui:btn_4word_normal.png", u"Next");
            b->setGeometry(40 + col * 108, 300 + row * 50, 96, 34);
            if (row == 0 && col < 3) fading.push_back(b);
            if (row == 1 && col == 4) b->setEnabled(false);
        }
    }
    scene.addItem(page);
    QvPaintSurface buffer;
    buffer.resize(QvSize(610, 460));
    int step = 0;
    for (auto _ : state) {
        // The fades move on by one tick each frame.
        for (std::size_t i = 0; i < fading.size(); ++i)
            fading[i]->setOpacity(0.1 + 0.8 * ((step + 5 * static_cast<int>(i)) % 10) / 10.0);
        ++step;
        buffer.begin();
        buffer.clear(QvRect(), true);
        QvPainter painter(&buffer);
        view.drawViewPort(&painter, QvRectF());
        buffer.end();
        benchmark::DoNotOptimize(buffer.image().constBits());
    }
    delete page;
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    qvRegisterFrameworkClasses();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
