#pragma once
// QvMap: a copy-on-write ordered map over a red-black tree. The body's
// header keeps the root, the leftmost and the rightmost node and the
// element count; each node is a pool block {left, right, parent, colour
// (0 red, 1 black), key, value}. Detach clones the whole tree. An empty map
// holds no body. Non-const access detaches first. Keys are ordered by
// Compare (operator< by default: QvString::compare for strings).
#include <functional>
#include <utility>

#include "installer/qvui/core/qvshared.h"

struct QvMapNodeBase {
    QvMapNodeBase* left;
    QvMapNodeBase* right;
    QvMapNodeBase* parent;
    unsigned char color;
};

namespace qvmap {

inline constexpr unsigned char kRed = 0;
inline constexpr unsigned char kBlack = 1;

// The header: parent = root, left = leftmost, right = rightmost (itself
// when empty); it is red, which tells it apart when stepping back from end.
void initHeader(QvMapNodeBase& header);
QvMapNodeBase* next(QvMapNodeBase* x);
QvMapNodeBase* prev(QvMapNodeBase* x);
// Links x as the left (or right) child of p and restores the balance.
void insertAndRebalance(bool left, QvMapNodeBase* x, QvMapNodeBase* p, QvMapNodeBase& header);
// Unlinks z and restores the balance; z is then the caller's to free.
void eraseAndRebalance(QvMapNodeBase* z, QvMapNodeBase& header);
// Colours, links, the extreme nodes and the count hold (tests, diagnostics).
bool treeIsSound(const QvMapNodeBase& header, int count);

}  // namespace qvmap

template <typename K, typename V, typename Compare = std::less<K>>
class QvMap {
    struct Node : QvMapNodeBase {
        Node(const K& k, const V& v)
            : QvMapNodeBase{nullptr, nullptr, nullptr, 0}, key(k), value(v) {}
        K key;
        V value;
    };
    static Node* node(QvMapNodeBase* n) { return static_cast<Node*>(n); }
    static const Node* node(const QvMapNodeBase* n) { return static_cast<const Node*>(n); }

    struct Body : QvSharedBody {
        QvMapNodeBase header;
        int count = 0;

        Body() { qvmap::initHeader(header); }
        ~Body() override { destroy(header.parent); }
        static void destroy(QvMapNodeBase* n) {
            while (n) {
                destroy(n->right);
                QvMapNodeBase* left = n->left;
                qvDelete(node(n));
                n = left;
            }
        }
        static QvMapNodeBase* clone(const QvMapNodeBase* n, QvMapNodeBase* parent) {
            if (!n) return nullptr;
            Node* c = qvNew<Node>(node(n)->key, node(n)->value);
            c->color = n->color;
            c->parent = parent;
            c->left = clone(n->left, c);
            c->right = clone(n->right, c);
            return c;
        }
    };

public:
    class const_iterator;
    class iterator {
    public:
        iterator() = default;
        const K& key() const { return node(n_)->key; }
        V& value() const { return node(n_)->value; }
        V& operator*() const { return value(); }
        V* operator->() const { return &value(); }
        iterator& operator++() {
            n_ = qvmap::next(n_);
            return *this;
        }
        iterator& operator--() {
            n_ = qvmap::prev(n_);
            return *this;
        }
        bool operator==(const iterator& o) const { return n_ == o.n_; }

    private:
        friend class QvMap;
        friend class const_iterator;
        explicit iterator(QvMapNodeBase* n) : n_(n) {}
        QvMapNodeBase* n_ = nullptr;
    };
    class const_iterator {
    public:
        const_iterator() = default;
        const_iterator(iterator i) : n_(i.n_) {}
        const K& key() const { return node(n_)->key; }
        const V& value() const { return node(n_)->value; }
        const V& operator*() const { return value(); }
        const V* operator->() const { return &value(); }
        const_iterator& operator++() {
            n_ = qvmap::next(n_);
            return *this;
        }
        const_iterator& operator--() {
            n_ = qvmap::prev(n_);
            return *this;
        }
        bool operator==(const const_iterator& o) const { return n_ == o.n_; }

    private:
        friend class QvMap;
        explicit const_iterator(QvMapNodeBase* n) : n_(n) {}
        QvMapNodeBase* n_ = nullptr;
    };

    QvMap() = default;
    QvMap(const QvMap& o) : d_(qvShare(o.d_)) {}
    QvMap(QvMap&& o) noexcept : d_(std::exchange(o.d_, nullptr)) {}
    ~QvMap() { qvRelease(d_); }
    QvMap& operator=(const QvMap& o) {
        Body* keep = d_;
        d_ = qvShare(o.d_);
        qvRelease(keep);
        return *this;
    }
    QvMap& operator=(QvMap&& o) noexcept {
        std::swap(d_, o.d_);
        return *this;
    }

    int size() const { return d_ ? d_->count : 0; }
    bool isEmpty() const { return size() == 0; }
    bool isSharedWith(const QvMap& o) const { return d_ && d_ == o.d_; }

    // Sets the key's value, adding the key when it is new.
    iterator insert(const K& key, const V& value) { return insert(end(), key, value); }
    // The same, trying the place just before hint first.
    iterator insert(const_iterator hint, const K& key, const V& value) {
        Body* const before = d_;
        Body* b = writable();
        // A hint into the body before a detach points into the old tree.
        QvMapNodeBase* h = hint.n_ && b == before ? hint.n_ : &b->header;
        QvMapNodeBase* parent = nullptr;
        bool left = false;
        if (QvMapNodeBase* found = hintedPlace(b, h, key, &parent, &left)) {
            node(found)->value = value;
            return iterator(found);
        }
        Node* n = qvNew<Node>(key, value);
        qvmap::insertAndRebalance(left, n, parent, b->header);
        ++b->count;
        return iterator(n);
    }

