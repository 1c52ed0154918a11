// The signed put: the signer against standard vectors and an independent
// Python computation, and the client against the object-storage fixture.
#include "plugins/upload/ossputclient.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the heap bytes in use.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/win/clock.h"
#include "plugins/upload/tests/upload_test_env.h"

namespace {

using uptest::kKeyId;
using uptest::kSecret;
using uptest::kToken;

// Turns each byte into two lowercase hex digits, high nibble first. For example 0xB6 becomes b6,
// and 20 digest bytes become 40 characters.
std::string hexOf(const std::string& bytes) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 0xF];
    }
    return out;
}

std::string sha256Of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
    std::string buf(1 << 16, '\0');
    // The gcount check hashes the last short chunk, because read fails on it but still stores what
    // it got. A 64 MiB file takes 1024 full reads, and then a read with gcount 0 ends the loop.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
        EVP_DigestUpdate(md, buf.data(), static_cast<std::size_t>(in.gcount()));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(md, out, &n);
    EVP_MD_CTX_free(md);
    return hexOf(std::string(reinterpret_cast<char*>(out), n));
}

OssPutClient::Credentials creds() {
    return {kKeyId, kSecret, kToken};
}

// The default key holds a space and a plus, which encodeKey must escape in the request target.
OssPutClient::Result put(const std::string& file, const std::string& key = "logs/a b+c.zip",
                         const std::string& type = "application/zip",
                         const std::string& bucket = uptest::kLogBucket) {
    return OssPutClient::putObjectFromFile(orvtest::OssFixture::kEndpoint, bucket, key, file, type,
                                           creds());
}

// One line of a Python program's output.
std::string python(const std::string& program) {
    // The program goes through a file in the temporary folder, so its quotes need no shell
    // escaping.
    const std::string path = win::tempFolder() + "oss_sig.py";
    std::ofstream(path) << program;
    FILE* p = popen(("python3 " + path).c_str(), "r");
    // Returns an empty answer when python3 cannot start, which then fails the comparison with the
    // header.
    if (!p) return {};
    char buf[512] = {0};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    // Keeps only the first line, at most 511 characters, with its line ending stripped.
    std::string out = got ? buf : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

#if defined(__SANITIZE_ADDRESS__)
long heapKb() {
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
}
#endif

[[maybe_unused]] long rssKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    // Returns -1 when the field or the file is missing, which fails the before > 0 check of the
    // memory test.
    return -1;
}

