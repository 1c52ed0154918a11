/*
 * Builds a channel tree from node reports that may arrive in any order, and writes user counts
 * into the host's channel table on flush. mNodes owns every node. A node whose parent has not
 * arrived yet waits in mWaiting under that parent's id, and is linked in when the parent is
 * inserted. link, detach and addUp keep each total in step as nodes move, and changes queue nodes
 * in mDirty. flush then writes the queued nodes and their ancestors in one edit pass.
 */
#include "protocol/datastore/impl/proto_sinfo_tree_impl.h"

#include <algorithm>
#include <unordered_set>

#include "base/datacenter/datacenter.h"
#include "protocol/common/proto_log.h"
#include "protocol/datastore/proto_dc_names.h"

namespace {
// kNone and 0 both mean no parent, and verifySid rejects these same two values as channel ids.
constexpr unsigned int kNone = 0xFFFFFFFFu;

bool hasParentId(unsigned int pid) {
    return pid != 0 && pid != kNone;
}
}  // namespace

ProtoSInfoTreeImpl::ProtoSInfoTreeImpl(unsigned int rootSid) : mRootSid(rootSid) {}

ProtoSInfoTreeImpl::~ProtoSInfoTreeImpl() = default;

bool ProtoSInfoTreeImpl::verifySid(unsigned int sid) {
    if (hasParentId(sid)) return true;
    PLOG("ProtoSInfoTreeImpl::verifySid, invalid sid", sid);
    return false;
}

ProtoSInfoTreeImpl::Node* ProtoSInfoTreeImpl::findNode(unsigned int sid) {
    if (!verifySid(sid)) return nullptr;
    auto it = mNodes.find(sid);
    return it == mNodes.end() ? nullptr : it->second.get();
}

void ProtoSInfoTreeImpl::addUp(Node* from, std::uint32_t delta) {
    for (Node* x = from; x; x = x->parent) x->total += delta;
}

void ProtoSInfoTreeImpl::link(Node* child, Node* parent) {
    child->parent = parent;
    parent->children.push_back(child);
    addUp(parent, child->total);
}

// Relies on info.pid still naming the parent the node waits for, so callers change pid only after
// this runs.
void ProtoSInfoTreeImpl::detach(Node* node) {
    if (Node* parent = node->parent) {
        std::erase(parent->children, node);
        // Adding 0u - total wraps modulo 2^32 and so subtracts: with a total of 5, each ancestor
        // loses 5.
        addUp(parent, 0u - node->total);
        node->parent = nullptr;
        return;
    }
    // An emptied waiting set stays in the table.
    if (auto w = mWaiting.find(node->info.pid); w != mWaiting.end())
        w->second.erase(node->info.sid);
}

bool ProtoSInfoTreeImpl::insertNode(const ProtoSInfoNode& n) {
    if (!verifySid(n.sid)) {
        PLOG("ProtoSInfoTreeImpl::insertNode, failed");
        return false;
    }
    if (mNodes.count(n.sid)) {
        PLOG("ProtoSInfoTreeImpl::insertNode, failed as sid exist");
        return false;
    }
    const bool hasPid = hasParentId(n.pid);
    Node* parent = nullptr;
    if (hasPid) {
        auto p = mNodes.find(n.pid);
        parent = p == mNodes.end() ? nullptr : p->second.get();
    }
    // The new node adopts the nodes waiting for it: a parent whose top-most
    // ancestor is one of them would become the new node's own descendant.
    auto waiting = mWaiting.find(n.sid);
    // Example: node 5 waits for an absent 3, and node 7 is linked under 5. Inserting 3 with pid 7
    // finds top 5 among 3's waiters, so it is refused. Otherwise 7 would sit under 5, 5 under 3
    // and 3 under 7, and addUp would never stop.
    bool cycle = n.pid == n.sid;
    if (parent && waiting != mWaiting.end()) {
        Node* top = parent;
        while (top->parent) top = top->parent;
        auto w = waiting->second.find(top->info.sid);
        cycle = cycle || (w != waiting->second.end() && w->second == top);
    }
    if (cycle) {
        PLOG("ProtoSInfoTreeImpl::insertNode, failed as cycle", n.sid);
        return false;
    }

    auto owned = std::make_unique<Node>();
    Node* node = owned.get();
    node->info = n;
    node->total = n.innerUserCount;
    mNodes.emplace(n.sid, std::move(owned));

    if (waiting != mWaiting.end()) {
        for (const auto& [sid, child] : waiting->second) link(child, node);
        mWaiting.erase(waiting);
    }
    // With a valid but absent pid the node waits for that pid. The root is the exception: it is
    // only logged and stays a top-level node.
    if (hasPid) {
        if (parent)
            link(node, parent);
        else if (n.sid == mRootSid)
            PLOG("ProtoSInfoTreeImpl::insertNode, root 's parent should be NULL");
        else
            mWaiting[n.pid].emplace(n.sid, node);
    }
    // A node inserted with a zero count is not queued for flush.
    if (n.innerUserCount != 0) markDirty(node);
    return true;
}

