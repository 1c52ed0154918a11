#pragma once
// QvTransform: the 2D transform that maps between item, scene and view
// coordinates. A point (x, y) maps to (m11*x + m21*y + dx, m12*x + m22*y + dy),
// divided by w = m13*x + m23*y + m33 for a projective transform.
//
// The type (none, translate, scale, rotate, shear, project) picks the cheap
// formula of each operation. Changes only record the most general type they
// may have introduced (the dirty type); type() settles it lazily from the
// elements. Rotate and shear share the affine formulas.
#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"

class QvTransform {
public:
    enum Type : std::uint32_t {
        TxNone = 0,
        TxTranslate = 1,
        TxScale = 2,
        TxRotate = 4,
        TxShear = 8,
        TxProject = 16,
    };

    QvTransform() = default;
    QvTransform(double m11, double m12, double m21, double m22, double dx, double dy);
    QvTransform(double m11, double m12, double m13, double m21, double m22, double m23, double dx,
                double dy, double m33);

    static QvTransform fromTranslate(double dx, double dy);

    void reset();
    void setTranslation(double dx, double dy);
    QvTransform& translate(double dx, double dy);
    QvTransform& scale(double sx, double sy);
    // All nine elements times f; 1 changes nothing.
    QvTransform& operator*=(double f);
    // Times 1/f; division by 0 changes nothing.
    QvTransform& operator/=(double f);
    // This one applied first, then o.
    QvTransform& operator*=(const QvTransform& o);
    QvTransform operator*(const QvTransform& o) const;

    // The adjugate matrix (type left for type() to find).
    QvTransform adjoint() const;
    // The identity and false through invertible when there is no inverse.
    QvTransform inverted(bool* invertible = nullptr) const;
    Type type() const;

    QvPointF map(const QvPointF& p) const;
    // Mapped as doubles, each coordinate rounded half up.
    QvPoint map(const QvPoint& p) const;
    // The bounding rectangle of the mapped rectangle.
    QvRectF mapRect(const QvRectF& r) const;

    double m11() const { return m11_; }
    double m12() const { return m12_; }
    double m13() const { return m13_; }
    double m21() const { return m21_; }
    double m22() const { return m22_; }
    double m23() const { return m23_; }
    double dx() const { return dx_; }
    double dy() const { return dy_; }
    double m33() const { return m33_; }

    // Element-wise within 1e-12.
    bool operator==(const QvTransform& o) const;

private:
    Type storedType() const { return static_cast<Type>(bits_ & 0x1F); }
    Type dirtyType() const { return static_cast<Type>((bits_ >> 5) & 0x1F); }
    void setBits(Type type, Type dirty) const { bits_ = type | (dirty << 5); }
    // Raises the dirty type to t when it is below t.
    void markDirty(Type t) {
        if (dirtyType() < t) setBits(storedType(), t);
    }

    double m11_ = 1, m12_ = 0, m21_ = 0, m22_ = 1, dx_ = 0, dy_ = 0;
    double m13_ = 0, m23_ = 0, m33_ = 1;
    mutable std::uint32_t bits_ = 0;  // type in bits 0-4, dirty type in bits 5-9
};
