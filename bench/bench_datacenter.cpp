// A 100,000-row table: inserts, keyed updates in one edit and keyed reads,
// against SQLite's in-memory database doing the same work in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "base/datacenter/database_impl.h"
#include "base/datacenter/datacenter.h"

namespace {

// Row count shared by every benchmark here, and the multiplier in SetItemsProcessed, so each
// reported rate is per row rather than per iteration.
constexpr uint32_t kRows = 100000;

// Declares bench.t with a hash_map index on id and three columns; the SQLite schema in makeSqlite
// mirrors the same three columns so both sides store the same data.
const std::string kTemplate =
    R"(<tables><table name="bench.t" index-col="id" index-type="hash_map">
       <col name="id" type="dword"/><col name="score" type="dword"/><col name="name" type="string"/>
       </table></tables>)";

NAME_ID col(const char16_t* s) {
    return Data::internName(s);
}

// The template is loaded before createTableEdit so that bench.t is defined when it is looked up by
// its interned name; the comptr takes ownership of the new database through attach.
comptr<Data::ITableEdit> makeTable() {
    comptr<Data::IDatabase> db;
    auto* impl = new Data::CDatabaseImpl(0);
    db.attach(impl);
    impl->context()->loadDataTemplate(kTemplate.data(), static_cast<int>(kTemplate.size()));
    return db->createTableEdit(col(u"bench.t"));
}

// All kRows inserts sit inside one edit-mode bracket, matching the single transaction in
// fillSqlite; row i gets key i and score i, so key 7 holds score 7.
void fill(Data::ITableEdit* t) {
    // Static, so the two names are interned once and reused across every call and iteration.
    static const NAME_ID score = col(u"score"), name = col(u"name");
    t->beginEditMode();
    for (uint32_t i = 0; i < kRows; ++i) {
        auto r = t->getOrInsertRow(ROW_KEY::integer(i)).second;
        r->setDword(score, i);
        r->setString(name, u"user");
    }
    t->endEditMode();
}

sqlite3* makeSqlite() {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, score INTEGER, name TEXT)", nullptr,
                 nullptr, nullptr);
    return db;
}

// One BEGIN/COMMIT around all inserts and one prepared statement, reset after each step so it can
// be bound again; the name is the literal 'user', matching setString in fill.
void fillSqlite(sqlite3* db) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,'user')", -1, &st, nullptr);
    for (uint32_t i = 0; i < kRows; ++i) {
        sqlite3_bind_int(st, 1, static_cast<int>(i));
        sqlite3_bind_int(st, 2, static_cast<int>(i));
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// A fresh table is built on every iteration, so the timing includes database creation and template
// loading as well as the inserts; reading the row count keeps the filled table observed.
void DataCenter_Insert(benchmark::State& s) {
    for (auto _ : s) {
        auto t = makeTable();
        fill(t.get());
        benchmark::DoNotOptimize(t->getRowCount());
    }
    s.SetItemsProcessed(s.iterations() * kRows);
}

// Like DataCenter_Insert, each iteration pays for opening, creating and closing its own database.
void Sqlite_Insert(benchmark::State& s) {
    for (auto _ : s) {
        sqlite3* db = makeSqlite();
        fillSqlite(db);
        sqlite3_close(db);
    }
    s.SetItemsProcessed(s.iterations() * kRows);
}

// The table is built once outside the timed loop; v rises each round so every write changes the
// value, e.g. row 5 gets 6 in round one and 7 in round two.
void DataCenter_UpdateOneEdit(benchmark::State& s) {
    auto t = makeTable();
    fill(t.get());
    const NAME_ID score = col(u"score");
    uint32_t v = 1;
    for (auto _ : s) {
        t->beginEditMode();
        for (uint32_t i = 0; i < kRows; ++i)
            t->getRowEdit(ROW_KEY::integer(i))->setDword(score, i + v);
        t->endEditMode();
        ++v;
    }
    s.SetItemsProcessed(s.iterations() * kRows);
}

void Sqlite_UpdateOneTransaction(benchmark::State& s) {
    sqlite3* db = makeSqlite();
    fillSqlite(db);
    sqlite3_stmt* st = nullptr;
    // Parameter 1 is the new score and parameter 2 the id, so the binds below go in that order.
    sqlite3_prepare_v2(db, "UPDATE t SET score=? WHERE id=?", -1, &st, nullptr);
    int v = 1;
    for (auto _ : s) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (uint32_t i = 0; i < kRows; ++i) {
            sqlite3_bind_int(st, 1, static_cast<int>(i) + v);
            sqlite3_bind_int(st, 2, static_cast<int>(i));
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        ++v;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    s.SetItemsProcessed(s.iterations() * kRows);
}

// Reads go through the table returned by getTable rather than the edit object.
void DataCenter_KeyedRead(benchmark::State& s) {
    auto t = makeTable();
    fill(t.get());
    comptr<Data::ITable> r = t->getTable();
    const NAME_ID score = col(u"score");
    // 64-bit because one round alone sums 0..99999 = 4,999,950,000, which is already past the
    // 32-bit range, and the sum carries over all rounds.
    uint64_t sum = 0;
    for (auto _ : s) {
        for (uint32_t i = 0; i < kRows; ++i) sum += r->getRow(ROW_KEY::integer(i))->getDword(score);
    }
    benchmark::DoNotOptimize(sum);
    s.SetItemsProcessed(s.iterations() * kRows);
}

void Sqlite_KeyedRead(benchmark::State& s) {
    sqlite3* db = makeSqlite();
    fillSqlite(db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT score FROM t WHERE id=?", -1, &st, nullptr);
    uint64_t sum = 0;
    for (auto _ : s) {
        for (uint32_t i = 0; i < kRows; ++i) {
            sqlite3_bind_int(st, 1, static_cast<int>(i));
            // The step returns SQLITE_ROW only when the id exists; the reset rearms the statement
            // for the next bind.
            if (sqlite3_step(st) == SQLITE_ROW)
                sum += static_cast<uint64_t>(sqlite3_column_int(st, 0));
            sqlite3_reset(st);
        }
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(st);
    sqlite3_close(db);
    s.SetItemsProcessed(s.iterations() * kRows);
}

BENCHMARK(DataCenter_Insert)->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_Insert)->Unit(benchmark::kMillisecond);
BENCHMARK(DataCenter_UpdateOneEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_UpdateOneTransaction)->Unit(benchmark::kMillisecond);
BENCHMARK(DataCenter_KeyedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_KeyedRead)->Unit(benchmark::kMillisecond);

}  // namespace

// ru_maxrss is the peak for the whole process across every benchmark it ran, both engines
// together, so it is not a per-engine figure.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::fprintf(stderr, "peak resident memory: %ld KB\n", ru.ru_maxrss);
    return 0;
}
