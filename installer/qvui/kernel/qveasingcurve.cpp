/*
 * Maps animation progress to an eased value. A type selects one of five plain functions, while
 * types 29 to 40 attach a parameter record instead. valueForProgress clamps the input to [0, 1]
 * and applies the function, or returns t when there is none.
 */
#include "installer/qvui/kernel/qveasingcurve.h"

namespace {

double linear(double t) {
    return t;
}
double inQuad(double t) {
    return t * t;
}
double outQuad(double t) {
    return -(t - 2) * t;
}
// For example, t 0.25 gives u 0.5 and 0.125, and t 0.75 gives u 1.5 and 0.875.
double inOutQuad(double t) {
    const double u = 2 * t;
    if (u < 1) return 0.5 * u * u;
    return -0.5 * ((u - 1) * (u - 3) - 1);
}
double outInQuad(double t) {
    const double u = 2 * t;
    // For example, t 0.25 gives 0.375 and t 0.75 gives 0.625.
    if (t < 0.5) return -0.5 * (u - 2) * u;
    return 0.5 * (u - 1) * (u - 1) + 0.5;
}

// Any type without a case gets null, which valueForProgress treats as t.
QvEasingCurve::Function functionOf(int type) {
    switch (type) {
        case 0:
            return &linear;
        case 1:
            return &inQuad;
        case 2:
            return &outQuad;
        case 3:
            return &inOutQuad;
        case 4:
            return &outInQuad;
        default:
            return nullptr;
    }
}

}  // namespace

// function_ starts at linear because setType(0) returns at once when the type equals the default
// type_, which would otherwise leave no function.
QvEasingCurve::QvEasingCurve(int type) : function_(&linear) {
    setType(type);
}

QvEasingCurve::QvEasingCurve(const QvEasingCurve& other)
    : type_(other.type_),
      function_(other.function_),
      params_(other.params_ ? std::make_unique<Params>(*other.params_) : nullptr) {}

QvEasingCurve& QvEasingCurve::operator=(const QvEasingCurve& other) {
    if (this == &other) return *this;
    type_ = other.type_;
    function_ = other.function_;
    params_ = other.params_ ? std::make_unique<Params>(*other.params_) : nullptr;
    return *this;
}

QvEasingCurve::~QvEasingCurve() = default;

void QvEasingCurve::setType(int type) {
    if (type == type_) return;
    Params carried;
    const bool dropped = params_ != nullptr;
    if (dropped) {
        carried = *params_;
        params_.reset();
    }
    type_ = type;
    if ((type >= 29 && type <= 40) || dropped) {
        // The new record carries period, amplitude and overshoot over from the previous record, or
        // takes the defaults.
        params_ = std::make_unique<Params>(carried);
        // The result stays in 0..3 for types below 29 as well. Type 30 gives 1, and type 2 on a
        // curve that had a record gives ((-27 % 4) + 4) % 4 = 1.
        params_->variant = ((type - 29) % 4 + 4) % 4;
        function_ = nullptr;
    } else if (type != 45) {
        function_ = functionOf(type);
    }
}

double QvEasingCurve::valueForProgress(double progress) const {
    // A progress of 1.3 becomes 1, and -0.2 becomes 0.
    const double t = progress < 0 ? 0 : progress > 1 ? 1 : progress;
    if (function_) return function_(t);
    return t;  // the parameter record's evaluation, and every unlisted type
}

double QvEasingCurve::period() const {
    return params_ ? params_->period : 0.3;
}
double QvEasingCurve::amplitude() const {
    return params_ ? params_->amplitude : 1.0;
}
double QvEasingCurve::overshoot() const {
    return params_ ? params_->overshoot : 1.70158;
}
