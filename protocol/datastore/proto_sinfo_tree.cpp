/*
 * Forwards each call to a ProtoSInfoTreeImpl that the tree creates for the root sid and deletes in
 * its own destructor.
 */
#include "protocol/datastore/proto_sinfo_tree.h"

#include "protocol/datastore/impl/proto_sinfo_tree_impl.h"

IProtoSInfoTree::~IProtoSInfoTree() = default;

ProtoSInfoTree::ProtoSInfoTree(unsigned int rootSid) : mImpl(new ProtoSInfoTreeImpl(rootSid)) {}

ProtoSInfoTree::~ProtoSInfoTree() {
    delete mImpl;
}

bool ProtoSInfoTree::insertNode(const ProtoSInfoNode& node) {
    ProtoSInfoNode known;
    // A sid the impl already reports goes to updateNode and any other goes to insertNode, so
    // repeated reports of one channel never reach insertNode twice.
    if (mImpl->getNodeBySid(node.sid, known)) return mImpl->updateNode(node);
    return mImpl->insertNode(node);
}

bool ProtoSInfoTree::delNode(unsigned int sid) {
    return mImpl->delNode(sid);
}

bool ProtoSInfoTree::getNodeBySid(unsigned int sid, ProtoSInfoNode& out) {
    return mImpl->getNodeBySid(sid, out);
}

void ProtoSInfoTree::flush() {
    mImpl->flush();
}
