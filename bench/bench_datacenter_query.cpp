// The 100,000-row table again: a filtered, sorted, limited query, and a view
// that follows 10,000 keyed updates, against SQLite's in-memory database
// doing the same work with an index on the filtered and sorted column.
// That index holds (score, rowid) and id is the rowid, so SQLite answers the
// query from the index alone, reading about 100 entries; the table here has
// its hash index on id only and scans every row. The same query without the
// score index is measured too, as the like-for-like scan.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "base/datacenter/database_impl.h"
#include "base/datacenter/datacenter.h"
#include "base/datacenter/filter.h"

namespace {

constexpr uint32_t kRows = 100000;
constexpr uint32_t kUpdates = 10000;
constexpr uint32_t kBelow = 50000;  // the filter keeps about half the rows
constexpr uint32_t kLimit = 100;

const std::string kTemplate =
    R"(<tables><table name="bench.q" index-col="id" index-type="hash_map">
       <col name="id" type="dword"/><col name="score" type="dword"/><col name="name" type="string"/>
       </table><view name="bench.low" owner-table="bench.q"/></tables>)";

NAME_ID col(const char16_t* s) {
    return Data::internName(s);
}

// Scores are a permutation of 0..kRows-1, so the order has no ties.
std::vector<uint32_t> scores() {
    std::vector<uint32_t> v(kRows);
    for (uint32_t i = 0; i < kRows; ++i) v[i] = i;
    std::shuffle(v.begin(), v.end(), std::mt19937(11));
    return v;
}

struct Table {
    comptr<Data::IDatabase> db;
    comptr<Data::ITableEdit> t;
};

Table makeTable() {
    Table out;
    auto* impl = new Data::CDatabaseImpl(0);
    out.db.attach(impl);
    impl->context()->loadDataTemplate(kTemplate.data(), static_cast<int>(kTemplate.size()));
    const comptr<Data::ITableEdit> t = out.db->createTableEdit(col(u"bench.q"));
    out.t = t;
    const NAME_ID score = col(u"score"), name = col(u"name");
    const std::vector<uint32_t> s = scores();
    out.t->beginEditMode();
    for (uint32_t i = 0; i < kRows; ++i) {
        auto r = out.t->getOrInsertRow(ROW_KEY::integer(i)).second;
        r->setDword(score, s[i]);
        r->setString(name, u"user");
    }
    out.t->endEditMode();
    return out;
}

sqlite3* makeSqlite(bool scoreIndex = true) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, score INTEGER, name TEXT)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,'user')", -1, &st, nullptr);
    const std::vector<uint32_t> s = scores();
    for (uint32_t i = 0; i < kRows; ++i) {
        sqlite3_bind_int(st, 1, static_cast<int>(i));
        sqlite3_bind_int(st, 2, static_cast<int>(s[i]));
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (scoreIndex) sqlite3_exec(db, "CREATE INDEX t_score ON t(score)", nullptr, nullptr, nullptr);
    return db;
}

const char* const kQuery = "SELECT id FROM t WHERE score < ? ORDER BY score DESC LIMIT ?";

std::vector<uint32_t> sqliteIds(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kQuery, -1, &st, nullptr);
    sqlite3_bind_int(st, 1, static_cast<int>(kBelow));
    sqlite3_bind_int(st, 2, static_cast<int>(kLimit));
    std::vector<uint32_t> ids;
    while (sqlite3_step(st) == SQLITE_ROW)
        ids.push_back(static_cast<uint32_t>(sqlite3_column_int(st, 0)));
    sqlite3_finalize(st);
    return ids;
}

