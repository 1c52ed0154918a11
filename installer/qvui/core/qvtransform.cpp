/*
 * Each operation switches on type() to pick the cheapest formula. Mutators only record a dirty
 * type in bits_. type() then checks the elements from that level down, caches the result and
 * clears the dirty part. Composition relies on the Type values growing with generality. Matrices
 * act on row vectors: this transform maps a point first, then the right-hand operand does.
 */
#include "installer/qvui/core/qvtransform.h"

#include <algorithm>
#include <cmath>

namespace {

bool fuzzyZero(double v) {
    return std::fabs(v) <= kQvFuzz;
}

}  // namespace

QvTransform::QvTransform(double m11, double m12, double m21, double m22, double dx, double dy)
    : m11_(m11), m12_(m12), m21_(m21), m22_(m22), dx_(dx), dy_(dy) {
    // Stored none with dirty shear makes the first type() check the off-diagonals, then scale,
    // then offset, so identity values settle as none.
    setBits(TxNone, TxShear);
}

QvTransform::QvTransform(double m11, double m12, double m13, double m21, double m22, double m23,
                         double dx, double dy, double m33)
    : m11_(m11),
      m12_(m12),
      m21_(m21),
      m22_(m22),
      dx_(dx),
      dy_(dy),
      m13_(m13),
      m23_(m23),
      m33_(m33) {
    // Dirty project makes type() start at m13, m23 and m33. With m13 = m23 = 0 and m33 = 1 it
    // falls through to the affine checks.
    setBits(TxNone, TxProject);
}

QvTransform QvTransform::fromTranslate(double dx, double dy) {
    QvTransform t;
    t.dx_ = dx;
    t.dy_ = dy;
    // The type is set directly with nothing dirty, since only the offset differs from the
    // identity. An exact 0 for both gives none.
    t.setBits(dx != 0 || dy != 0 ? TxTranslate : TxNone, TxNone);
    return t;
}

void QvTransform::reset() {
    *this = QvTransform();
}

void QvTransform::setTranslation(double dx, double dy) {
    if (dx == dx_ && dy == dy_) return;
    dx_ = dx;
    dy_ = dy;
    // Any pending dirty type already ends type()'s checks with the offset, and a stored type above
    // translate still wins. So only a clean transform needs translate marked.
    if (dirtyType() == TxNone) setBits(storedType(), TxTranslate);
}

QvTransform& QvTransform::translate(double dx, double dy) {
    if (dx == 0 && dy == 0) return *this;
    // The shift acts before the matrix, so the offset moves by (dx, dy) mapped through the linear
    // part. With m11 = 2 and m22 = 3, translate(1, 1) adds (2, 3).
    switch (type()) {
        case TxNone:
            dx_ = dx;
            dy_ = dy;
            break;
        case TxTranslate:
            dx_ += dx;
            dy_ += dy;
            break;
        case TxScale:
            dx_ += m11_ * dx;
            dy_ += m22_ * dy;
            break;
        case TxProject:
            // The w term moves too: m33 gains m13*dx + m23*dy, then the affine offset update runs.
            m33_ += m13_ * dx + m23_ * dy;
            [[fallthrough]];
        default:  // rotate, shear
            dx_ += m11_ * dx + m21_ * dy;
            dy_ += m12_ * dx + m22_ * dy;
            break;
    }
    if (dirtyType() == TxNone) setBits(storedType(), TxTranslate);
    return *this;
}

QvTransform& QvTransform::scale(double sx, double sy) {
    if (sx == 1 && sy == 1) return *this;
    // The first row (m11, m12, m13) is multiplied by sx and the second row by sy. For none and
    // translate, m11 and m22 are within the tolerance of 1, so they are written outright.
    switch (type()) {
        case TxNone:
        case TxTranslate:
            m11_ = sx;
            m22_ = sy;
            break;
        case TxProject:
            m13_ *= sx;
            m23_ *= sy;
            [[fallthrough]];
        case TxRotate:
        case TxShear:
            m12_ *= sx;
            m21_ *= sy;
            [[fallthrough]];
        default:  // scale
            m11_ *= sx;
            m22_ *= sy;
            break;
    }
    // This only raises the dirty type to scale. A stored rotate, shear or project keeps winning in
    // type(), while a lower stored type is rechecked from scale down.
    markDirty(TxScale);
    return *this;
}

