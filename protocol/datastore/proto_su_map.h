#pragma once
// Which users are in which channels, in both directions. fetch hands out up
// to a number of ids and removes them, so a caller can work through a
// channel's users in batches. Nodes live in the memory pool. No lock: one
// owner at a time.
#include <map>
#include <set>
#include <vector>

#include "protocol/common/qv_containers.h"
#include "protocol/framlek_api.h"

// uid -> the channel the user is in.
class FRAMLEK_API ProtoUSMap {
public:
    using Map = QVMap<unsigned int, unsigned int>;

    ProtoUSMap();
    ~ProtoUSMap();
    ProtoUSMap(const ProtoUSMap& o);
    ProtoUSMap& operator=(const ProtoUSMap& o);

    // Adds the uids not yet present; a present uid keeps its channel.
    void add(const std::map<unsigned int, unsigned int>& uidToSid);
    // Sets the uid's channel, replacing the one it had.
    void add(unsigned int uid, unsigned int sid);
    void change(unsigned int uid, unsigned int sid);
    void remove(unsigned int uid);
    // 0 for an unknown uid.
    unsigned int getPid(unsigned int uid);
    // Moves up to count uids, smallest first, to the end of out; returns how many.
    unsigned int fetch(std::vector<unsigned int>& out, unsigned int count);
    Map& getMap();
    unsigned int size();
    void clear();

private:
    Map mMap;
};

// sid -> the set of uids in it. A channel may stay with an empty set.
class FRAMLEK_API ProtoSUMap {
public:
    using Map = QVMap<unsigned int, QVSet<unsigned int>>;

    ProtoSUMap();
    ~ProtoSUMap();
    ProtoSUMap(const ProtoSUMap& o);
    ProtoSUMap& operator=(const ProtoSUMap& o);

    // Copies in the channels not yet present; a present one keeps its set.
    void add(const Map& sidToUids);
    void add(const std::map<unsigned int, unsigned int>& uidToSid);
    void add(const std::map<unsigned int, std::vector<unsigned int>>& sidToUids);
    // The channel's set grows by uids (created when absent, even for none).
    void add(unsigned int sid, const std::set<unsigned int>& uids);
    void add(unsigned int sid, const std::vector<unsigned int>& uids);
    void add(unsigned int sid, unsigned int uid);
    bool find(unsigned int sid, unsigned int uid);
    // The channel stays, even with its set emptied.
    void remove(unsigned int sid, unsigned int uid);
    // out := up to count uids, from sid first, then from the channels with
    // the smallest ids; what is handed out is removed.
    void fetch(unsigned int sid, std::vector<unsigned int>& out, unsigned int count);
    void clear();

private:
    Map mMap;
};

// sid -> the list of uids in it, in the order given, duplicates kept.
class FRAMLEK_API ProtoSUVecMap {
public:
    using Map = QVMap<unsigned int, QVVector<unsigned int>>;

    ProtoSUVecMap();
    ~ProtoSUVecMap();
    ProtoSUVecMap(const ProtoSUVecMap& o);
    ProtoSUVecMap& operator=(const ProtoSUVecMap& o);

    // Copies in the channels not yet present; a present one keeps its list.
    void add(const Map& sidToUids);
    void add(const std::map<unsigned int, std::vector<unsigned int>>& sidToUids);
    // A new channel gets a copy of uids; a known one gets them in front.
    void add(unsigned int sid, const std::vector<unsigned int>& uids);
    bool find(unsigned int sid, unsigned int uid);
    // Removes every occurrence; a channel left empty is removed.
    void remove(unsigned int sid, unsigned int uid);
    // out := the first count uids of sid's list, which leave it; a list
    // handed out whole takes its channel with it. Nothing for an unknown sid.
    void fetch(unsigned int sid, std::vector<unsigned int>& out, unsigned int count);
    // out := a copy of sid's whole list; false, out untouched, when it is
    // absent or empty.
    bool try_fetch(unsigned int sid, std::vector<unsigned int>& out);
    void clear();

private:
    Map mMap;
};
