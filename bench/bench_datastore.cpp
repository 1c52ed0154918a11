// Channel-tree flush with 10% of the channels changed, at 100, 1,000 and
// 10,000 channels, against the same flush computing every written sub-tree
// total by a full walk (the reference, in this file); and role resolution of
// 10,000 (user, channel) pairs through a channel hierarchy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/datacenter/datacenter.h"
#include "platform/win/strings.h"
#include "protocol/datastore/proto_data_store.h"
#include "protocol/datastore/proto_sinfo_tree.h"
#include "protocol/datastore/proto_uroler.h"

namespace {

// Defines tblChannelData, keyed by dwSid through a hash_map index, plus the fldChannelData
// fieldset; channelDatabase writes this text to a file because its loadDataTemplate is given a
// path.
const char* const kTemplate = R"(<tables>
<table name="tblChannelData" index-col="dwSid" index-type="hash_map">
  <col name="dwSid" type="dword"/><col name="dwPid" type="dword"/>
  <col name="dwUserCount" type="dword"/><col name="dwInnerUserCount" type="dword"/>
  <col name="dwRealInnerUserCount" type="dword"/>
</table>
<fieldset name="fldChannelData"><col name="bChannelSvcV5" type="bool"/></fieldset>
</tables>)";

NAME_ID N(const char16_t* s) {
    return Data::internName(s);
}

// Channel i (0 = the root) has the parent (i - 1) / fanout; sids start at
// base.
struct Shape {
    // With fanout 8, channels 1 to 8 have parent 0 and channels 9 to 16 have parent 1; with fanout
    // 1, each channel's parent is the channel before it. parentIndex is only called for i above 0,
    // since every caller tests i == 0 first.
    unsigned base, count, fanout;
    unsigned sid(unsigned i) const { return base + i; }
    unsigned parentIndex(unsigned i) const { return (i - 1) / fanout; }
};

// Drops any database already under this id so a rerun starts empty, writes the template into
// TMPDIR, or /tmp when it is unset, and inserts one row per channel; the root's dwPid is 0.
comptr<Data::IDatabase> channelDatabase(const Shape& s) {
    Data::dropDatabase(s.base);
    comptr<Data::IDatabase> db = Data::createDatabase(s.base);
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/bench_channels.xml";
    std::ofstream(path) << kTemplate;
    db->loadDataTemplate(win::utf8ToUtf16(path).c_str());
    comptr<Data::ITableEdit> t = db->getTableEdit(N(u"tblChannelData"));
    t->beginEditMode();
    for (unsigned i = 0; i < s.count; ++i) {
        comptr<Data::IRowEdit> r = t->newRow();
        r->setDword(N(u"dwSid"), s.sid(i));
        r->setDword(N(u"dwPid"), i == 0 ? 0 : s.sid(s.parentIndex(i)));
        t->insertRow(r.get());
    }
    t->endEditMode();
    return db;
}

// Seeded with count, so both tree benchmarks pick the same channels for the same size. The count /
// 10 picks, e.g. 1,000 of 10,000, can repeat; only BM_TreeFlushFullWalk removes duplicates.
std::vector<unsigned> tenPercent(unsigned count) {
    std::mt19937 rng(count);
    std::vector<unsigned> picked;
    for (unsigned i = 0; i < count / 10; ++i) picked.push_back(rng() % count);
    return picked;
}

// Between two flushes the reports and everything else of the process run:
// each measured flush starts with caches that hold none of the tree, so that
// the two flushes compare from the same state.
void coolCaches() {
    // 8 << 20 is 8,388,608 bytes, written at a 64-byte stride, so one byte is touched per 64-byte
    // block; the buffer is static, so it is allocated only once.
    static std::vector<char> junk(8 << 20);
    for (std::size_t k = 0; k < junk.size(); k += 64) junk[k] += 1;
    benchmark::DoNotOptimize(junk.data());
}

ProtoSInfoNode report(const Shape& s, unsigned i, unsigned users) {
    ProtoSInfoNode n;
    n.sid = s.sid(i);
    n.pid = i == 0 ? 0 : s.sid(s.parentIndex(i));
    n.innerUserCount = users;
    return n;
}

// Every node is reported and flushed once before timing starts, so each measured flush covers only
// the dirty reports. The user counts rotate with round, e.g. i = 3 gives 5 in round one and 6 in
// round two, so every report changes a value.
void BM_TreeFlush(benchmark::State& state) {
    const Shape s{100000, static_cast<unsigned>(state.range(0)),
                  static_cast<unsigned>(state.range(1))};
    comptr<Data::IDatabase> db = channelDatabase(s);
    ProtoSInfoTree tree(s.base);
    for (unsigned i = 0; i < s.count; ++i) tree.insertNode(report(s, i, 1 + i % 7));
    tree.flush();
    const std::vector<unsigned> dirty = tenPercent(s.count);
    unsigned round = 0;
    for (auto _ : state) {
        // The re-reports and the cache cooling run with timing paused, so only tree.flush() is
        // measured.
        state.PauseTiming();
        ++round;
        for (unsigned i : dirty) tree.insertNode(report(s, i, 1 + (i + round) % 7));
        coolCaches();
        state.ResumeTiming();
        tree.flush();
    }
    state.counters["channels"] = s.count;
    Data::dropDatabase(s.base);
}

// The reference: the same writes, each sub-tree total by a full walk.
struct RefTree {
    // inner is the node's own user count, parent is the node's index or -1 for the root, and
    // children lists the indices of its child nodes.
    struct Node {
        unsigned sid, inner;
        int parent;
        std::vector<unsigned> children;
    };
    std::vector<Node> nodes;

