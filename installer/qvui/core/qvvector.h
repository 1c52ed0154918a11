/*
 * The element storage is shared by every copy until one of them writes. Copies and assignments
 * only pass the body through qvShare and qvRelease. Every non-const path (operator[], insert,
 * remove, non-const begin and end) goes through writable(), which makes a body on the first write,
 * or an exact-size clone while another vector still holds the body. Elements are built with
 * placement new in raw pool memory and destroyed by hand, so exactly the range first to last holds
 * live objects.
 */
#pragma once
// QvVector: a copy-on-write array. The body holds begin, end and capacity
// pointers of an element array from the pool. An insertion into a full
// array makes one of twice the element count (1 when empty) and copies the
// elements before and after the new one around it. An empty vector holds
// no body. Non-const access detaches first.
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "installer/qvui/core/qvshared.h"

template <typename T>
class QvVector {
    static_assert(alignof(T) <= 8, "pool blocks are 8-byte aligned");

    struct Body : QvSharedBody {
        T* first = nullptr;
        T* last = nullptr;  // one past the last element
        T* cap = nullptr;

        // first is null here for a body that never held an element, because allocArray answers
        // null for a count of 0.
        ~Body() override {
            for (T* p = first; p != last; ++p) p->~T();
            mp_free(first);
        }
        int count() const { return static_cast<int>(last - first); }
    };

    // The memory is raw: callers construct each element with placement new and destroy it before
    // the array is freed.
    static T* allocArray(int n) {
        if (n <= 0) return nullptr;
        return static_cast<T*>(qvAllocOrDie(sizeof(T) * static_cast<std::size_t>(n)));
    }
    // The sources stay alive in their moved-from state, so the caller must still destroy them.
    // Copying when the move could throw leaves the old elements whole.
    static void moveOver(T* from, T* to, T* out) {
        for (; from != to; ++from, ++out) {
            if constexpr (std::is_nothrow_move_constructible_v<T>)
                ::new (out) T(std::move(*from));
            else
                ::new (out) T(*from);
        }
    }

public:
    using iterator = T*;
    using const_iterator = const T*;

    QvVector() = default;
    QvVector(std::initializer_list<T> values) {
        for (const T& v : values) append(v);
    }
    // No element is copied here; the first write on either side clones the body.
    QvVector(const QvVector& o) : d_(qvShare(o.d_)) {}
    QvVector(QvVector&& o) noexcept : d_(std::exchange(o.d_, nullptr)) {}
    ~QvVector() { qvRelease(d_); }
    // Sharing before releasing keeps self-assignment from freeing the body it is about to share.
    QvVector& operator=(const QvVector& o) {
        Body* keep = d_;
        d_ = qvShare(o.d_);
        qvRelease(keep);
        return *this;
    }
    // The old body of this vector goes with o and is released when o is destroyed.
    QvVector& operator=(QvVector&& o) noexcept {
        std::swap(d_, o.d_);
        return *this;
    }

    int size() const { return d_ ? d_->count() : 0; }
    int capacity() const { return d_ ? static_cast<int>(d_->cap - d_->first) : 0; }
    bool isEmpty() const { return size() == 0; }
    // Two empty vectors hold no body, so they are not reported as shared.
    bool isSharedWith(const QvVector& o) const { return d_ && d_ == o.d_; }

    // index must be inside the vector.
    const T& at(int index) const { return d_->first[index]; }
    const T& operator[](int index) const { return d_->first[index]; }
    // Detaches even when the caller only reads, and a returned reference lasts only until an
    // insertion regrows the array.
    T& operator[](int index) { return writable()->first[index]; }
    const T& first() const { return at(0); }
    const T& last() const { return at(size() - 1); }

    void append(const T& v) { insert(size(), v); }
    // index from 0 to size().
    void insert(int index, const T& v) {
        Body* b = writable();
        T* pos = b->first + index;
        if (b->last == b->cap) {
            const int n = b->count();
            // Example: count 3, capacity 3, insert at 1. A 6-slot array is made, the value goes to
            // slot 1, old element 0 to slot 0 and old elements 1 and 2 to slots 2 and 3, so last
            // is grown + 4 and cap is grown + 6.
            T* grown = allocArray(n == 0 ? 1 : 2 * n);
            ::new (grown + index) T(v);  // v may be an element: before the old array goes
            moveOver(b->first, pos, grown);
            moveOver(pos, b->last, grown + index + 1);
            for (T* p = b->first; p != b->last; ++p) p->~T();
            mp_free(b->first);
            b->first = grown;
            b->last = grown + n + 1;
            b->cap = grown + (n == 0 ? 1 : 2 * n);
            return;
        }
        // v is copied before the shift because it may refer to an element that the shift
        // overwrites.
        T keep(v);
        if (pos == b->last) {
            ::new (b->last) T(std::move(keep));
        } else {
            ::new (b->last) T(std::move(b->last[-1]));
            for (T* p = b->last - 1; p != pos; --p) *p = std::move(p[-1]);
            *pos = std::move(keep);
        }
        ++b->last;
    }
    void remove(int index) {
        Body* b = writable();
        // Later elements move down by assignment, and the now duplicated last element is
        // destroyed.
        for (T* p = b->first + index; p + 1 != b->last; ++p) *p = std::move(p[1]);
        (--b->last)->~T();
    }
    void removeLast() { remove(size() - 1); }
    int indexOf(const T& v, int from = 0) const {
        // A negative from starts at 0; elements are compared with operator== in order.
        for (int i = from < 0 ? 0 : from; i < size(); ++i)
            if (d_->first[i] == v) return i;
        return -1;
    }
    bool contains(const T& v) const { return indexOf(v) >= 0; }
    void clear() {
        // The body is dropped rather than emptied, so other vectors sharing it keep their
        // elements.
        qvRelease(d_);
        d_ = nullptr;
    }

    // Iterating a shared vector through a non-const reference copies it; constBegin and constEnd
    // do not.
    iterator begin() { return d_ ? writable()->first : nullptr; }
    iterator end() { return d_ ? writable()->last : nullptr; }
    const_iterator begin() const { return d_ ? d_->first : nullptr; }
    const_iterator end() const { return d_ ? d_->last : nullptr; }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    void detach() {
        // An empty vector gets no body here.
        if (d_) writable();
    }

private:
    Body* writable() {
        // A new body has null first, last and cap, so the next insert finds it full and grows it
        // to 1.
        if (!d_) {
            d_ = new Body;
        } else if (d_->ref != 1) {
            // The clone holds exactly the elements.
            Body* b = new Body;
            // The clone's capacity equals its count, so the next insertion regrows it.
            const int n = d_->count();
            b->first = allocArray(n);
            for (int i = 0; i < n; ++i) ::new (b->first + i) T(d_->first[i]);
            b->last = b->cap = b->first + n;
            qvRelease(d_);
            d_ = b;
        }
        return d_;
    }

    Body* d_ = nullptr;
};