    iterator find(const K& key) {
        if (!d_) return end();
        QvMapNodeBase* n = lower(writable(), key);
        return iterator(n != &d_->header && !less_(key, node(n)->key) ? n : &d_->header);
    }
    const_iterator find(const K& key) const {
        if (!d_) return end();
        QvMapNodeBase* n = lower(d_, key);
        return const_iterator(n != &d_->header && !less_(key, node(n)->key) ? n : &d_->header);
    }
    const_iterator constFind(const K& key) const { return find(key); }
    bool contains(const K& key) const { return find(key) != end(); }
    V value(const K& key, const V& fallback = V()) const {
        const_iterator it = find(key);
        return it == end() ? fallback : it.value();
    }
    // The key's value, added as V() when the key is new.
    V& operator[](const K& key) {
        iterator it = find(key);
        if (it == end()) it = insert(key, V());
        return it.value();
    }
    // The first element whose key is not below key.
    iterator lowerBound(const K& key) { return d_ ? iterator(lower(writable(), key)) : end(); }
    const_iterator lowerBound(const K& key) const {
        return d_ ? const_iterator(lower(d_, key)) : end();
    }

    // The position after the erased element; it must come from this map's
    // non-const access.
    iterator erase(iterator it) {
        Body* b = writable();
        QvMapNodeBase* after = qvmap::next(it.n_);
        qvmap::eraseAndRebalance(it.n_, b->header);
        qvDelete(node(it.n_));
        --b->count;
        return iterator(after);
    }
    // 1 when the key was there, else 0.
    int remove(const K& key) {
        iterator it = find(key);
        if (it == end()) return 0;
        erase(it);
        return 1;
    }
    void clear() {
        qvRelease(d_);
        d_ = nullptr;
    }

    // An empty map (no body) answers two equal null positions.
    iterator begin() { return d_ ? iterator(writable()->header.left) : iterator(); }
    iterator end() { return d_ ? iterator(&writable()->header) : iterator(); }
    const_iterator begin() const { return d_ ? const_iterator(d_->header.left) : const_iterator(); }
    const_iterator end() const { return d_ ? const_iterator(&d_->header) : const_iterator(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    void detach() {
        if (d_) writable();
    }

    // The tree's balance and links, and the key order (tests, diagnostics).
    bool isSound() const {
        if (!d_) return true;
        if (!qvmap::treeIsSound(d_->header, d_->count)) return false;
        for (const_iterator a = begin(), b = begin(); a != end(); a = b)
            if (++b != end() && !less_(a.key(), b.key())) return false;
        return true;
    }

private:
    Body* writable() {
        if (!d_) {
            d_ = new Body;
        } else if (d_->ref != 1) {
            Body* b = new Body;
            if (d_->header.parent) {
                QvMapNodeBase* root = Body::clone(d_->header.parent, &b->header);
                b->header.parent = root;
                QvMapNodeBase* x = root;
                while (x->left) x = x->left;
                b->header.left = x;
                x = root;
                while (x->right) x = x->right;
                b->header.right = x;
                b->count = d_->count;
            }
            qvRelease(d_);
            d_ = b;
        }
        return d_;
    }

    QvMapNodeBase* lower(Body* b, const K& key) const {
        QvMapNodeBase* x = b->header.parent;
        QvMapNodeBase* y = &b->header;
        while (x) {
            if (!less_(node(x)->key, key)) {
                y = x;
                x = x->left;
            } else {
                x = x->right;
            }
        }
        return y;
    }

    // Where a new key goes (parent and side), or the node that has it.
    QvMapNodeBase* place(Body* b, const K& key, QvMapNodeBase** parent, bool* left) const {
        QvMapNodeBase* x = b->header.parent;
        QvMapNodeBase* y = &b->header;
        bool goLeft = true;
        while (x) {
            y = x;
            goLeft = less_(key, node(x)->key);
            x = goLeft ? x->left : x->right;
        }
        QvMapNodeBase* j = y;
        if (goLeft) {
            if (j == b->header.left) {
                *parent = y;
                *left = true;
                return nullptr;
            }
            j = qvmap::prev(j);
        }
        if (less_(node(j)->key, key)) {
            *parent = y;
            *left = y == &b->header || goLeft;
            return nullptr;
        }
        return j;
    }

    // As place, with a cheap answer when key belongs just before h.
    QvMapNodeBase* hintedPlace(Body* b, QvMapNodeBase* h, const K& key, QvMapNodeBase** parent,
                               bool* left) const {
        QvMapNodeBase* header = &b->header;
        if (b->count == 0) return place(b, key, parent, left);
        const bool belowHint = h == header || less_(key, node(h)->key);
        QvMapNodeBase* before = h == header->left ? nullptr : qvmap::prev(h);
        if (belowHint && (!before || less_(node(before)->key, key))) {
            // Between before and h: a free slot is the right of before or the left of h.
            if (before && !before->right) {
                *parent = before;
                *left = false;
            } else {
                *parent = h == header ? header->right : h;
                *left = h != header;
            }
            return nullptr;
        }
        return place(b, key, parent, left);
    }

    Body* d_ = nullptr;
    [[no_unique_address]] Compare less_;
};
