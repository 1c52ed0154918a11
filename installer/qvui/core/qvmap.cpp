/*
 * Implements the red-black tree under QvMap on untyped nodes: inserting and erasing with
 * rebalancing, in-order stepping, and a soundness check. Every routine works through one header
 * node whose parent is the root and whose left and right are the leftmost and rightmost nodes, and
 * each keeps those three links current so that begin and end need no search. Rotations take the
 * root by reference, so a rotation at the top rewrites header.parent directly. Node memory stays
 * with the caller: insertion links a node it is given, and erasure only unlinks one.
 */
#include "installer/qvui/core/qvmap.h"

#include <utility>

namespace qvmap {
namespace {

using Node = QvMapNodeBase;

// A null child counts as a black leaf, so the balancing code can test missing children without a
// separate null check.
bool isBlack(const Node* n) {
    return !n || n->color == kBlack;
}

// Requires x->right. y moves into x's place and y's old left subtree becomes x's right, so the
// in-order sequence is unchanged; rotating the root keeps its parent as the header because y
// inherits x->parent.
void rotateLeft(Node* x, Node*& root) {
    Node* y = x->right;
    x->right = y->left;
    if (y->left) y->left->parent = x;
    y->parent = x->parent;
    if (x == root)
        root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

// Mirror of rotateLeft and requires x->left.
void rotateRight(Node* x, Node*& root) {
    Node* y = x->left;
    x->left = y->right;
    if (y->right) y->right->parent = x;
    y->parent = x->parent;
    if (x == root)
        root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

Node* minimum(Node* x) {
    while (x->left) x = x->left;
    return x;
}

Node* maximum(Node* x) {
    while (x->right) x = x->right;
    return x;
}

// The black height below n, or -1 when a rule is broken there.
int blackHeight(const Node* n, const Node* parent, int* count) {
    // A null link is one black leaf, so a lone black node yields 2.
    if (!n) return 1;
    // Every real node is counted, so the caller can catch nodes that are lost or reachable twice.
    ++*count;
    // Each child must point back at the node it hangs from.
    if (n->parent != parent) return -1;
    if (n->color == kRed && (!isBlack(n->left) || !isBlack(n->right))) return -1;
    const int l = blackHeight(n->left, n, count);
    const int r = blackHeight(n->right, n, count);
    if (l < 0 || l != r) return -1;
    return l + (n->color == kBlack ? 1 : 0);
}

}  // namespace

bool treeIsSound(const Node& header, int count) {
    const Node* root = header.parent;
    // An empty tree must look exactly as initHeader leaves it.
    if (!root) return count == 0 && header.left == &header && header.right == &header;
    int seen = 0;
    // The root must be black, and the walk must reach as many nodes as the map claims to hold.
    if (root->color != kBlack || blackHeight(root, &header, &seen) < 0 || seen != count)
        return false;
    return header.left == minimum(const_cast<Node*>(root)) &&
           header.right == maximum(const_cast<Node*>(root));
}

// Self-links mark the empty state, and the red colour is what prev uses to recognise the header.
void initHeader(Node& header) {
    header.parent = nullptr;
    header.left = header.right = &header;
    header.color = kRed;
}

Node* next(Node* x) {
    if (x->right) return minimum(x->right);
    Node* y = x->parent;
    // Climb while x is a right child; the first ancestor reached from a left child is the
    // successor.
    while (x == y->right) {
        x = y;
        y = y->parent;
    }
    // From the rightmost node x ends on the header, whose right is the
    // rightmost again when the root has no right child.
    return x->right != y ? y : x;
}

Node* prev(Node* x) {
    // Only the header is red with a grandparent equal to itself, because the root is always black;
    // stepping back from end gives the rightmost.
    if (x->color == kRed && x->parent && x->parent->parent == x) return x->right;  // the header
    if (x->left) return maximum(x->left);
    Node* y = x->parent;
    while (x == y->left) {
        x = y;
        y = y->parent;
    }
    return y;
}

void insertAndRebalance(bool left, Node* x, Node* p, Node& header) {
    Node*& root = header.parent;
    x->parent = p;
    x->left = x->right = nullptr;
    x->color = kRed;
    // p is the header only when the tree is empty, so x becomes the root, the leftmost and the
    // rightmost at once.
    if (left) {
        p->left = x;  // also the leftmost when p is the header
        if (p == &header) {
            root = x;
            header.right = x;
        } else if (p == header.left) {
            header.left = x;
        }
    } else {
        p->right = x;
        if (p == header.right) header.right = x;
    }
    // A red parent is never the root, so grand is always a real node.
    while (x != root && x->parent->color == kRed) {
        Node* const grand = x->parent->parent;
        if (x->parent == grand->left) {
            Node* const uncle = grand->right;
            // A red uncle is recoloured black together with the parent, and the violation moves
            // two levels up.
            if (!isBlack(uncle)) {
                x->parent->color = kBlack;
                uncle->color = kBlack;
                grand->color = kRed;
                x = grand;
            } else {
                // A zig-zag is first rotated into a straight line so that one rotation at grand
                // finishes the repair.
                if (x == x->parent->right) {
                    x = x->parent;
                    rotateLeft(x, root);
                }
                x->parent->color = kBlack;
                grand->color = kRed;
                rotateRight(grand, root);
            }
        } else {
            Node* const uncle = grand->left;
            if (!isBlack(uncle)) {
                x->parent->color = kBlack;
                uncle->color = kBlack;
                grand->color = kRed;
                x = grand;
            } else {
                if (x == x->parent->left) {
                    x = x->parent;
                    rotateRight(x, root);
                }
                x->parent->color = kBlack;
                grand->color = kRed;
                rotateLeft(grand, root);
            }
        }
    }
    // Recolouring can turn the root red, and this restores it.
    root->color = kBlack;
}

void eraseAndRebalance(Node* z, Node& header) {
    Node*& root = header.parent;
    Node*& leftmost = header.left;
    Node*& rightmost = header.right;
    Node* y = z;  // the node that leaves its place
    Node* x = nullptr;
    Node* xParent = nullptr;
    // With at most one child, z itself leaves its place and x is that child, which may be null.
    if (!y->left) {
        x = y->right;
    } else if (!y->right) {
        x = y->left;
    } else {
        y = minimum(y->right);  // z's successor takes z's place
        x = y->right;
    }
    // xParent is tracked separately because x may be null and then carries no parent link.
    if (y != z) {
        z->left->parent = y;
        y->left = z->left;
        if (y != z->right) {
            xParent = y->parent;
            if (x) x->parent = y->parent;
            y->parent->left = x;
            y->right = z->right;
            z->right->parent = y;
        } else {
            xParent = y;
        }
        if (root == z)
            root = y;
        else if (z->parent->left == z)
            z->parent->left = y;
        else
            z->parent->right = y;
        y->parent = z->parent;
        // z's position keeps its original colour, and y = z then stands for the colour that was
        // removed.
        std::swap(y->color, z->color);
        y = z;  // the colour that left the tree is z's now
    } else {
        xParent = y->parent;
        if (x) x->parent = y->parent;
        if (root == z)
            root = x;
        else if (z->parent->left == z)
            z->parent->left = x;
        else
            z->parent->right = x;
        // Only a node with at most one child can be an extreme. For example, erasing the only node
        // makes leftmost and rightmost the header again.
        if (leftmost == z) leftmost = z->right ? minimum(x) : z->parent;
        if (rightmost == z) rightmost = z->left ? maximum(x) : z->parent;
    }
    // Removing a red node leaves every black height unchanged.
    if (y->color == kRed) return;
    // x carries an extra black and moves up until it meets a red node or the root.
    while (x != root && isBlack(x)) {
        if (x == xParent->left) {
            Node* w = xParent->right;
            // A red sibling is rotated above xParent so that the new sibling is black.
            if (w->color == kRed) {
                w->color = kBlack;
                xParent->color = kRed;
                rotateLeft(xParent, root);
                w = xParent->right;
            }
            if (isBlack(w->left) && isBlack(w->right)) {
                w->color = kRed;
                x = xParent;
                xParent = xParent->parent;
            } else {
                // When only the near nephew is red, a rotation makes the far one red, and the
                // final rotation then absorbs the extra black.
                if (isBlack(w->right)) {
                    w->left->color = kBlack;
                    w->color = kRed;
                    rotateRight(w, root);
                    w = xParent->right;
                }
                w->color = xParent->color;
                xParent->color = kBlack;
                if (w->right) w->right->color = kBlack;
                rotateLeft(xParent, root);
                break;
            }
        } else {
            Node* w = xParent->left;
            if (w->color == kRed) {
                w->color = kBlack;
                xParent->color = kRed;
                rotateRight(xParent, root);
                w = xParent->left;
            }
            if (isBlack(w->right) && isBlack(w->left)) {
                w->color = kRed;
                x = xParent;
                xParent = xParent->parent;
            } else {
                if (isBlack(w->left)) {
                    w->right->color = kBlack;
                    w->color = kRed;
                    rotateLeft(w, root);
                    w = xParent->left;
                }
                w->color = xParent->color;
                xParent->color = kBlack;
                if (w->left) w->left->color = kBlack;
                rotateRight(xParent, root);
                break;
            }
        }
    }
    if (x) x->color = kBlack;
}

}  // namespace qvmap
