// The retry file through its life, and what a tampered or damaged one does.
#include "plugins/report/zconfig.h"

#include <gtest/gtest.h>

#include "platform/fenwix/qvsettings.h"
#include "plugins/report/qobtools.h"
#include "plugins/report/tests/report_test_env.h"

namespace {

using ZelStatis::ZConfig;
namespace fs = std::filesystem;

// Builds a request carrying only the fields onFail writes to the retry file: name, type and desc.
QobUpLogReq failed(const std::string& name, std::int32_t type, const std::string& desc) {
    QobUpLogReq r;
    r.name = name;
    r.type = type;
    r.desc = desc;
    return r;
}

// Holds every out-parameter of readCount together with its return value.
struct Read {
    bool ok = false;
    std::int32_t count = 0;
    std::vector<ZConfig::Entry> entries;
    std::string name;
    std::string feedback;
    std::int32_t type = 0;
};

// Starts from an empty entries vector, because readCount appends to the vector it is given and
// never clears it.
Read read(ZConfig& c, const fs::path& folder) {
    Read r;
    r.ok = c.readCount(folder, r.count, r.entries, r.name, r.feedback, r.type);
    return r;
}

std::u16string value(const fs::path& folder, const std::u16string& key) {
    return QVSettings(folder / ZConfig::kRetryFileName).tagValue(key, u"<none>");
}

// Pins the values a freshly built ZConfig starts with, before any read or failure.
TEST(ZConfig, Defaults) {
    ZConfig c;
    EXPECT_EQ(c.zips_kept_, 6);
    EXPECT_EQ(c.names_per_request_, 1);
    EXPECT_EQ(c.number_today_, -1);
    EXPECT_EQ(c.today_max_index_, -1);
    EXPECT_EQ(c.folders_kept_, 5);
    EXPECT_EQ(c.app_log_name_, "studara.lg");
    EXPECT_EQ(c.move_threshold_, 41943040u);
    EXPECT_EQ(c.xml_cur_err_count_, -1);
}

// Three failures append log1 to log3 and raise count; username, feedback and reporttype keep only
// the latest failure, with feedback built as desc, " lastfail ", key. A new instance reads them
// back, and the re-upload results then mark entries and finally remove the file.
TEST(ZConfig, FailuresAppendAndSuccessesFinishThenDelete) {
    rpt::TempDir dir;
    ZConfig c;
    const fs::path file = dir.path() / "qoberr.xml";
    c.onFail(dir.path(), dir.path() / "a.zip", failed("user1", 10, "first"));
    EXPECT_EQ(value(dir.path(), u"report/count"), u"1");
    EXPECT_EQ(value(dir.path(), u"report/log1"),
              QobUtils::utf8ToWide((dir.path() / "a.zip").string()));
    c.onFail(dir.path(), dir.path() / "b.zip", failed("user2", 22, "second"));
    c.onFail(dir.path(), dir.path() / "c.zip", failed("\xe5\xbc\xa0", 21, "third"));
    EXPECT_EQ(value(dir.path(), u"report/count"), u"3");
    EXPECT_EQ(value(dir.path(), u"report/feedback"), u"third lastfail report/log3");
    EXPECT_EQ(value(dir.path(), u"report/reporttype"), u"21");

    ZConfig next;  // a later run
    Read r = read(next, dir.path());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.count, 3);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[1].first, u"report/log2");
    EXPECT_EQ(r.entries[1].second, dir.path() / "b.zip");
    EXPECT_EQ(r.name, "\xe5\xbc\xa0");  // kept whole, not cut to bytes
    EXPECT_EQ(r.type, 21);

    // A failed re-upload writes nothing, so all three archives stay pending.
    next.onReUpResult(false, u"report/log1", r.entries[0].second);  // nothing changes
    EXPECT_EQ(next.pendingArchives(dir.path()).size(), 3u);
    next.onReUpResult(true, u"report/log2", r.entries[1].second);
    EXPECT_EQ(value(dir.path(), u"report/log2"), u"QOBFINISHED");
    // log3 is still pending after this success, so the file stays.
    next.onReUpResult(true, u"report/log1", r.entries[0].second);
    EXPECT_TRUE(fs::exists(file));
    // log3 is now the only unfinished entry, so othersPending is false and the file is deleted.
    next.onReUpResult(true, u"report/log3", r.entries[2].second);  // the last pending one
    EXPECT_FALSE(fs::exists(file));
}

// count is 2, but only log1 is pending, so valid_count_ is 1 and the first success deletes the
// file instead of marking it.
TEST(ZConfig, OnePendingEntryAmongFinishedDeletesOnSuccess) {
    rpt::TempDir dir;
    rpt::writeFile(
        dir.path() / "qoberr.xml",
        "[report]\ncount=2\nlog1=" + (dir.path() / "x.zip").string() + "\nlog2=QOBFINISHED\n");
    ZConfig c;
    Read r = read(c, dir.path());
    ASSERT_EQ(r.entries.size(), 1u);
    c.onReUpResult(true, r.entries[0].first, r.entries[0].second);
    EXPECT_FALSE(fs::exists(dir.path() / "qoberr.xml"));
}