QvTransform& QvTransform::operator*=(double f) {
    if (f == 1) return *this;
    for (double* m : {&m11_, &m12_, &m13_, &m21_, &m22_, &m23_, &dx_, &dy_, &m33_}) *m *= f;
    markDirty(TxScale);
    return *this;
}

QvTransform& QvTransform::operator/=(double f) {
    if (f == 0) return *this;
    return *this *= 1 / f;
}

QvTransform QvTransform::operator*(const QvTransform& b) const {
    const Type ta = type();
    const Type tb = b.type();
    if (tb == TxNone) return *this;
    if (ta == TxNone) return b;
    // The larger type's formula also covers the smaller one. For example, take this = scale 2 and
    // b = translate (5, 0): r.m11 = 2 and r.dx = 0*1 + 5 = 5.
    const Type t = std::max(ta, tb);
    QvTransform r;
    switch (t) {
        case TxTranslate:
            r.dx_ = dx_ + b.dx_;
            r.dy_ = dy_ + b.dy_;
            break;
        case TxScale:
            r.m11_ = m11_ * b.m11_;
            r.m22_ = m22_ * b.m22_;
            r.dx_ = dx_ * b.m11_ + b.dx_;
            r.dy_ = dy_ * b.m22_ + b.dy_;
            break;
        case TxRotate:
        case TxShear:
            r.m11_ = m11_ * b.m11_ + m12_ * b.m21_;
            r.m12_ = m11_ * b.m12_ + m12_ * b.m22_;
            r.m21_ = m21_ * b.m11_ + m22_ * b.m21_;
            r.m22_ = m21_ * b.m12_ + m22_ * b.m22_;
            r.dx_ = dx_ * b.m11_ + dy_ * b.m21_ + b.dx_;
            r.dy_ = dx_ * b.m12_ + dy_ * b.m22_ + b.dy_;
            break;
        default:  // project: the full 3 x 3 product
            r.m11_ = m11_ * b.m11_ + m12_ * b.m21_ + m13_ * b.dx_;
            r.m12_ = m11_ * b.m12_ + m12_ * b.m22_ + m13_ * b.dy_;
            r.m13_ = m11_ * b.m13_ + m12_ * b.m23_ + m13_ * b.m33_;
            r.m21_ = m21_ * b.m11_ + m22_ * b.m21_ + m23_ * b.dx_;
            r.m22_ = m21_ * b.m12_ + m22_ * b.m22_ + m23_ * b.dy_;
            r.m23_ = m21_ * b.m13_ + m22_ * b.m23_ + m23_ * b.m33_;
            r.dx_ = dx_ * b.m11_ + dy_ * b.m21_ + m33_ * b.dx_;
            r.dy_ = dx_ * b.m12_ + dy_ * b.m22_ + m33_ * b.dy_;
            r.m33_ = dx_ * b.m13_ + dy_ * b.m23_ + m33_ * b.m33_;
            break;
    }
    // The result is marked dirty at t itself, so the next type() rechecks it from t down. A
    // rotation times its inverse can then settle as none.
    r.setBits(t, t);
    return r;
}

QvTransform& QvTransform::operator*=(const QvTransform& o) {
    *this = *this * o;
    return *this;
}

