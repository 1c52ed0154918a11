/*
 * Handles share one reference-counted Body through qvShare and qvRelease. Every mutator, and also
 * the non-const begin(), end(), first() and last(), goes through writable(). writable() creates a
 * body on the first insert, or clones the chain when another handle shares it. Iterators are raw
 * link pointers into one body, so an iterator taken before a detach points into the body the other
 * handles still hold. Nodes are made with qvNew and freed with qvDelete.
 */
#pragma once
// QvList: a copy-on-write doubly linked list. The body holds a circular
// chain through a sentinel; each element is a pool block {next, previous,
// value}; iteration from the sentinel visits elements in insertion order.
// An empty list holds no body. Non-const access detaches first.
#include <initializer_list>
#include <utility>

#include "installer/qvui/core/qvshared.h"

template <typename T>
class QvList {
    // Holds only the links, so the sentinel carries no T and T need not be default-constructible.
    struct Link {
        Link* next;
        Link* prev;
    };
    struct Node : Link {
        template <typename... A>
        explicit Node(A&&... a) : Link{nullptr, nullptr}, value(std::forward<A>(a)...) {}
        T value;
    };
    struct Body : QvSharedBody {
        Link sentinel;
        int count = 0;

        // An empty chain points the sentinel at itself, so insertion and removal need no null
        // checks.
        Body() { sentinel.next = sentinel.prev = &sentinel; }
        ~Body() override {
            Link* l = sentinel.next;
            while (l != &sentinel) {
                Link* next = l->next;
                // Every link other than the sentinel is a Node, so the downcast holds; next is
                // read before the node is freed.
                qvDelete(static_cast<Node*>(l));
                l = next;
            }
        }
        // A new element linked before `before`.
        Link* linkBefore(Link* before, const T& v) {
            Node* n = qvNew<Node>(v);
            n->next = before;
            // Example: appending to [a] links before the sentinel, so n sits between a
            // (before->prev) and the sentinel.
            n->prev = before->prev;
            before->prev->next = n;
            before->prev = n;
            ++count;
            return n;
        }
        Link* unlink(Link* l) {
            Link* next = l->next;
            l->prev->next = next;
            next->prev = l->prev;
            // l must be an element of this body, not the sentinel.
            qvDelete(static_cast<Node*>(l));
            --count;
            return next;
        }
    };

public:
    class const_iterator;
    class iterator {
    public:
        iterator() = default;
        // Dereferencing casts the link to a Node, so only element positions may be dereferenced,
        // never end().
        T& operator*() const { return static_cast<Node*>(l_)->value; }
        T* operator->() const { return &static_cast<Node*>(l_)->value; }
        iterator& operator++() {
            l_ = l_->next;
            return *this;
        }
        iterator& operator--() {
            l_ = l_->prev;
            return *this;
        }
        bool operator==(const iterator& o) const { return l_ == o.l_; }

    private:
        friend class QvList;
        friend class const_iterator;
        explicit iterator(Link* l) : l_(l) {}
        Link* l_ = nullptr;
    };
    class const_iterator {
    public:
        const_iterator() = default;
        // Converts an iterator to a const_iterator at the same link.
        const_iterator(iterator i) : l_(i.l_) {}
        const T& operator*() const { return static_cast<const Node*>(l_)->value; }
        const T* operator->() const { return &static_cast<const Node*>(l_)->value; }
        const_iterator& operator++() {
            l_ = l_->next;
            return *this;
        }
        const_iterator& operator--() {
            l_ = l_->prev;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return l_ == o.l_; }

    private:
        friend class QvList;
        explicit const_iterator(const Link* l) : l_(l) {}
        const Link* l_ = nullptr;
    };

