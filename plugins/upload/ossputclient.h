#pragma once
// OssPutClient: one signed put of a local file to the object storage, over
// libcurl, in place of the storage vendor's SDK.
//
//   PUT https://<bucket>.<endpoint>/<key>     (the file streamed, never read whole)
//   Date: <RFC 1123, GMT>
//   Content-Type: <contentType>
//   x-oss-security-token: <token>              (when there is one)
//   Authorization: OSS <AccessKeyId>:base64(HMAC-SHA1(secret, string to sign))
//
// string to sign = "PUT\n" + Content-MD5 ("") + "\n" + type + "\n" + date +
// "\n" + the x-oss-* headers ("name:value\n", sorted) + "/<bucket>/<key>".
//
// TLS always verifies the server. Settings of [oss] in settings.ini, for
// test set-ups only:
//   ca_file=<PEM>              trust these certificates instead of the system's
//   connect_to=HOST:PORT:TO:TOPORT   curl's connect-to rule (Host and signature stay)
//   allow_loopback_http=1      plain http, and only to 127.0.0.1 or ::1
//
// The key secret and the security token never appear in a result text or a
// log line. Safe from any thread; each put has its own HTTP handle.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class OssPutClient {
public:
    struct Credentials {
        std::string accessKeyId;
        std::string accessKeySecret;
        std::string securityToken;
    };

    // code: the HTTP status, or a negative code: -(curl's error number) for
    // a transport failure, or one of the codes below.
    struct Result {
        int code = 0;
        std::string errCode;
        std::string errMsg;
        std::string reqId;
        bool ok() const { return code >= 200 && code < 300; }
    };

    static constexpr int kOpenFileError = -1001;   // the local file cannot be read
    static constexpr int kBadArgument = -1002;     // bucket, endpoint or a header text unusable
    static constexpr int kNotInitialised = -1003;  // globalInit failed or was not called

    // Where the client's own diagnostics go ("[ALI]" lines), with their length.
    using LogHook = void (*)(const char* message, std::size_t length);

    // Initialises libcurl once per process; 0 on success.
    static int globalInit();
    static void setLogHook(LogHook hook);

    static Result putObjectFromFile(const std::string& endpoint, const std::string& bucket,
                                    const std::string& key, const std::string& file,
                                    const std::string& contentType, const Credentials& credentials);

    // The parts of a request, for tests.
    static std::string httpDate(std::int64_t unixSeconds);
    static std::string stringToSign(const std::string& contentType, const std::string& date,
                                    const std::string& securityToken, const std::string& bucket,
                                    const std::string& key);
    static std::string hmacSha1(std::string_view key, std::string_view data);  // 20 bytes
    static std::string base64(std::string_view bytes);
    // The key as it goes into the URL path: percent-encoded but '/'.
    static std::string encodeKey(std::string_view key);

    // The error answer's Code, Message and RequestId; false when the body is
    // no XML with an <Error> root.
    struct ErrorAnswer {
        std::string code;
        std::string message;
        std::string requestId;
    };
    static bool parseErrorXml(std::string_view body, ErrorAnswer& out);
};