TEST(OssSigner, Rfc2202HmacSha1AndRfc4648Base64) {
    struct Row {
        std::string key, data, hex;
    } rows[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12"
                     "\x13\x14\x15\x16\x17\x18\x19",
                     25),
         std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation",
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    // Each row signs data with key and compares the hex of the 20-byte digest.
    for (const Row& r : rows) EXPECT_EQ(hexOf(OssPutClient::hmacSha1(r.key, r.data)), r.hex);

    const std::pair<const char*, const char*> b64[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // Padding follows the input length mod 3: one leftover byte gives two equals signs, two give
    // one, and three give none.
    for (const auto& [in, out] : b64) EXPECT_EQ(OssPutClient::base64(in), out);
}

TEST(OssSigner, DateStringToSignAndKeyEncoding) {
    // Converts seconds since the epoch to the HTTP date form, with a two-digit day and English
    // names. The second value is the fixed clock used below.
    EXPECT_EQ(OssPutClient::httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(OssPutClient::httpDate(1714521600), "Wed, 01 May 2024 00:00:00 GMT");
    // The lines run in order: method, an empty content-MD5, type, date, the token header, then
    // /bucket/key with the key unescaped.
    EXPECT_EQ(OssPutClient::stringToSign("image/png", "D", "tok", "b", "k/x.png"),
              "PUT\n\nimage/png\nD\nx-oss-security-token:tok\n/b/k/x.png");
    EXPECT_EQ(OssPutClient::stringToSign("image/png", "D", "", "b", "k"),
              "PUT\n\nimage/png\nD\n/b/k");
    // Letters, digits, slash, tilde, underscore and dot stay as they are. Space, plus, percent and
    // the byte 0xE4 become uppercase percent escapes.
    EXPECT_EQ(OssPutClient::encodeKey("a/b c+d%e~f_g.h\xe4"), "a/b%20c%2Bd%25e~f_g.h%E4");
}

class OssPutClientTest : public ::testing::Test {
protected:
    void SetUp() override { oss_ = uptest::startFixture(); }
    std::unique_ptr<orvtest::OssFixture> oss_;
};

TEST_F(OssPutClientTest, SignatureMatchesAnIndependentPythonComputation) {
    // Skipped when python3 or its hmac module is unavailable.
    if (std::system("python3 -c 'import hmac' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // A fixed wall clock: the Date the client sends is known.
    win::ManualClock clock(0, 1714521600000);
    const std::string file = uptest::scratchFile("sig.zip", 1000);
    const OssPutClient::Result r = put(file);
    ASSERT_EQ(r.code, 200) << r.errCode << " " << r.errMsg;
    const std::vector<orvtest::OssFixture::Request> reqs = oss_->requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& q = reqs[0];
    EXPECT_TRUE(q.signatureOk);
    EXPECT_TRUE(q.tokenOk);
    EXPECT_EQ(q.headers.at("date"), "Wed, 01 May 2024 00:00:00 GMT");
    EXPECT_EQ(q.host, std::string(uptest::kLogBucket) + "." + orvtest::OssFixture::kEndpoint);
    // On the wire the key is escaped, and the fixture's decoded key matches the one passed in.
    EXPECT_EQ(q.target, "/logs/a%20b%2Bc.zip");
    EXPECT_EQ(q.key, "logs/a b+c.zip");
    EXPECT_EQ(q.headers.at("content-type"), "application/zip");
    EXPECT_EQ(q.bodySize, 1000u);
    // There is no Expect header, so the body follows the headers without waiting for a 100
    // Continue.
    EXPECT_EQ(q.headers.count("expect"), 0u);

    // Builds the same string to sign with the unescaped key and signs it with HMAC-SHA1 under the
    // secret. It then prints OSS keyid:base64, which is the header's form.
    const std::string expected = python(
        "import base64, hmac, hashlib\n"
        "s = 'PUT\\n\\napplication/zip\\nWed, 01 May 2024 00:00:00 GMT\\n'"
        " + 'x-oss-security-token:" +
        std::string(kToken) +
        "\\n' + '/log-bucket/logs/a b+c.zip'\n"
        "print('OSS " +
        std::string(kKeyId) + ":' + base64.b64encode(hmac.new(b'" + std::string(kSecret) +
        "', s.encode(), hashlib.sha1).digest()).decode())\n");
    EXPECT_EQ(q.headers.at("authorization"), expected);
}

TEST_F(OssPutClientTest, ErrorAnswersAndTransportFailures) {
    const std::string file = uptest::scratchFile("err.zip", 10);
    // The service's error XML with its request id header.
    oss_->answerError(403, "AccessDenied", "The bucket you access does not belong to you.");
    // The 403 error body is parsed into errCode and errMsg, and reqId comes from the response
    // header.
    OssPutClient::Result r = put(file);
    EXPECT_EQ(r.code, 403);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.errCode, "AccessDenied");
    EXPECT_EQ(r.errMsg, "The bucket you access does not belong to you.");
    ASSERT_EQ(oss_->requests().size(), 1u);
    EXPECT_EQ(r.reqId, oss_->requests()[0].requestId);
    // Without the header the XML's id is taken.
    oss_->answerError(404, "NoSuchBucket", "gone", false);
    r = put(file);
    EXPECT_EQ(r.code, 404);
    EXPECT_EQ(r.reqId, oss_->requests()[1].requestId);
    // Status 0 lifts the forced error, so the next put gets the fixture's normal checks.
    oss_->answerError(0, "", "");

    // A wrong secret: the fixture's own check refuses it.
    r = OssPutClient::putObjectFromFile(orvtest::OssFixture::kEndpoint, uptest::kLogBucket, "k",
                                        file, "application/zip", {kKeyId, "other", kToken});
    EXPECT_EQ(r.code, 403);
    EXPECT_EQ(r.errCode, "SignatureDoesNotMatch");

    // Nothing listening: a negative transport code.
    oss_->refuse(true);
    r = put(file);
    EXPECT_LT(r.code, 0);
    EXPECT_EQ(r.code, -7);  // could not connect
    EXPECT_FALSE(r.errMsg.empty());
    oss_->refuse(false);

    // An untrusted server certificate fails; TLS is never unverified.
    orvtest::trustLoopbackCert("[oss]\nconnect_to=::127.0.0.1:" + std::to_string(oss_->port()) +
                               "\n");
    r = put(file);
    EXPECT_EQ(r.code, -60);  // peer certificate cannot be verified
    // Three requests reached the fixture: the 403, the 404 and the wrong secret. The refused
    // connect and the failed handshake added none.
    EXPECT_EQ(oss_->requests().size(), 3u);
}

TEST_F(OssPutClientTest, RefusesBadArgumentsAndMissingFiles) {
    const std::string file = uptest::scratchFile("args.zip", 10);
    // A content type with CR LF would add a header line, so it is refused before any connect.
    EXPECT_EQ(put(file, "k", "text/plain\r\nX-Evil: 1").code, OssPutClient::kBadArgument);
    // A bucket name with a slash is refused, and so are an empty bucket and an empty key.
    EXPECT_EQ(put(file, "k", "application/zip", "bad/bucket").code, OssPutClient::kBadArgument);
    EXPECT_EQ(put(file, "k", "application/zip", "").code, OssPutClient::kBadArgument);
    EXPECT_EQ(put(file, "").code, OssPutClient::kBadArgument);
    // An endpoint with a slash and a question mark is refused, as is a token holding a newline
    // below.
    EXPECT_EQ(OssPutClient::putObjectFromFile("evil.example/x?", uptest::kLogBucket, "k", file,
                                              "application/zip", creds())
                  .code,
              OssPutClient::kBadArgument);
    EXPECT_EQ(
        OssPutClient::putObjectFromFile(orvtest::OssFixture::kEndpoint, uptest::kLogBucket, "k",
                                        file, "application/zip", {kKeyId, kSecret, "tok\nX: y"})
            .code,
        OssPutClient::kBadArgument);
    const OssPutClient::Result missing = put(win::tempFolder() + "none.zip");
    EXPECT_EQ(missing.code, OssPutClient::kOpenFileError);
    // A folder opens no readable file and gets the same code as a missing one.
    EXPECT_EQ(put(win::tempFolder()).code, OssPutClient::kOpenFileError);  // a folder
    EXPECT_TRUE(oss_->requests().empty());
    // A scheme on the endpoint is dropped: the client chooses https.
    EXPECT_EQ(
        OssPutClient::putObjectFromFile(std::string("http://") + orvtest::OssFixture::kEndpoint,
                                        uptest::kLogBucket, "k", file, "application/zip", creds())
            .code,
        200);
}

TEST(OssPutClientPlain, LoopbackHttpOnlyWhenAllowedAndOnlyToLoopback) {
    auto oss = uptest::startFixture(false);
    const std::string file = uptest::scratchFile("plain.zip", 10);
    // The plain fixture's own settings allow loopback http, so this put succeeds unencrypted and
    // still signed.
    EXPECT_EQ(put(file).code, 200);
    ASSERT_EQ(oss->requests().size(), 1u);
    EXPECT_TRUE(oss->requests()[0].signatureOk);

    // Allowed, but the connection would leave the machine: refused before
    // any connect.
    orvtest::trustLoopbackCert("[oss]\nallow_loopback_http=1\nconnect_to=::192.0.2.1:80\n");
    const OssPutClient::Result r = put(file);
    EXPECT_LT(r.code, 0);
    // Not allowed: https, which a plain server cannot answer.
    orvtest::trustLoopbackCert("[oss]\nconnect_to=::127.0.0.1:" + std::to_string(oss->port()) +
                               "\n");
    // Without the allowance the client speaks TLS to the plain fixture and fails.
    EXPECT_LT(put(file).code, 0);
    EXPECT_EQ(oss->requests().size(), 1u);
}

TEST_F(OssPutClientTest, LargeFileIsStreamedWithFlatMemory) {
    // Keeps no body bytes; the checks below rely on bodySize and bodySha256 only.
    oss_->setKeepBodyLimit(0);
    // One small put first: what every put allocates once is in place.
    ASSERT_EQ(put(uptest::scratchFile("warm.zip", 1u << 20), "warm.zip").code, 200);
    const std::string file = uptest::scratchFile("big.zip", 64u << 20);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer holds freed blocks back, which resident memory counts:
    // the live heap, sampled while the body arrives, is what shows.
    const long before = heapKb();
    std::atomic<long> peak{before};
    // Runs as body bytes arrive, sampling the live heap while the upload is in progress.
    oss_->setBodyObserver([&](std::uint64_t) {
        const long now = heapKb();
        // Raises peak only when now is higher. A failed compare_exchange_weak reloads p, so the
        // loop retests against the latest peak.
        for (long p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
        }
    });
#else
    // Peak resident memory from here on (Linux: 5 resets the peak).
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = rssKb("VmRSS:");
#endif
    const OssPutClient::Result r = put(file, "big.zip");
#if !defined(__SANITIZE_ADDRESS__)
    // VmHWM is the high-water mark since the reset above, so it covers the whole put.
    const long peak = rssKb("VmHWM:");
#endif
    ASSERT_EQ(r.code, 200) << r.errMsg;
    ASSERT_EQ(oss_->requests().size(), 2u);
    EXPECT_EQ(oss_->requests()[1].bodySize, 64u << 20);
    EXPECT_EQ(oss_->requests()[1].bodySha256, sha256Of(file));
    ASSERT_GT(before, 0);
    // 16 * 1024 kB is 16 MiB, a quarter of the 64 MiB file, so a body read into memory whole would
    // exceed it.
    EXPECT_LT(peak - before, 16 * 1024) << "kB above the start: the file was not streamed";
    std::remove(file.c_str());
}

}  // namespace