    // Initial counts are 1 + i % 7, the same values BM_TreeFlush reports before its first flush;
    // child lists fill in index order.
    explicit RefTree(const Shape& s) {
        for (unsigned i = 0; i < s.count; ++i)
            nodes.push_back({s.sid(i), 1 + i % 7, i == 0 ? -1 : int(s.parentIndex(i)), {}});
        for (unsigned i = 1; i < s.count; ++i) nodes[s.parentIndex(i)].children.push_back(i);
    }
    // Recurses over the whole sub-tree on every call; with fanout 1 and 10,000 channels, the call
    // from the child of the root goes about 10,000 levels deep.
    std::uint32_t total(unsigned i) const {
        std::uint32_t sum = nodes[i].inner;
        for (unsigned c : nodes[i].children) sum += total(c);
        return sum;
    }
    // For each dirty node, writes its own count, then walks toward the root, writing each
    // ancestor's sub-tree total. The walk stops at the first sid already in written, since that
    // node and everything above it were written earlier in this flush. The root, index 0, is given
    // only its own count and ends the walk.
    void flush(Data::ITableEdit* edit, const std::vector<unsigned>& dirty) {
        static const NAME_ID users = N(u"dwUserCount"), inner = N(u"dwInnerUserCount");
        edit->beginEditMode();
        std::unordered_set<unsigned> written;
        for (unsigned d : dirty) {
            if (auto own = edit->getRowEdit(ROW_KEY::integer(nodes[d].sid)))
                own->setDword(inner, nodes[d].inner);
            for (int x = int(d); x >= 0; x = nodes[x].parent) {
                if (!written.insert(nodes[x].sid).second) break;
                auto row = edit->getRowEdit(ROW_KEY::integer(nodes[x].sid));
                if (x == 0) {
                    row->setDword(users, nodes[0].inner);
                    break;
                }
                row->setDword(users, total(unsigned(x)));
            }
        }
        edit->endEditMode();
    }
};

// Base 200000 keeps this database id apart from BM_TreeFlush's 100000; duplicates are removed so
// each dirty node starts only one walk.
void BM_TreeFlushFullWalk(benchmark::State& state) {
    const Shape s{200000, static_cast<unsigned>(state.range(0)),
                  static_cast<unsigned>(state.range(1))};
    comptr<Data::IDatabase> db = channelDatabase(s);
    comptr<Data::ITableEdit> edit = db->getTableEdit(N(u"tblChannelData"));
    RefTree ref(s);
    std::vector<unsigned> dirty = tenPercent(s.count);
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    unsigned round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (unsigned i : dirty) ref.nodes[i].inner = 1 + (i + round) % 7;
        coolCaches();
        state.ResumeTiming();
        ref.flush(edit.get(), dirty);
    }
    state.counters["channels"] = s.count;
    Data::dropDatabase(s.base);
}

// Registers nine cases, every size paired with fanout 8, 2 and 1, and names both arguments.
void treeArgs(benchmark::internal::Benchmark* b) {
    // fanout 1: one chain of nested sub-channels, the worst case of a full walk.
    for (int fanout : {8, 2, 1})
        for (int n : {100, 1000, 10000}) b->Args({n, fanout});
    b->ArgNames({"channels", "fanout"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_TreeFlush)->Apply(treeArgs);
BENCHMARK(BM_TreeFlushFullWalk)->Apply(treeArgs);

// 10,000 users in a session of 1,000 channels, each asked about one channel.
void BM_RoleResolution(benchmark::State& state) {
    using protocol::session::ChannelRoler;
    using protocol::session::MRolerAndCh;
    // Uses 1,000 channels with fanout 8 under a third database id, 300000.
    const Shape s{300000, 1000, 8};
    comptr<Data::IDatabase> db = channelDatabase(s);
    ProtoURoler roler(s.base, false);
    std::mt19937 rng(7);
    constexpr unsigned kPairs = 10000;
    std::vector<std::pair<unsigned, unsigned>> asked;
    for (unsigned uid = 1; uid <= kPairs; ++uid) {
        const unsigned ch = s.sid(rng() % s.count);
        std::vector<MRolerAndCh> roles;
        // Each uid gets one of four role sets by uid % 4: a single role on sid 0, which is no
        // channel of the table; a role on one channel plus sid 0; a role on one channel plus the
        // root, sid s.base; or roles on two random channels.
        switch (uid % 4) {
            case 0:
                roles = {{0, ChannelRoler(88)}};
                break;
            case 1:
                roles = {{ch, ChannelRoler(150)}, {0, ChannelRoler(66)}};
                break;
            case 2:
                roles = {{ch, ChannelRoler(100)}, {s.base, ChannelRoler(50)}};
                break;
            default:
                roles = {{ch, ChannelRoler(150)}, {s.sid(rng() % s.count), ChannelRoler(150)}};
        }
        roler.addRoler(uid, roles);
        // The channel asked about is drawn separately from the channels that hold roles, so it
        // usually differs from them.
        asked.emplace_back(uid, s.sid(rng() % s.count));
    }
    // All roles are added before timing starts, so only getRoler is measured; sum keeps the
    // results observed.
    for (auto _ : state) {
        int sum = 0;
        for (auto [uid, sid] : asked) sum += roler.getRoler(uid, sid);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
    state.counters["pairs"] = kPairs;
    Data::dropDatabase(s.base);
}
BENCHMARK(BM_RoleResolution)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