TEST(ZConfig, AFailureDuringAReUploadIsNeverDeletedUnsent) {
    // A start-up read finds the pending entries; while they are uploaded
    // again, a new report fails and appends its entry; then the re-uploads
    // succeed, one after the other.
    const struct {
        const char* name;
        int pending;  // entries pending at the start-up read
        int before;   // re-uploads that succeed before the failure
    } cases[] = {
        {"one pending entry", 1, 0},
        {"two pending, one finished before the failure", 2, 1},
        {"two pending, both finished after the failure", 2, 0},
    };
    // Each case writes a file with the pending entries, lets some re-uploads succeed, appends a
    // failure through onFail, then finishes the rest; the file must survive while new.zip is
    // pending.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        rpt::TempDir dir;
        std::string text = "[report]\ncount=" + std::to_string(k.pending) + "\n";
        for (int i = 1; i <= k.pending; ++i)
            text += "log" + std::to_string(i) + "=" +
                    (dir.path() / ("o" + std::to_string(i) + ".zip")).string() + "\n";
        rpt::writeFile(dir.path() / "qoberr.xml", text);
        ZConfig c;
        const Read r = read(c, dir.path());
        ASSERT_EQ(r.entries.size(), static_cast<std::size_t>(k.pending));
        for (int i = 0; i < k.before; ++i)
            c.onReUpResult(true, r.entries[i].first, r.entries[i].second);
        // onFail rereads the file, so the new entry takes the next number: with two pending, count
        // becomes 3 and the entry is log3.
        c.onFail(dir.path(), dir.path() / "new.zip", failed("user", 10, "late"));
        for (int i = k.before; i < k.pending; ++i)
            c.onReUpResult(true, r.entries[i].first, r.entries[i].second);

        const bool kept = fs::exists(dir.path() / "qoberr.xml");
        EXPECT_TRUE(kept);
        if (!kept) continue;
        // Only new.zip is left pending; every earlier archive is marked finished.
        EXPECT_EQ(c.pendingArchives(dir.path()), (std::vector<fs::path>{dir.path() / "new.zip"}));
        // Its own re-upload later removes the file.
        ZConfig next;
        // A fresh instance sees exactly one pending entry, so that entry's success removes the
        // file.
        const Read again = read(next, dir.path());
        ASSERT_EQ(again.entries.size(), 1u);
        next.onReUpResult(true, again.entries[0].first, again.entries[0].second);
        EXPECT_FALSE(fs::exists(dir.path() / "qoberr.xml"));
    }
}

// Damaged files never make readCount fail: a count that is not a number reads as 0, and entries
// come only from keys actually present.
TEST(ZConfig, DamagedFilesReadSafely) {
    rpt::TempDir dir;
    const struct {
        const char* text;
        std::int32_t count;
        std::size_t entries;
    } cases[] = {
        {"[report]\ncount=abc\nlog1=/a.zip\n", 0, 0},
        {"[report]\ncount=2147483647\nlog5=/a.zip\n", 2147483647, 1},  // no endless walk
        {"[report]\ncount=2\nlog01=/a.zip\nlog3=/b.zip\nlog2=/c.zip\n", 2, 1},
        {"garbage \x01\x02\n[[[", 0, 0},
        {"", 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        rpt::writeFile(dir.path() / "qoberr.xml", k.text);
        ZConfig c;
        Read r = read(c, dir.path());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.count, k.count);
        EXPECT_EQ(r.entries.size(), k.entries);
    }
    // A new failure after a count that is not a number starts again at 1.
    rpt::writeFile(dir.path() / "qoberr.xml", "[report]\ncount=abc\n");
    ZConfig c;
    // The unreadable count reads as 0, which onFail raises to 1, so the new entry is log1.
    c.onFail(dir.path(), dir.path() / "n.zip", failed("", 0, ""));
    EXPECT_EQ(value(dir.path(), u"report/count"), u"1");
}

// Relative paths, "." or ".." parts, nested or foreign folders, links, directories and an
// upper-case extension are all refused; only a missing plain path in the folder gives Missing.
TEST(ZConfig, RetryArchivesMustBePlainZipsOfTheFolder) {
    rpt::TempDir dir;
    rpt::TempDir other("other");
    rpt::writeFile(dir.path() / "good.zip", "z");
    rpt::writeFile(dir.path() / "sub" / "deep.zip", "z");
    rpt::writeFile(other.path() / "far.zip", "z");
    // The link sits in the folder but points outside it; it is refused because the link itself is
    // checked, not its target.
    fs::create_symlink(other.path() / "far.zip", dir.path() / "link.zip");
    fs::create_directories(dir.path() / "dir.zip");
    using ZelStatis::RetryArchive;
    const struct {
        fs::path path;
        RetryArchive answer;
    } cases[] = {
        {dir.path() / "good.zip", RetryArchive::Ok},
        {dir.path() / "gone.zip", RetryArchive::Missing},
        {"../../etc/passwd", RetryArchive::Refused},
        {"/etc/passwd", RetryArchive::Refused},
        {"good.zip", RetryArchive::Refused},
        {dir.path() / "sub" / ".." / "good.zip", RetryArchive::Refused},
        {dir.path() / "sub" / "deep.zip", RetryArchive::Refused},
        {other.path() / "far.zip", RetryArchive::Refused},
        {dir.path() / "link.zip", RetryArchive::Refused},
        {dir.path() / "dir.zip", RetryArchive::Refused},
        {dir.path() / "good.ZIP", RetryArchive::Refused},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path.string());
        std::string why;
        EXPECT_EQ(ZelStatis::checkRetryArchive(dir.path(), k.path, why), k.answer);
        // Every answer other than Ok must come with a reason.
        if (k.answer != RetryArchive::Ok) {
            EXPECT_FALSE(why.empty());
        }
    }
}

}  // namespace