// Each hRC is the cofactor of element CR of the rows (m11 m12 m13), (m21 m22 m23), (dx dy m33),
// which makes this the transposed cofactor matrix.
QvTransform QvTransform::adjoint() const {
    const double h11 = m22_ * m33_ - m23_ * dy_;
    const double h21 = m23_ * dx_ - m21_ * m33_;
    const double h31 = m21_ * dy_ - m22_ * dx_;
    const double h12 = m13_ * dy_ - m12_ * m33_;
    const double h22 = m11_ * m33_ - m13_ * dx_;
    const double h32 = m12_ * dx_ - m11_ * dy_;
    const double h13 = m12_ * m23_ - m13_ * m22_;
    const double h23 = m13_ * m21_ - m11_ * m23_;
    const double h33 = m11_ * m22_ - m12_ * m21_;
    QvTransform r(h11, h12, h13, h21, h22, h23, h31, h32, h33);
    r.setBits(TxNone, TxProject);
    return r;
}

QvTransform QvTransform::inverted(bool* invertible) const {
    QvTransform r;
    bool ok = true;
    switch (type()) {
        case TxNone:
            break;
        case TxTranslate:
            r.dx_ = -dx_;
            r.dy_ = -dy_;
            break;
        case TxScale:
            // The inverse of x' = m11*x + dx is x'/m11 - dx/m11. For m11 = 2 and dx = 4 this gives
            // m11 0.5 and dx -2, which maps 10 back to 3.
            if (fuzzyZero(m11_) || fuzzyZero(m22_)) {
                ok = false;
                break;
            }
            r.m11_ = 1 / m11_;
            r.m22_ = 1 / m22_;
            r.dx_ = -dx_ / m11_;
            r.dy_ = -dy_ / m22_;
            break;
        case TxRotate:
        case TxShear: {
            const double d = m11_ * m22_ - m12_ * m21_;
            // This determinant is compared with exactly 0, while the scale and project cases use
            // the tolerance.
            if (d == 0) {
                ok = false;
                break;
            }
            r.m11_ = m22_ / d;
            r.m12_ = -m12_ / d;
            r.m21_ = -m21_ / d;
            r.m22_ = m11_ / d;
            r.dx_ = (m21_ * dy_ - m22_ * dx_) / d;
            r.dy_ = (m12_ * dx_ - m11_ * dy_) / d;
            break;
        }
        default: {  // project
            // This is the 3 x 3 determinant, expanded along the first column (m11, m21, dx).
            const double d = m11_ * (m33_ * m22_ - dy_ * m23_) - m21_ * (m33_ * m12_ - dy_ * m13_) +
                             dx_ * (m23_ * m12_ - m22_ * m13_);
            if (fuzzyZero(d)) {
                ok = false;
                break;
            }
            r = adjoint();
            for (double* m :
                 {&r.m11_, &r.m12_, &r.m13_, &r.m21_, &r.m22_, &r.m23_, &r.dx_, &r.dy_, &r.m33_})
                *m /= d;
            break;
        }
    }
    if (invertible) *invertible = ok;
    if (!ok) return QvTransform();
    // type() has just settled bits_ with nothing dirty, and each inverse has the input's type, so
    // the bits are copied.
    r.bits_ = bits_;
    return r;
}

QvTransform::Type QvTransform::type() const {
    const Type dirty = dirtyType();
    if (dirty == TxNone || dirty < storedType()) return storedType();
    Type t = storedType();
    // The checks start at the dirty level and fall through whenever the elements there have
    // identity values. For example, dirty shear with m12 = m21 = 0 and m11 = 2 settles as scale.
    switch (dirty) {
        case TxProject:
            if (!fuzzyZero(m13_) || !fuzzyZero(m23_) || !fuzzyZero(m33_ - 1)) {
                t = TxProject;
                break;
            }
            [[fallthrough]];
        case TxRotate:
        case TxShear:
            if (!fuzzyZero(m12_) || !fuzzyZero(m21_)) {
                // Perpendicular rows give rotate. Rows (0, 1) and (-1, 0) give 0, so rotate; rows
                // (1, 0.5) and (0, 1) give 0.5, so shear.
                t = fuzzyZero(m11_ * m12_ + m21_ * m22_) ? TxRotate : TxShear;
                break;
            }
            [[fallthrough]];
        case TxScale:
            if (!fuzzyZero(m11_ - 1) || !fuzzyZero(m22_ - 1)) {
                t = TxScale;
                break;
            }
            [[fallthrough]];
        case TxTranslate:
            t = !fuzzyZero(dx_) || !fuzzyZero(dy_) ? TxTranslate : TxNone;
            break;
        default:  // not one of the six: the stored type stays
            break;
    }
    // bits_ is mutable, so a const call can cache the type and clear the dirty part.
    setBits(t, TxNone);
    return t;
}

