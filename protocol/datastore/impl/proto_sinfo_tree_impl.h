#pragma once
// The channel tree's work. Every node keeps the user total of its linked
// sub-tree up to date as reports arrive, so a flush costs what the changed
// channels and their ancestors cost, not a walk of every sub-tree written.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "protocol/datastore/proto_sinfo_tree.h"

class ProtoSInfoTreeImpl : public IProtoSInfoTree {
public:
    explicit ProtoSInfoTreeImpl(unsigned int rootSid);
    ~ProtoSInfoTreeImpl() override;
    ProtoSInfoTreeImpl(const ProtoSInfoTreeImpl&) = delete;
    ProtoSInfoTreeImpl& operator=(const ProtoSInfoTreeImpl&) = delete;

    bool insertNode(const ProtoSInfoNode& node) override;
    bool delNode(unsigned int sid) override;
    bool getNodeBySid(unsigned int sid, ProtoSInfoNode& out) override;
    void flush() override;
    virtual bool updateNode(const ProtoSInfoNode& node);

private:
    struct Node {
        ProtoSInfoNode info;
        Node* parent = nullptr;
        std::vector<Node*> children;  // in link order
        // innerUserCount of this node and of every linked descendant, modulo 2^32.
        std::uint32_t total = 0;
        bool dirty = false;  // listed in mDirty
    };
    // Waiting nodes of one absent parent, by sid.
    using WaitSet = std::map<unsigned int, Node*>;

    static bool verifySid(unsigned int sid);
    Node* findNode(unsigned int sid);
    // Adds delta to the totals of from and of every ancestor of it.
    static void addUp(Node* from, std::uint32_t delta);
    void link(Node* child, Node* parent);
    // Takes the node out of its parent's children or its waiting set.
    void detach(Node* node);
    void markDirty(Node* node);
    void eraseSubTree(Node* top);
    void clear();

    const unsigned int mRootSid;
    std::map<unsigned int, std::unique_ptr<Node>> mNodes;  // owns every node
    std::vector<Node*> mDirty;                             // flushed next, in sid order
    std::map<unsigned int, WaitSet> mWaiting;              // by the absent parent's id
};
