#pragma once
// xsignals::signal over a function type: signal<void(bool)>,
// signal<void(comptr<Data::IRowArray>)>, signal<void()>.
//
//   xsignals::signal<void(unsigned long)> sigCreated;
//   sigCreated.connect(&receiver, &Receiver::onCreated);
//   sigCreated.emit(42);
#include "base/sigslot/sigslot.h"

namespace xsignals {
namespace details {

template <typename F>
struct arity;
template <typename R, typename... A>
struct arity<R(A...)> {
    static constexpr int value = sizeof...(A);
};

template <typename F, int N>
class sigslot_signal;
template <typename R>
class sigslot_signal<R(), 0> : public sigslot::signal0<> {};
template <typename R, typename A1>
class sigslot_signal<R(A1), 1> : public sigslot::signal1<A1> {};
template <typename R, typename A1, typename A2>
class sigslot_signal<R(A1, A2), 2> : public sigslot::signal2<A1, A2> {};

}  // namespace details

template <typename F>
class signal : public details::sigslot_signal<F, details::arity<F>::value> {};

}  // namespace xsignals