void DataCenter_FilteredSortedLimited(benchmark::State& s) {
    Table tb = makeTable();
    Data::CFilterAND f;
    f.less(col(u"score"), Data::QVVariant(kBelow));
    Data::CFilterOption o;
    o.orderBy(col(u"score"), 0).setLimit(kLimit);
    comptr<Data::ITable> r = tb.t->getTable();
    {
        // Both sides must answer the same query.
        comptr<Data::IRowArray> a = r->queryRowArray(f, o);
        std::vector<uint32_t> ids;
        for (int i = 0; i < a->size(); ++i) ids.push_back(a->getAt(i)->getDword(col(u"id")));
        sqlite3* db = makeSqlite();
        const bool same = ids == sqliteIds(db);
        sqlite3_close(db);
        if (!same) {
            s.SkipWithError("the rows differ from SQLite's");
            return;
        }
    }
    for (auto _ : s) {
        comptr<Data::IRowArray> a = r->queryRowArray(f, o);
        benchmark::DoNotOptimize(a->size());
    }
}

void sqliteQuery(benchmark::State& s, bool scoreIndex) {
    sqlite3* db = makeSqlite(scoreIndex);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kQuery, -1, &st, nullptr);
    for (auto _ : s) {
        sqlite3_bind_int(st, 1, static_cast<int>(kBelow));
        sqlite3_bind_int(st, 2, static_cast<int>(kLimit));
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) n += sqlite3_column_int(st, 0) >= 0;
        sqlite3_reset(st);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void Sqlite_FilteredSortedLimited(benchmark::State& s) {
    sqliteQuery(s, true);
}

void Sqlite_FilteredSortedLimited_NoScoreIndex(benchmark::State& s) {
    sqliteQuery(s, false);
}

struct Counter : sigslot::has_slots {
    int64_t rows = 0;
    void on(comptr<Data::IRowArray> a) { rows += a->size(); }
};

// 10,000 keyed updates in one edit; the view hands out the rows that entered,
// left or changed inside it.
void DataCenter_ViewFollowsUpdates(benchmark::State& s) {
    Table tb = makeTable();
    comptr<Data::IView> v = tb.t->getTable()->getView(col(u"bench.low"));
    Data::CFilterAND f;
    f.less(col(u"score"), Data::QVVariant(kBelow));
    v->setFilter(f);
    Counter c;
    v->sigInsertedList().connect(&c, &Counter::on);
    v->sigRemovedList().connect(&c, &Counter::on);
    v->sigChangedList().connect(&c, &Counter::on);
    const NAME_ID score = col(u"score");
    std::mt19937 rng(5);
    for (auto _ : s) {
        tb.t->beginEditMode();
        for (uint32_t i = 0; i < kUpdates; ++i)
            tb.t->getRowEdit(ROW_KEY::integer(rng() % kRows))->setDword(score, rng() % kRows);
        tb.t->endEditMode();
    }
    benchmark::DoNotOptimize(c.rows);
    s.SetItemsProcessed(s.iterations() * kUpdates);
}

// The same updates, then the filtered query again to learn the view's rows.
void Sqlite_UpdatesThenQuery(benchmark::State& s) {
    sqlite3* db = makeSqlite();
    sqlite3_stmt* up = nullptr;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "UPDATE t SET score=? WHERE id=?", -1, &up, nullptr);
    sqlite3_prepare_v2(db, "SELECT id FROM t WHERE score < ?", -1, &q, nullptr);
    std::mt19937 rng(5);
    for (auto _ : s) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (uint32_t i = 0; i < kUpdates; ++i) {
            const uint32_t id = rng() % kRows;
            sqlite3_bind_int(up, 1, static_cast<int>(rng() % kRows));
            sqlite3_bind_int(up, 2, static_cast<int>(id));
            sqlite3_step(up);
            sqlite3_reset(up);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_bind_int(q, 1, static_cast<int>(kBelow));
        int64_t n = 0;
        while (sqlite3_step(q) == SQLITE_ROW) ++n;
        sqlite3_reset(q);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(up);
    sqlite3_finalize(q);
    sqlite3_close(db);
    s.SetItemsProcessed(s.iterations() * kUpdates);
}

BENCHMARK(DataCenter_FilteredSortedLimited)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sqlite_FilteredSortedLimited)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sqlite_FilteredSortedLimited_NoScoreIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(DataCenter_ViewFollowsUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_UpdatesThenQuery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