    QvList() = default;
    QvList(std::initializer_list<T> values) {
        for (const T& v : values) append(v);
    }
    // Copying only shares the body; the elements are cloned on the first write through either
    // handle.
    QvList(const QvList& o) : d_(qvShare(o.d_)) {}
    QvList(QvList&& o) noexcept : d_(std::exchange(o.d_, nullptr)) {}
    ~QvList() { qvRelease(d_); }
    QvList& operator=(const QvList& o) {
        // Releases the old body only after the new one is shared, so self-assignment keeps the
        // body alive.
        Body* keep = d_;
        d_ = qvShare(o.d_);
        qvRelease(keep);
        return *this;
    }
    QvList& operator=(QvList&& o) noexcept {
        // Moving swaps the bodies; the old contents go to the source handle and are released when
        // it is destroyed.
        std::swap(d_, o.d_);
        return *this;
    }

    int size() const { return d_ ? d_->count : 0; }
    bool isEmpty() const { return size() == 0; }
    // Whether the two handles share one body (tests and diagnostics).
    bool isSharedWith(const QvList& o) const { return d_ && d_ == o.d_; }

    void append(const T& v) { writable()->linkBefore(&d_->sentinel, v); }
    // Relies on C++17 sequencing: writable() runs before the argument d_->sentinel.next is read,
    // so the link comes from the new or cloned body. On an empty list that link is the sentinel,
    // so prepend then matches append.
    void prepend(const T& v) { writable()->linkBefore(d_->sentinel.next, v); }
    // The new element's position; before must come from this list's
    // non-const access.
    iterator insert(iterator before, const T& v) {
        Body* b = writable();
        // A default (null) iterator stands for the end, so inserting at it on an empty list
        // appends.
        return iterator(b->linkBefore(before.l_ ? before.l_ : &b->sentinel, v));
    }
    // The position after the erased element.
    iterator erase(iterator it) { return iterator(writable()->unlink(it.l_)); }
    // Elements equal to v removed; their number.
    int removeAll(const T& v) {
        // An empty list returns before writable(), so removing from it creates no body.
        if (isEmpty()) return 0;
        const T keep(v);  // v may be an element
        Body* b = writable();
        int n = 0;
        for (Link* l = b->sentinel.next; l != &b->sentinel;) {
            if (static_cast<Node*>(l)->value == keep) {
                // unlink returns the next link, so the walk continues without touching the freed
                // node.
                l = b->unlink(l);
                ++n;
            } else {
                l = l->next;
            }
        }
        return n;
    }
    void removeFirst() { writable()->unlink(d_->sentinel.next); }
    void removeLast() { writable()->unlink(d_->sentinel.prev); }
    T takeFirst() {
        T v = first();
        removeFirst();
        return v;
    }
    void clear() {
        // Drops only this handle's share; other handles keep their elements.
        qvRelease(d_);
        d_ = nullptr;
    }

    // The list must not be empty.
    T& first() { return *begin(); }
    const T& first() const { return *begin(); }
    T& last() { return *--end(); }
    const T& last() const { return *--end(); }

    // An empty list (no body) answers two equal null positions.
    iterator begin() { return d_ ? iterator(writable()->sentinel.next) : iterator(); }
    // Non-const end() detaches like begin(), so both positions point into the same private body.
    iterator end() { return d_ ? iterator(&writable()->sentinel) : iterator(); }
    const_iterator begin() const {
        // The const begin() and end() never detach, so iterating a const list (as
        // qvCreateFileEngine does on its copy) keeps the body shared.
        return d_ ? const_iterator(d_->sentinel.next) : const_iterator();
    }
    const_iterator end() const { return d_ ? const_iterator(&d_->sentinel) : const_iterator(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    // A private body, cloned when shared.
    void detach() { writable(); }

private:
    Body* writable() {
        if (!d_) {
            d_ = new Body;
        } else if (d_->ref != 1) {
            Body* b = new Body;
            // The clone keeps the order by appending each value before its own sentinel; this
            // handle's share of the old body is dropped afterwards.
            for (Link* l = d_->sentinel.next; l != &d_->sentinel; l = l->next)
                b->linkBefore(&b->sentinel, static_cast<Node*>(l)->value);
            qvRelease(d_);
            d_ = b;
        }
        return d_;
    }

    // Null until the first write, and after clear() or after being the source of a move
    // construction.
    Body* d_ = nullptr;
};
