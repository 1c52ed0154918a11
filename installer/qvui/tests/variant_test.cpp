/*
 * Checks the value types beneath the variant: rounding and fuzzy comparison of the geometry types,
 * the tag each variant constructor sets, the strict getters and the converting getters, and how
 * assignment handles the pooled copy that geometry and string tags hold. The tests share no state.
 * The helper ownedCopy reads the variant's leading bytes so the pool test can compare block
 * addresses across assignments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvmempool.h"
#include "installer/qvui/core/qvvariant.h"

namespace {

// Ties go toward positive infinity, so 2.5 gives 3 but -2.5 gives -2. Values outside int range and
// NaN are expected to come back as INT_MIN.
TEST(QvGeometry, RoundHalvesUpward) {
    const struct {
        double x;
        int out;
    } cases[] = {{0.5, 1},    {-0.5, 0},  {-1.5, -1}, {2.5, 3},   {-2.5, -2},      {0.49, 0},
                 {-0.51, -1}, {-2.0, -2}, {7.0, 7},   {-2.3, -2}, {1e20, INT_MIN}, {NAN, INT_MIN}};
    for (const auto& c : cases) EXPECT_EQ(qvRound(c.x), c.out) << c.x;
}

TEST(QvGeometry, RectangleForms) {
    // QvRect keeps inclusive right and bottom edges. Left is round(10.4) = 10 and top is
    // round(20.6) = 21. Right is round(10.4 + 99.5) - 1 = 110 - 1 = 109, and bottom is round(21.0)
    // - 1 = 20.
    EXPECT_EQ(QvRectF(10.4, 20.6, 99.5, 0.4).toRect(), QvRect(10, 21, 109, 20));
    // In the default rectangle, right and bottom sit one less than left and top, which makes width
    // and height zero.
    EXPECT_EQ(QvRect(), QvRect(0, 0, -1, -1));
    const QvRect screen(0, 0, 639, 479);
    // The edges are inclusive, so the width is 639 - 0 + 1 = 640.
    EXPECT_EQ(screen.width(), 640);
    EXPECT_EQ(QvRectF(screen), QvRectF(0, 0, 640, 480));
    // Converting to the floating form and back gives the same integer rectangle.
    EXPECT_EQ(QvRectF(screen).toRect(), screen);

    // Coordinates compare with an absolute tolerance that admits 1e-13 but not 1e-11, and
    // hasEmptySize uses the same band.
    EXPECT_TRUE(QvRectF(1, 2, 3, 4) == QvRectF(1 + 1e-13, 2, 3, 4 - 1e-13));
    EXPECT_FALSE(QvRectF(1, 2, 3, 4) == QvRectF(1 + 1e-11, 2, 3, 4));
    EXPECT_TRUE(QvPointF(0.1 + 0.2, 0) == QvPointF(0.3, 0));
    EXPECT_TRUE(QvRectF(5, 5, 1e-13, -1e-13).hasEmptySize());
    EXPECT_FALSE(QvRectF(5, 5, 0, 1e-11).hasEmptySize());
    // The relative form scales the tolerance by magnitude. An offset of 1e-7 on 1e6 is 1e-13
    // relative and passes, while 1e-14 on 1e-3 is 1e-11 relative and fails. Zero equals nothing
    // nonzero, not even 1e-300.
    EXPECT_TRUE(qvFuzzyEqualRelative(1e6, 1e6 + 1e-7));
    EXPECT_FALSE(qvFuzzyEqualRelative(1e-3, 1e-3 + 1e-14));
    EXPECT_FALSE(qvFuzzyEqualRelative(0, 1e-300));
}

// The owned copy of a geometry tag lives in the payload's first 8 bytes.
void* ownedCopy(const QvVariant& v) {
    // The size check pins the layout that the raw read depends on. memcpy copies the leading
    // pointer without treating the variant itself as a pointer.
    static_assert(sizeof(QvVariant) == 16);
    void* p;
    std::memcpy(&p, &v, sizeof p);
    return p;
}

TEST(QvVariant, TagsAndStrictGetters) {
    int anchor = 0;
    // The pointer serves only as an identity to compare with what toObject returns, and the test
    // never dereferences it.
    auto* object = reinterpret_cast<QvRttiObject*>(&anchor);
    const QvQuad quad{{1, -2, 3, -4}};
    const struct {
        QvVariant v;
        QvVariant::Type type;
    } tags[] = {
        {QvVariant(), QvVariant::Null},
        {QvVariant('x'), QvVariant::Char},
        {QvVariant(static_cast<unsigned char>(200)), QvVariant::UChar},
        {QvVariant(true), QvVariant::Bool},
        {QvVariant(-7), QvVariant::Int},
        {QvVariant(7u), QvVariant::UInt},
        {QvVariant(2.5), QvVariant::Double},
        {QvVariant(2.5f), QvVariant::Float},
        {QvVariant(-(1LL << 40)), QvVariant::Int64},
        {QvVariant(1ULL << 40), QvVariant::UInt64},
        {QvVariant(object), QvVariant::Object},
        {QvVariant(QvRectF(1, 2, 3, 4)), QvVariant::RectF},
        {QvVariant(QvRect(1, 2, 3, 4)), QvVariant::Rect},
        {QvVariant(QvPointF(1.5, 2.5)), QvVariant::PointF},
        {QvVariant(QvPoint(1, 2)), QvVariant::Point},
        {QvVariant(QvSizeF(3.5, 4.5)), QvVariant::SizeF},
        {QvVariant(QvSize(3, 4)), QvVariant::Size},
        {QvVariant(QvString(u"text")), QvVariant::String},
        {QvVariant(quad), QvVariant::Quad},
    };
    // The table is in enum order, so index i must equal the tag value. Each entry is copied first,
    // so the tag checked is the one the copy produced.
    for (std::size_t i = 0; i < std::size(tags); ++i) {
        const QvVariant copy = tags[i].v;  // assignment into a fresh variant
        EXPECT_EQ(copy.type(), tags[i].type);
        EXPECT_EQ(copy.type(), static_cast<QvVariant::Type>(i));
        EXPECT_EQ(copy.isNull(), i == 0);
    }
    bool ok = false;
    EXPECT_EQ(tags[1].v.toChar(&ok), 'x');
    EXPECT_TRUE(ok);
    EXPECT_EQ(tags[2].v.toUChar(), 200);
    EXPECT_TRUE(tags[3].v.toBool());
    EXPECT_EQ(tags[4].v.toInt(&ok), -7);
    EXPECT_EQ(tags[5].v.toUInt(), 7u);
    EXPECT_EQ(tags[6].v.toDouble(), 2.5);
    EXPECT_EQ(tags[7].v.toFloat(), 2.5f);
    EXPECT_EQ(tags[8].v.toInt64(), -(1LL << 40));
    EXPECT_EQ(tags[9].v.toUInt64(), 1ULL << 40);
    EXPECT_EQ(tags[10].v.toObject(), object);
    EXPECT_EQ(tags[11].v.toRectF(), QvRectF(1, 2, 3, 4));
    EXPECT_EQ(tags[12].v.toRect(&ok), QvRect(1, 2, 3, 4));
    EXPECT_EQ(tags[14].v.toPoint(&ok), QvPoint(1, 2));
    EXPECT_EQ(tags[16].v.toSize(&ok), QvSize(3, 4));
    EXPECT_TRUE(tags[17].v.toString() == u"text");
    EXPECT_EQ(tags[18].v.toQuad(), quad);

    // A null variant answers zero and false from every strict getter.
    const QvVariant null;
    ok = true;
    EXPECT_EQ(null.toInt(&ok), 0);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(null.toDouble(&ok), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(null.toBool());
    EXPECT_EQ(null.toObject(), nullptr);
    EXPECT_EQ(null.toRect(&ok), QvRect(0, 0, -1, -1));
    EXPECT_FALSE(ok);
    EXPECT_EQ(null.toRectF(), QvRectF());
    EXPECT_TRUE(null.toString().isNull());
    EXPECT_EQ(null.toQuad(), QvQuad());
    // A tag that is not asked for.
    EXPECT_EQ(tags[6].v.toFloat(&ok), 0.0f);
    EXPECT_FALSE(ok);
}

TEST(QvVariant, ConvertingGetters) {
    // toReal and toInt convert from every numeric tag, while non-numeric and null tags give 0.
    // Integers wider than 32 bits keep their low 32 bits: 4000000000 becomes 4000000000 -
    // 4294967296 = -294967296, and 2^32 + 1 becomes 1. Doubles truncate toward zero, so 3.9 gives
    // 3 and -3.9 gives -3.
    const struct {
        QvVariant v;
        double real;
        int integer;
    } cases[] = {
        {QvVariant(static_cast<char>(-3)), -3, -3},
        {QvVariant(static_cast<unsigned char>(250)), 250, 250},
        {QvVariant(true), 1, 1},
        {QvVariant(-9), -9, -9},
        {QvVariant(4000000000u), 4000000000.0, -294967296},
        {QvVariant(3.9), 3.9, 3},
        {QvVariant(-3.9), -3.9, -3},
        {QvVariant(1.5f), 1.5, 1},
        {QvVariant((1LL << 32) + 1), 4294967297.0, 1},
        {QvVariant(0xFFFFFFFF00000002ULL), 18446744069414584322.0, 2},
        {QvVariant(QvPoint(1, 2)), 0, 0},
        {QvVariant(), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.v.toReal(), c.real) << c.v.type();
        EXPECT_EQ(c.v.toInt(), c.integer) << c.v.type();
    }
    // A double outside int range converts to INT_MIN, just as qvRound does.
    EXPECT_EQ(QvVariant(1e30).toInt(), INT_MIN);

    // Without an ok pointer, the geometry getters convert between the int and floating forms and
    // round halves upward, so (1.5, -2.5) gives (2, -2).
    EXPECT_EQ(QvVariant(QvPointF(1.5, -2.5)).toPoint(), QvPoint(2, -2));
    EXPECT_EQ(QvVariant(QvPoint(3, 4)).toPointF(), QvPointF(3, 4));
    EXPECT_EQ(QvVariant(QvSizeF(9.5, 0.4)).toSize(), QvSize(10, 0));
    EXPECT_EQ(QvVariant(QvSize(5, 6)).toSizeF(), QvSizeF(5, 6));
    EXPECT_EQ(QvVariant(QvRectF(10.4, 20.6, 99.5, 0.4)).toRect(), QvRect(10, 21, 109, 20));
    // An Int has no rectangle to convert to, so the default QvRect comes back.
    EXPECT_EQ(QvVariant(2).toRect(), QvRect());
    bool ok = true;
    // Given an ok pointer, toPoint stays strict and refuses the PointF tag that it converted
    // above.
    EXPECT_EQ(QvVariant(QvPointF(1, 1)).toPoint(&ok), QvPoint());
    EXPECT_FALSE(ok);
}

TEST(QvVariant, AssignmentOwnsAndReusesCopies) {
    QvVariant v(QvRectF(1, 2, 3, 4));
    // The RectF value lives in a block from the memory pool, reached through the variant's leading
    // pointer.
    void* copy = ownedCopy(v);
    EXPECT_TRUE(qvpool::isPoolBlock(copy));
    v = QvVariant(QvRectF(5, 6, 7, 8));  // same tag: the copy is reused
    EXPECT_EQ(ownedCopy(v), copy);
    EXPECT_EQ(v.toRectF(), QvRectF(5, 6, 7, 8));
    v = QvVariant(3);  // another tag: the copy goes back to the pool
    EXPECT_EQ(v.toInt(nullptr), 3);
    // The next allocation of the same size hands out the freed block again, which shows that the
    // assignment above returned it to the pool.
    void* next = mp_alloc(sizeof(QvRectF));
    EXPECT_EQ(next, copy);
    mp_free(next);

    // Strings share their body through the owned handle.
    const QvString text(u"shared");
    QvVariant s(text);
    QvVariant t;
    t = s;
    // Equal utf16 pointers mean the copy shares the string body instead of duplicating it.
    EXPECT_EQ(t.toString().utf16(), text.utf16());
    t = QvVariant(QvString(u"other"));
    EXPECT_TRUE(t.toString() == u"other");
    // Reassigning t replaces only its own handle and leaves the text in s intact.
    EXPECT_TRUE(s.toString() == u"shared");

    // Self-assignment must keep the string alive rather than release it before copying.
    t = t;
    EXPECT_TRUE(t.toString() == u"other");
    // clear returns the variant to the Null tag, and a later assignment moves it off Null again.
    t.clear();
    EXPECT_TRUE(t.isNull());
    EXPECT_EQ(t.type(), QvVariant::Null);
    t = QvVariant(2.0);
    EXPECT_FALSE(t.isNull());
}

}  // namespace