QvPointF QvTransform::map(const QvPointF& p) const {
    const double x = p.x;
    const double y = p.y;
    switch (type()) {
        case TxNone:
            return p;
        case TxTranslate:
            return {x + dx_, y + dy_};
        case TxScale:
            return {m11_ * x + dx_, m22_ * y + dy_};
        case TxRotate:
        case TxShear:
        case TxProject: {
            double fx = m11_ * x + m21_ * y + dx_;
            double fy = m12_ * x + m22_ * y + dy_;
            if (type() == TxProject) {
                const double w = 1 / (m13_ * x + m23_ * y + m33_);
                fx *= w;
                fy *= w;
            }
            return {fx, fy};
        }
    }
    return {};
}

QvPoint QvTransform::map(const QvPoint& p) const {
    const QvPointF f = map(QvPointF(p));
    return {qvRound(f.x), qvRound(f.y)};
}

QvRectF QvTransform::mapRect(const QvRectF& r) const {
    const Type t = type();
    if (t == TxNone) return r;
    if (t == TxTranslate) return {r.x + dx_, r.y + dy_, r.width, r.height};
    if (t == TxScale) {
        double x = m11_ * r.x + dx_;
        double y = m22_ * r.y + dy_;
        double w = m11_ * r.width;
        double h = m22_ * r.height;
        // A negative scale swaps the edges. With m11 = -1, x = 2 and width 3: x = -2 and w = -3,
        // then w = 3 and x = -5, covering -5 to -2.
        if (w < 0) {
            w = -w;
            x -= w;
        }
        if (h < 0) {
            h = -h;
            y -= h;
        }
        return {x, y, w, h};
    }
    if (t == TxProject) {
        const double minX = std::min(r.x * m13_, (r.x + r.width) * m13_);
        const double minY = std::min(r.y * m23_, (r.y + r.height) * m23_);
        // w is linear in x and y, so this sum is its smallest value over the rectangle. If it
        // falls below 1e-6, the result is empty.
        if (minX + minY + m33_ < 1e-6) return {};
    }
    const QvPointF corners[4] = {
        {r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}};
    double left = 0, top = 0, right = 0, bottom = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = corners[i].x;
        const double y = corners[i].y;
        double fx = m11_ * x + m21_ * y + dx_;
        double fy = m12_ * x + m22_ * y + dy_;
        if (t == TxProject) {
            const double w = std::max(m13_ * x + m23_ * y + m33_, 1e-6);
            fx /= w;
            fy /= w;
        }
        if (i == 0) {
            left = right = fx;
            top = bottom = fy;
        } else {
            left = std::min(left, fx);
            right = std::max(right, fx);
            top = std::min(top, fy);
            bottom = std::max(bottom, fy);
        }
    }
    return {left, top, right - left, bottom - top};
}

bool QvTransform::operator==(const QvTransform& o) const {
    // The type bits are not compared, so a cached and a dirty copy of one matrix are equal.
    return qvFuzzyEqual(m11_, o.m11_) && qvFuzzyEqual(m12_, o.m12_) && qvFuzzyEqual(m13_, o.m13_) &&
           qvFuzzyEqual(m21_, o.m21_) && qvFuzzyEqual(m22_, o.m22_) && qvFuzzyEqual(m23_, o.m23_) &&
           qvFuzzyEqual(dx_, o.dx_) && qvFuzzyEqual(dy_, o.dy_) && qvFuzzyEqual(m33_, o.m33_);
}