bool ProtoSInfoTreeImpl::updateNode(const ProtoSInfoNode& n) {
    Node* node = findNode(n.sid);
    if (!node) return false;
    if (n.pid != node->info.pid) {
        Node* newParent = findNode(n.pid);
        findNode(node->info.pid);  // the old parent: only its sid check shows
        // Refuses a move under the node itself or any of its descendants. For example, 3 with
        // child 5 cannot take pid 5, because the walk up from 5 reaches 3.
        for (Node* x = newParent; x; x = x->parent) {
            if (x == node) {
                PLOG("ProtoSInfoTreeImpl::updateNode, failed as cycle", n.sid);
                return false;
            }
        }
        detach(node);
        node->info.pid = n.pid;
        if (newParent)
            link(node, newParent);
        else if (n.sid == mRootSid)
            PLOG(" ProtoSInfoTreeImpl::updateNode, root could not change it's pid");
        else
            mWaiting[n.pid].emplace(n.sid, node);  // an invalid new pid waits too
    }
    // Only pid and the two counts are taken from n, and the node is queued even if neither
    // changed.
    markDirty(node);
    // The change goes up as a difference wrapped to 32 bits: a count going from 10 to 4 adds 2^32
    // - 6, which lowers each total by 6.
    addUp(node, n.innerUserCount - node->info.innerUserCount);
    node->info.innerUserCount = n.innerUserCount;
    node->info.realInnerUserCount = n.realInnerUserCount;
    return true;
}

void ProtoSInfoTreeImpl::markDirty(Node* node) {
    if (node->dirty) return;
    node->dirty = true;
    mDirty.push_back(node);
}

// Erases top, its linked descendants and, in turn, the nodes waiting for any erased sid. top must
// already be detached.
void ProtoSInfoTreeImpl::eraseSubTree(Node* top) {
    // Iterative: a report of a long chain must not exhaust the stack.
    std::vector<Node*> pending{top};
    std::vector<unsigned int> doomed;
    bool dirtyGone = false;
    while (!pending.empty()) {
        Node* x = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), x->children.begin(), x->children.end());
        if (auto w = mWaiting.find(x->info.sid); w != mWaiting.end()) {
            for (const auto& [sid, child] : w->second) pending.push_back(child);
            mWaiting.erase(w);
        }
        // Flags are cleared here so the pass below drops exactly the erased nodes from mDirty,
        // since every other listed node is still flagged.
        dirtyGone |= x->dirty;
        x->dirty = false;
        doomed.push_back(x->info.sid);
    }
    if (dirtyGone) std::erase_if(mDirty, [](const Node* n) { return !n->dirty; });
    // Nodes are freed only after the walk, which reads their children, and after mDirty no longer
    // points at them.
    for (unsigned int sid : doomed) mNodes.erase(sid);
}

void ProtoSInfoTreeImpl::clear() {
    mDirty.clear();
    mWaiting.clear();
    mNodes.clear();
}

bool ProtoSInfoTreeImpl::delNode(unsigned int sid) {
    if (!verifySid(sid)) {
        PLOG("ProtoSInfoTreeImpl::delNode, invalid node");
        return false;
    }
    auto it = mNodes.find(sid);
    if (it == mNodes.end()) {
        PLOG("ProtoSInfoTreeImpl::delNode, no exist sid ", sid);
        return false;
    }
    if (sid == mRootSid) {
        clear();
        return true;
    }
    Node* node = it->second.get();
    detach(node);
    eraseSubTree(node);
    return true;
}

bool ProtoSInfoTreeImpl::getNodeBySid(unsigned int sid, ProtoSInfoNode& out) {
    Node* node = findNode(sid);
    if (!node) return false;
    out = node->info;
    return true;
}

void ProtoSInfoTreeImpl::flush() {
    if (!verifySid(mRootSid)) return;
    comptr<Data::IDatabase> db = Data::queryDatabase(mRootSid);
    comptr<Data::ITable> table =
        db ? db->getTable(protodc::tblChannelData) : comptr<Data::ITable>();
    comptr<Data::ITableEdit> edit = table ? table->getTableEdit() : comptr<Data::ITableEdit>();
    // A table the host's templates do not define counts as absent: the
    // counts wait for a later flush.
    if (!edit || !edit->getKeyColumn().valid()) return;

    edit->beginEditMode();
    // Channels this flush has walked through. A walk that meets one would only
    // repeat what the first walk did above it, so it stops there.
    std::unordered_set<unsigned int> seen;
    const auto rowOf = [&](unsigned int sid) { return edit->getRowEdit(ROW_KEY::integer(sid)); };
    std::sort(mDirty.begin(), mDirty.end(),
              [](const Node* a, const Node* b) { return a->info.sid < b->info.sid; });
    for (Node* node : mDirty) {
        node->dirty = false;
        // A dirty node's own counts are written before the seen check, so a node that an earlier
        // walk passed through still gets them.
        comptr<Data::IRowEdit> own = rowOf(node->info.sid);
        if (own) {
            own->setDword(protodc::dwInnerUserCount, node->info.innerUserCount);
            own->setDword(protodc::dwRealInnerUserCount, node->info.realInnerUserCount);
        }
        // Up to the root, or to a channel already seen; a channel without a
        // row is passed over.
        for (Node* x = node; x; x = x->parent) {
            // Example: dirty nodes 4 and 6 are both under 2, which is under root 1. The walk from
            // 4 writes 4, 2 and 1. The walk from 6 writes 6, then stops at 2, whose total is
            // already current.
            if (!verifySid(x->info.sid) || !seen.insert(x->info.sid).second) break;
            comptr<Data::IRowEdit> row = x == node ? own : rowOf(x->info.sid);
            if (!row) continue;
            // The root's row gets its own inner count, not its sub-tree total.
            if (x->info.sid == mRootSid) {
                row->setDword(protodc::dwUserCount, x->info.innerUserCount);
                break;
            }
            row->setDword(protodc::dwUserCount, x->total);
        }
    }
    mDirty.clear();
    edit->endEditMode();
}
