#pragma once
// The channel tree of a session: the top channel (the root) and the
// sub-channels below it, reported one at a time and in any order with their
// user counts. A child reported before its parent waits and is linked when
// the parent comes. flush writes the counts into the host's "tblChannelData"
// of the root's database: each changed channel's own counts, and for every
// channel on the way up the users of its whole sub-tree. No lock: one owner
// thread.
#include <cstdint>

#include "protocol/framlek_api.h"

struct FRAMLEK_API ProtoSInfoNode {
    std::uint32_t sid = 0;
    std::uint32_t pid = 0;  // 0 or 0xFFFFFFFF: none
    std::uint32_t realInnerUserCount = 0;
    std::uint32_t innerUserCount = 0;  // users directly in the channel
};

class FRAMLEK_API IProtoSInfoTree {
public:
    virtual ~IProtoSInfoTree();
    virtual bool insertNode(const ProtoSInfoNode& node) = 0;
    virtual bool delNode(unsigned int sid) = 0;
    virtual bool getNodeBySid(unsigned int sid, ProtoSInfoNode& out) = 0;
    virtual void flush() = 0;
};

class ProtoSInfoTreeImpl;

class FRAMLEK_API ProtoSInfoTree : public IProtoSInfoTree {
public:
    explicit ProtoSInfoTree(unsigned int rootSid);
    ~ProtoSInfoTree() override;
    ProtoSInfoTree(const ProtoSInfoTree&) = delete;
    ProtoSInfoTree& operator=(const ProtoSInfoTree&) = delete;

    // Inserts a new channel, or updates a known one (moving it when its
    // parent changed). False for an invalid id or a report that would make a
    // channel its own ancestor.
    bool insertNode(const ProtoSInfoNode& node) override;
    // Removes the channel with its whole sub-tree; the root empties the tree.
    bool delNode(unsigned int sid) override;
    bool getNodeBySid(unsigned int sid, ProtoSInfoNode& out) override;
    void flush() override;

private:
    ProtoSInfoTreeImpl* mImpl;
};
