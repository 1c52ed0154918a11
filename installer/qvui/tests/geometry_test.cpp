/*
 * Unit tests for the geometry types. They cover intersection, union and containment of integer and
 * floating rectangles, point arithmetic and rounding, and QvTransform's type classification,
 * inversion, scalar operations and mapping. The rectangle tests are table-driven, and each table
 * row is checked both ways where the operation is symmetric. AgainstNumpy builds a Python script
 * from the same matrices, using list() to print them with enough digits, and runs it through
 * qvtest::pythonValues. It then compares 10 reference values per matrix with QvTransform's
 * results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvtransform.h"
#include "installer/qvui/tests/python_ref.h"
#include "installer/qvui/tests/qv_printers.h"

namespace {

// QvRect takes left, top, right, bottom with inclusive edges, so here right is left - 1 and the
// width is 0. This is the null rectangle that the cases expect when rectangles share no pixel.
const QvRect kEmpty(0, 0, -1, -1);

// A rectangle with one edge at 9 and another starting at 10 share no pixel, so they meet in
// kEmpty. Rectangles sharing the corner pixel (9,9) meet in the single-pixel rectangle {9,9,9,9}.
// A rectangle given with swapped corners behaves as its normalised form: {9,9,0,0} unites with
// {2,2,4,4} to give {0,0,9,9}.
TEST(QvRect, IntersectUniteContain) {
    const struct {
        QvRect a, b, meet, join;
    } cases[] = {
        {{0, 0, 9, 9}, {5, 5, 20, 20}, {5, 5, 9, 9}, {0, 0, 20, 20}},
        {{0, 0, 9, 9}, {10, 0, 12, 9}, kEmpty, {0, 0, 12, 9}},
        {{0, 0, 9, 9}, {9, 9, 12, 12}, {9, 9, 9, 9}, {0, 0, 12, 12}},
        {kEmpty, {1, 1, 2, 2}, kEmpty, {1, 1, 2, 2}},
        {{1, 1, 2, 2}, {5, 5, 4, 4}, kEmpty, {1, 1, 2, 2}},          // null: width and height 0
        {{9, 9, 0, 0}, {2, 2, 4, 4}, {2, 2, 4, 4}, {0, 0, 9, 9}},    // negative: swapped
        {{0, 0, 9, 0}, {3, -5, 4, 5}, {3, 0, 4, 0}, {0, -5, 9, 5}},  // one pixel high
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersected(c.b), c.meet);
        EXPECT_EQ(c.b.intersected(c.a), c.meet);
        EXPECT_EQ(c.a.united(c.b), c.join);
    }
    const QvRect r(0, 0, 9, 9);
    // The edge pixel (9,9) is inside, but not when the proper flag is set. In that case only
    // points strictly within the edges count.
    EXPECT_TRUE(r.contains(9, 9));
    EXPECT_FALSE(r.contains(9, 9, true));
    EXPECT_TRUE(r.contains(5, 5, true));
    EXPECT_FALSE(r.contains(10, 5));
    EXPECT_TRUE(r.contains(QvRect(2, 2, 9, 9)));
    EXPECT_FALSE(r.contains(QvRect(2, 2, 9, 9), true));
    EXPECT_FALSE(r.contains(kEmpty));
    EXPECT_FALSE(kEmpty.contains(r));
    EXPECT_TRUE(QvRect(9, 9, 0, 0).contains(3, 3));
}

// QvRectF takes x, y, width, height. Rectangles whose edges touch meet in a zero-width rectangle
// rather than an empty one. A rectangle with negative size is normalised first: {10,10,-5,-5}
// covers 5..10, so with 0..7 it meets in {5,5,2,2}.
TEST(QvRectF, IntersectUniteContainAlign) {
    const struct {
        QvRectF a, b, meet, join;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, {0, 0, 15, 10}},  // touching edges meet
        {{0, 0, 10, 10}, {11, 0, 5, 5}, {}, {0, 0, 16, 10}},
        {{}, {1, 2, 3, 4}, {}, {1, 2, 3, 4}},
        {{10, 10, -5, -5}, {0, 0, 7, 7}, {5, 5, 2, 2}, {0, 0, 10, 10}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersected(c.b), c.meet);
        EXPECT_EQ(c.a.united(c.b), c.join);
    }
    const QvRectF r(60, 80, 50, 30);
    EXPECT_TRUE(r.contains(70, 90));
    // Edges are inclusive for floating rectangles too: 60 + 50 and 80 + 30 both give 110.
    EXPECT_TRUE(r.contains(110, 110));
    EXPECT_FALSE(r.contains(70, 111));
    EXPECT_TRUE(r.contains(QvRectF(60, 80, 50, 30)));
    EXPECT_FALSE(r.contains(QvRectF(60, 80, 51, 30)));
    EXPECT_FALSE(r.contains(QvRectF()));
    // Rounds outward to whole pixels. The span 0.5..2.5 becomes pixels 0..2, and x = -0.5..0.5
    // becomes -1..0, expressed as an inclusive right edge.
    EXPECT_EQ(QvRectF(0.5, 0.5, 2, 2).toAlignedRect(), QvRect(0, 0, 2, 2));
    EXPECT_EQ(QvRectF(-0.5, 1, 1, 1).toAlignedRect(), QvRect(-1, 1, 0, 1));
}

TEST(QvPoint, Arithmetic) {
    QvPoint p(3, 4);
    p += QvPoint(1, 1);
    p -= QvPoint(2, 0);
    EXPECT_EQ(p, QvPoint(2, 5));
    // (2,5) scaled by 0.5 is (1, 2.5), which gives (1,3). The -2.5 below gives -2, so halves go
    // toward positive rather than away from zero.
    p *= 0.5;  // halves round up
    EXPECT_EQ(p, QvPoint(1, 3));
    QvPoint n(-5, 5);
    n *= 0.5;
    EXPECT_EQ(n, QvPoint(-2, 3));
    QvPointF f(1.5, 2);
    f += QvPointF(0.5, 1);
    f *= 2;
    EXPECT_EQ(f, QvPointF(4, 6));
}

TEST(QvTransform, TypesAndOperations) {
    QvTransform t;
    EXPECT_EQ(t.type(), QvTransform::TxNone);
    t.scale(2, 3);
    EXPECT_EQ(t.type(), QvTransform::TxScale);
    // The translation is applied in scaled coordinates: (1,1) scaled by (2,3) gives dx 2 and dy 3.
    t.translate(1, 1);  // moves by the scaled amount
    EXPECT_EQ(t.dx(), 2);
    EXPECT_EQ(t.dy(), 3);
    // The type follows the matrix contents, not the call that made it, so a zero translation is
    // still TxNone.
    EXPECT_EQ(QvTransform::fromTranslate(0, 0).type(), QvTransform::TxNone);
    EXPECT_EQ(QvTransform::fromTranslate(1, 0).type(), QvTransform::TxTranslate);

    bool ok = true;
    QvTransform flat;
    // A zero scale makes the matrix singular. inverted() then returns the identity and sets ok to
    // false.
    flat.scale(0, 1);
    EXPECT_EQ(flat.inverted(&ok), QvTransform());
    EXPECT_FALSE(ok);

    // Because cos(pi/2) is not exactly 0, the round trip is checked within a tolerance rather than
    // for equality.
    const double c = std::cos(M_PI / 2), s = std::sin(M_PI / 2);
    const QvTransform rot(c, s, -s, c, 0, 0);
    EXPECT_EQ(rot.type(), QvTransform::TxRotate);
    const QvTransform back = rot.inverted(&ok);
    EXPECT_TRUE(ok);
    const QvPointF p = back.map(rot.map(QvPointF(3, 4)));
    EXPECT_NEAR(p.x, 3, 1e-12);
    EXPECT_NEAR(p.y, 4, 1e-12);
    EXPECT_EQ(QvTransform(1, 0.5, 0, 1, 0, 0).type(), QvTransform::TxShear);
    // The nine-argument form is m11 m12 m13 m21 m22 m23 m31 m32 m33. A nonzero m13 is enough to
    // classify the matrix as TxProject.
    EXPECT_EQ(QvTransform(1, 0, 0.001, 0, 1, 0, 0, 0, 1).type(), QvTransform::TxProject);

    // Times a scalar, divided by one; division by zero changes nothing.
    QvTransform k = QvTransform::fromTranslate(2, 4);
    k *= 2;
    EXPECT_EQ(k.type(), QvTransform::TxScale);
    k /= 2;
    EXPECT_EQ(k, QvTransform::fromTranslate(2, 4));
    k /= 0;
    EXPECT_EQ(k, QvTransform::fromTranslate(2, 4));
    // A scale with a negative factor maps a rectangle the right way round.
    QvTransform mirror;
    mirror.scale(-1, 2);
    // x 1..3 becomes -1..-3 and is reported as x -3 with width 2. y 1..4 becomes 2..8, giving
    // height 6.
    EXPECT_EQ(mirror.mapRect(QvRectF(1, 1, 2, 3)), QvRectF(-3, 2, 2, 6));
    EXPECT_EQ(QvTransform().map(QvPoint(2, 3)), QvPoint(2, 3));
    // (2.5, 2.5) rounds to (3,3), the same halves-up rule as QvPoint.
    EXPECT_EQ(QvTransform::fromTranslate(0.5, -0.5).map(QvPoint(2, 3)), QvPoint(3, 3));
}

// Prints the values as a Python list literal. A precision of 17 digits lets each double be read
// back as the same value.
std::string list(const std::vector<double>& v) {
    std::ostringstream out;
    out.precision(17);
    out << "[";
    for (std::size_t i = 0; i < v.size(); ++i) out << (i ? "," : "") << v[i];
    out << "]";
    return out.str();
}

// Maps, products, inverses and rectangles against numpy's 3 x 3 matrices
// (row vectors: p' = p M).
TEST(QvTransform, AgainstNumpy) {
    const std::vector<std::vector<double>> ms = {
        {1, 0, 0, 1, 5, -3, 0, 0, 1},             // translate
        {2, 0, 0, 0.5, 1, 2, 0, 0, 1},            // scale
        {0.6, 0.8, -0.8, 0.6, 3, 4, 0, 0, 1},     // rotate
        {1, 0.3, 0.7, 1.2, -2, 1, 0, 0, 1},       // shear
        {1, 0.1, 0.2, 1, 3, 2, 0.001, 0.002, 1},  // project (m11 m12 m21 m22 dx dy m13 m23 m33)
    };
    const std::vector<double> point = {7, -2};
    const std::vector<double> rect = {1, 2, 30, 40};
    std::string ms_py = "[";
    for (const auto& m : ms) ms_py += list(m) + ",";
    ms_py += "]";
    // For each matrix the script outputs 10 values in this order. First come the mapped point and
    // the inverse-mapped point. Next comes the point mapped by the product with the next matrix in
    // the list, wrapping around. Last is the bounding box of the four mapped corners of
    // (1,2,30,40), which span x 1..31 and y 2..42.
    const std::vector<double> ref = qvtest::pythonValues(
        "import numpy as np\n"
        "ms=" +
        ms_py +
        "\n"
        "def M(e):\n"
        " a,b,c,d,x,y,p,q,r=e\n"
        " return np.array([[a,b,p],[c,d,q],[x,y,r]],dtype=float)\n"
        "def mp(m,x,y):\n"
        " v=np.array([x,y,1.0])@m\n"
        " return v[:2]/v[2]\n"
        "out=[]\n"
        "for i,e in enumerate(ms):\n"
        " m=M(e)\n"
        " out+=list(mp(m,7,-2))\n"
        " out+=list(mp(np.linalg.inv(m),7,-2))\n"
        " n=M(ms[(i+1)%len(ms)])\n"
        " out+=list(mp(m@n,7,-2))\n"
        " cs=[mp(m,x,y) for x in (1,31) for y in (2,42)]\n"
        " xs=[c[0] for c in cs]; ys=[c[1] for c in cs]\n"
        " out+=[min(xs),min(ys),max(xs)-min(xs),max(ys)-min(ys)]\n"
        "print(\" \".join(repr(float(v)) for v in out))");
    // Checks the script's output count before any of it is indexed through r.
    ASSERT_EQ(ref.size(), ms.size() * 10);
    const auto make = [](const std::vector<double>& e) {
        // Reorders the table's layout (m11 m12 m21 m22 dx dy m13 m23 m33) into the constructor's
        // row order m11 m12 m13, m21 m22 m23, dx dy m33.
        return QvTransform(e[0], e[1], e[6], e[2], e[3], e[7], e[4], e[5], e[8]);
    };
    for (std::size_t i = 0; i < ms.size(); ++i) {
        SCOPED_TRACE(i);
        const double* r = &ref[i * 10];
        const QvTransform m = make(ms[i]);
        const QvPointF mapped = m.map(QvPointF(point[0], point[1]));
        EXPECT_NEAR(mapped.x, r[0], 1e-9);
        EXPECT_NEAR(mapped.y, r[1], 1e-9);
        bool ok = false;
        const QvPointF inverse = m.inverted(&ok).map(QvPointF(point[0], point[1]));
        EXPECT_TRUE(ok);
        EXPECT_NEAR(inverse.x, r[2], 1e-9);
        EXPECT_NEAR(inverse.y, r[3], 1e-9);
        // numpy's m@n with row vectors applies m first and then n. m * next is compared against
        // it.
        const QvPointF product = (m * make(ms[(i + 1) % ms.size()])).map(QvPointF(7, -2));
        EXPECT_NEAR(product.x, r[4], 1e-9);
        EXPECT_NEAR(product.y, r[5], 1e-9);
        const QvRectF box = m.mapRect(QvRectF(rect[0], rect[1], rect[2], rect[3]));
        EXPECT_NEAR(box.x, r[6], 1e-9);
        EXPECT_NEAR(box.y, r[7], 1e-9);
        EXPECT_NEAR(box.width, r[8], 1e-9);
        EXPECT_NEAR(box.height, r[9], 1e-9);
    }
}

}  // namespace
