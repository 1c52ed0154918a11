#pragma once
// QvEasingCurve: shapes an animation's progress t in [0, 1].
//
//   0 t               1 t * t            2 -(t - 2) * t
//   3 u = 2t: u < 1: 0.5 * u * u, else -0.5 * ((u - 1) * (u - 3) - 1)
//   4 u = 2t: t < 0.5: -0.5 * (u - 2) * u, else 0.5 * (u - 1) * (u - 1) + 0.5
//   29 to 40: a parameter record (period, amplitude, overshoot), evaluated as t
//   any other type: t
//
// Once a curve has had a parameter record, every later type keeps one (and
// evaluates as t); type 45 keeps the current function.
#include <memory>

class QvEasingCurve {
public:
    using Function = double (*)(double t);

    explicit QvEasingCurve(int type = 0);
    QvEasingCurve(const QvEasingCurve& other);
    QvEasingCurve& operator=(const QvEasingCurve& other);
    ~QvEasingCurve();

    int type() const { return type_; }
    void setType(int type);
    // The progress clamped to [0, 1], then shaped.
    double valueForProgress(double progress) const;

    bool hasParameters() const { return params_ != nullptr; }
    double period() const;
    double amplitude() const;
    double overshoot() const;

private:
    struct Params {
        int variant = 0;
        double period = 0.3;
        double amplitude = 1.0;
        double overshoot = 1.70158;
    };

    int type_ = 0;
    Function function_ = nullptr;
    std::unique_ptr<Params> params_;
};
