// The install log and the payload trailer.
#include <cstring>
#include <thread>

#include "installer/setup/payload.h"
#include "installer/setup/tests/halvin_test_util.h"
#include "platform/win/clock.h"
#include "platform/win/folders.h"

namespace {

using namespace halvintest;

TEST(SetupLog, EntriesBomAndRestart) {
    // TZ is set to UTC so the entry's timestamp comes out the same on any machine. It is cleared
    // again at the end of the test.
    setenv("TZ", "UTC", 1);
    tzset();
    // The clock is fixed, so every entry written in this test carries the same timestamp. The
    // expected bytes below and the size check in the loop both rely on that.
    win::ManualClock clock(0, 1'700'000'000'000);  // 2023-11-14 22:13:20 UTC
    SetupLog::setFileName(u"setupV2.log");
    // The log lives under the application data folder, in studara/setup, under the name just set.
    EXPECT_EQ(SetupLog::filePath(), win::appDataFolder() + "studara/setup/setupV2.log");
    freshLog();
    // %s takes a UTF-16 string and %d an int. The entry gets a bracketed timestamp prefix and ends
    // in CR LF.
    SetupLog::write(u"HalvinCore::x, %s is %d.", u"学生端", 7);
    SetupLog::close();
    const std::string bytes = readFile(SetupLog::filePath());
    const std::u16string entry = u"\uFEFF[2023-11-14 22:13:20] HalvinCore::x, 学生端 is 7.\r\n";
    std::string expected;
    // Each UTF-16 unit becomes two bytes, low byte first, so expected is the little-endian file
    // content, starting with the byte-order mark FF FE.
    for (char16_t c : entry) {
        expected += static_cast<char>(c & 0xFF);
        expected += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(bytes, expected);

    // A later run appends to a file of 500 KiB and starts one over 1 MiB again.
    const struct {
        std::size_t size;
        bool restarted;
    } rows[] = {{500 * 1024, false}, {1048576, false}, {2 * 1048576, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        // Whole UTF-16 lines of the given size, byte-order mark included.
        std::string filler(row.size, '\0');
        filler[0] = '\xFF';
        filler[1] = '\xFE';
        // Bytes 2 through size-5 are filled and the last four become CR LF in UTF-16LE, so every
        // size yields whole two-byte units. For 512000 bytes that is 511994 filler bytes.
        std::memset(filler.data() + 2, 'a', row.size - 6);  // "慡" units: whole ones
        filler.replace(row.size - 4, 4, std::string("\r\0\n\0", 4));
        ASSERT_EQ(filler.size(), row.size);
        // The filler replaces the log, so the next write must choose between appending and
        // starting over from this size alone.
        writeFile(SetupLog::filePath(), filler);
        SetupLog::write(u"next run");
        SetupLog::close();
        const std::string now = readFile(SetupLog::filePath());
        // A restarted file holds only the byte-order mark and the new entry, so it ends up smaller
        // than the filler.
        EXPECT_EQ(now.size() < row.size, row.restarted);
        EXPECT_EQ(now.substr(0, 2), "\xFF\xFE");
        // The new entry at the end, after the old text or alone.
        EXPECT_EQ(now.substr(now.size() - 20), std::string("n\0e\0x\0t\0 \0r\0u\0n\0\r\0\n\0", 20));
        // The new entry is 32 UTF-16 units (a 21-unit bracketed timestamp, a space, 8 units of
        // text and CR LF), which is 64 bytes. After a restart the file is 2 + 64 = 66 bytes;
        // otherwise it is the filler size plus 64.
        EXPECT_EQ(now.size(), row.restarted ? 2u + 2 * 32 : row.size + 2 * 32);
    }
    unsetenv("TZ");
    tzset();
}

TEST(SetupLog, ThreadsWriteWholeEntries) {
    freshLog();
    auto writer = [](int who) {
        for (int i = 0; i < 100; ++i) SetupLog::write(u"writer %d entry %d", who, i);
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    const auto lines = logLines();
    EXPECT_EQ(countLines(lines, "writer 1 entry "), 100);
    EXPECT_EQ(countLines(lines, "writer 2 entry "), 100);
    for (const auto& l : lines) {
        if (l.empty()) continue;
        // Every non-empty line that logLines returns must begin with "writer ". An entry mixed
        // with the other thread's text, or split across lines, fails here, while the counts above
        // catch lost entries.
        EXPECT_EQ(l.rfind("writer ", 0), 0u) << l;
    }
}

TEST(Payload, TrailerRules) {
    // Builds a 24-byte trailer through formatPayloadTrailer. magic must point at 8 readable bytes,
    // which are copied without a terminator.
    auto trailer = [](std::uint64_t offset, std::uint64_t size, const char* magic) {
        PayloadTrailer t{};
        t.offset = offset;
        t.size = size;
        std::memcpy(t.magic, magic, 8);
        std::string bytes(kPayloadTrailerSize, '\0');
        formatPayloadTrailer(t, reinterpret_cast<unsigned char*>(bytes.data()));
        return bytes;
    };
    // A trailer passes only when offset + size + 24 equals the file size and size is not zero. 100
    // + 50 + 24 = 174 passes; 49 or 51 leave a gap or overlap; 150 + 0 + 24 = 174 still fails as
    // empty; ~0 - 10 + 60 wraps to 49 and must not count as a match; 10 bytes cannot hold a
    // trailer.
    const struct {
        const char* what;
        std::string tail;
        std::uint64_t fileSize;
        bool ok;
    } rows[] = {
        {"archive right before", trailer(100, 50, kPayloadMagic), 174, true},
        {"gap after the archive", trailer(100, 49, kPayloadMagic), 174, false},
        {"archive past the trailer", trailer(100, 51, kPayloadMagic), 174, false},
        {"empty archive", trailer(150, 0, kPayloadMagic), 174, false},
        {"wrapping sum", trailer(~0ull - 10, 60, kPayloadMagic), 174, false},
        {"other magic", trailer(100, 50, "HLVNPAY2"), 174, false},
        {"file shorter than a trailer", trailer(0, 0, kPayloadMagic), 10, false},
    };
    for (const auto& r : rows) {
        PayloadTrailer t{};
        // The parser gets the trailer bytes, their count and the file size, and returns whether
        // the trailer fits the file.
        EXPECT_EQ(parsePayloadTrailer(reinterpret_cast<const unsigned char*>(r.tail.data()),
                                      r.tail.size(), r.fileSize, &t),
                  r.ok)
            << r.what;
    }
    // Field by field, little-endian.
    const std::string t = trailer(0x0102030405060708ull, 0x1112131415161718ull, kPayloadMagic);
    // The offset comes first, then the size, each 8 bytes little-endian, then the 8 magic bytes,
    // so kPayloadMagic must equal HLVNPAY1.
    EXPECT_EQ(t, std::string("\x08\x07\x06\x05\x04\x03\x02\x01\x18\x17\x16\x15\x14\x13\x12\x11"
                             "HLVNPAY1",
                             24));
}

TEST(Payload, MappedFromTheFileAndRepacked) {
    const std::string root = scratch();
    const std::string archive = std::string(5000, 'z') + "end";
    const std::string file = makePayloadFile(root + "prog", archive);
    // payloadSize reads only the trailer, without loading the payload.
    EXPECT_EQ(PayloadResource::payloadSize(file), archive.size());
    PayloadResource payload;
    ASSERT_TRUE(payload.load(file));
    EXPECT_EQ(std::string(static_cast<const char*>(payload.data()), payload.size()), archive);
    // After free the resource no longer points at any data.
    payload.free();
    EXPECT_EQ(payload.data(), nullptr);
    // A file cut short or grown at its end has no payload.
    const std::string bytes = readFile(file);
    // Dropping the last byte or adding one breaks the sum offset + size + trailer = file size, so
    // neither file has a payload.
    writeFile(root + "cut", bytes.substr(0, bytes.size() - 1));
    writeFile(root + "grown", bytes + "x");
    EXPECT_FALSE(payload.load(root + "cut"));
    EXPECT_FALSE(payload.load(root + "grown"));
    EXPECT_EQ(PayloadResource::payloadSize(root + "cut"), 0u);
    EXPECT_FALSE(payload.load(root + "missing"));

    // pack-payload replaces the payload a program carries.
    writeFile(root + "new.7z", "new payload");
    ASSERT_EQ(run({"python3", ORV_PACK_PAYLOAD, "pack", file, root + "repacked", "--archive",
                   root + "new.7z"}),
              0);
    ASSERT_TRUE(payload.load(root + "repacked"));
    EXPECT_EQ(std::string(static_cast<const char*>(payload.data()), payload.size()), "new payload");
    EXPECT_EQ(readFile(root + "repacked").substr(0, 10), bytes.substr(0, 10));
    // Only the archive changes length: the old size minus 5003 plus 11 bytes. The program part and
    // the trailer keep their lengths.
    EXPECT_EQ(readFile(root + "repacked").size(),
              bytes.size() - archive.size() + std::string("new payload").size());
}

}  // namespace
