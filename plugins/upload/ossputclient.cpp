/*
 * Sends one signed PUT of a local file over libcurl and turns the outcome into a Result.
 * putObjectFromFile checks the texts, opens the file and reads the [oss] settings. It signs the
 * request with stringToSign, hmacSha1 and base64, then streams the file through the read callback
 * while the write and header callbacks gather the answer body and request id into a Transfer on
 * its stack. libcurl's global initialisation runs once through globalInit, and the log hook is an
 * atomic pointer that any thread may swap. Every text that leaves, result or log line, goes
 * through scrub first.
 */
#include "plugins/upload/ossputclient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <pugixml.hpp>

#include "platform/win/clock.h"
#include "platform/win/settings.h"

namespace {

// An error answer is a few hundred bytes; a body beyond this ends the
// transfer as an error rather than growing without bound.
constexpr std::size_t kMaxAnswerBody = 1 << 20;

// Read with load() at each log line, so a hook stored by setLogHook applies to the next line on
// any thread; null drops the lines.
std::atomic<OssPutClient::LogHook> g_logHook{nullptr};
// globalInit's once flag and stored result: a failed curl_global_init is not retried, and every
// later call returns the same -1.
std::once_flag g_initOnce;
int g_initResult = -1;

void logLine(const std::string& text) {
    if (OssPutClient::LogHook hook = g_logHook.load()) hook(text.data(), text.size());
}

// Nothing secret leaves the client: the secret and the token become "***".
std::string scrub(std::string text, const OssPutClient::Credentials& c) {
    // Occurrences are replaced left to right and the search resumes after the three stars, so the
    // secret "x" in "axbx" yields "a***b***". Empty texts are skipped, since find of an empty text
    // would match at every position.
    for (const std::string* s : {&c.accessKeySecret, &c.securityToken}) {
        if (s->empty()) continue;
        for (std::size_t at = text.find(*s); at != std::string::npos; at = text.find(*s, at + 3))
            text.replace(at, s->size(), "***");
    }
    return text;
}

// A CR, LF or NUL inside a header value would end or split the header line curl sends, so such
// values are refused before they reach the list.
bool hasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n", 0) != std::string::npos || s.find('\0') != std::string::npos;
}

// Letters, digits, '-', '.' and '_': a bucket or an endpoint host (with an
// optional ":port") can take no part of a URL but its host.
bool isHostText(const std::string& s, bool allowPort) {
    // Empty text is refused. Only the first and last characters are checked for a dot, so "a..b"
    // passes while ".a" and "a." do not.
    if (s.empty()) return false;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_') continue;
        if (allowPort && c == ':') continue;
        return false;
    }
    return s.front() != '.' && s.back() != '.';
}

std::string stripScheme(const std::string& endpoint) {
    for (const char* scheme : {"https://", "http://"}) {
        const std::size_t n = std::char_traits<char>::length(scheme);
        if (endpoint.compare(0, n, scheme) == 0) return endpoint.substr(n);
    }
    return endpoint;
}

// name must be given in lower case, because only line's characters are folded; "X-Oss-Request-Id:"
// matches "x-oss-request-id:".
bool iequalsPrefix(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(line[k])) != name[k]) return false;
    return true;
}

// Leading spaces and tabs go, and so do trailing ones and the CR LF that ends a header line: "
// abc \r\n" becomes "abc".
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

// Per-put state shared by the three callbacks through their user pointer; it lives on
// putObjectFromFile's stack for the length of curl_easy_perform.
struct Transfer {
    std::FILE* file = nullptr;
    std::string body;
    bool bodyTooLarge = false;
    std::string requestId;
};

// Returning 0 without an error tells curl the body has ended; a read error aborts the transfer
// instead of sending a body shorter than the announced length.
std::size_t readFile(char* buffer, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t got = std::fread(buffer, 1, size * n, t->file);
    if (got == 0 && std::ferror(t->file)) return CURL_READFUNC_ABORT;
    return got;
}

// size*n is the chunk length; a chunk that would take the body past 1 MiB sets bodyTooLarge, which
// putObjectFromFile checks to word the error.
std::size_t writeBody(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    if (t->body.size() + len > kMaxAnswerBody) {
        t->bodyTooLarge = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    t->body.append(data, len);
    return len;
}

// Called once per header line, the status line included; a later x-oss-request-id line overwrites
// an earlier one.
std::size_t readHeader(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * n);
    constexpr std::string_view name = "x-oss-request-id:";
    if (iequalsPrefix(line, name)) t->requestId = trim(line.substr(name.size()));
    return size * n;
}

// Plain http goes to loopback addresses only: any other address is refused
// before a connection is made.
curl_socket_t openLoopbackSocket(void*, curlsocktype, curl_sockaddr* a) {
    bool loopback = false;
    if (a->family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a->addr);
        loopback = ntohl(in->sin_addr.s_addr) == INADDR_LOOPBACK;
    } else if (a->family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a->addr);
        loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    if (!loopback) return CURL_SOCKET_BAD;
    return ::socket(a->family, a->socktype, a->protocol);
}

// Deleters that release the curl handle, the header lists and the file on every return path of
// putObjectFromFile.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Appends to a curl list; false when curl could not allocate.
bool append(std::unique_ptr<curl_slist, SlistDeleter>& list, const std::string& line) {
    // When the list already exists, curl_slist_append returns the same head, so the pointer is
    // released before reset to keep reset from freeing the list it is about to hold. On failure
    // the old list stays owned and intact.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

OssPutClient::Result failure(int code, std::string errCode, std::string errMsg) {
    OssPutClient::Result r;
    r.code = code;
    r.errCode = std::move(errCode);
    r.errMsg = std::move(errMsg);
    return r;
}

}  // namespace

// Called at the start of every put, so libcurl is initialised on first use even when no caller ran
// this first.
int OssPutClient::globalInit() {
    std::call_once(g_initOnce,
                   [] { g_initResult = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK ? 0 : -1; });
    return g_initResult;
}

void OssPutClient::setLogHook(LogHook hook) {
    g_logHook.store(hook);
}

// Built with fixed English names rather than strftime, so the locale cannot change the Date text;
// a failing gmtime_r or an over-long result yields an empty text.
std::string OssPutClient::httpDate(std::int64_t unixSeconds) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm g{};
    if (!gmtime_r(&t, &g)) return {};
    char buf[64];
    const int n =
        std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[g.tm_wday],
                      g.tm_mday, months[g.tm_mon], g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buf ? std::string(buf, n) : std::string();
}

std::string OssPutClient::stringToSign(const std::string& contentType, const std::string& date,
                                       const std::string& securityToken, const std::string& bucket,
                                       const std::string& key) {
    // The empty line is the Content-MD5 slot. With type "image/png", date D, token T, bucket b and
    // key a/c.png the text is "PUT\n\nimage/png\nD\nx-oss-security-token:T\n/b/a/c.png". The key
    // goes in unencoded, while the URL carries encodeKey's form.
    std::string s = "PUT\n\n" + contentType + "\n" + date + "\n";
    if (!securityToken.empty()) s += "x-oss-security-token:" + securityToken + "\n";
    s += "/" + bucket + "/" + key;
    return s;
}

std::string OssPutClient::hmacSha1(std::string_view key, std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // An HMAC failure gives an empty text, which base64 turns into an empty signature.
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len))
        return {};
    return std::string(reinterpret_cast<const char*>(md), len);
}

std::string OssPutClient::base64(std::string_view bytes) {
    // Every 3 input bytes take 4 characters with padding, so a 20-byte HMAC takes 4*((20+2)/3) =
    // 28; the string is then cut to the length EVP_EncodeBlock reports.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string OssPutClient::encodeKey(std::string_view key) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        const auto u = static_cast<unsigned char>(c);
        // Unreserved characters and '/' stay as they are; every other byte becomes %XX in
        // upper-case hex, byte by byte, so UTF-8 "a b/ü" becomes "a%20b/%C3%BC".
        if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

bool OssPutClient::parseErrorXml(std::string_view body, ErrorAnswer& out) {
    pugi::xml_document doc;
    // A body that is not well-formed XML, or has no top-level <Error>, returns false and leaves
    // out untouched.
    if (!doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8))
        return false;
    const pugi::xml_node error = doc.child("Error");
    if (!error) return false;
    // A missing child element reads as an empty text.
    out.code = error.child_value("Code");
    out.message = error.child_value("Message");
    out.requestId = error.child_value("RequestId");
    return true;
}

OssPutClient::Result OssPutClient::putObjectFromFile(
    const std::string& endpointText, const std::string& bucket, const std::string& key,
    const std::string& file, const std::string& contentType, const Credentials& creds) {
    // The order of the checks decides the code: kNotInitialised, then kBadArgument, then
    // kOpenFileError, all before any network use.
    if (globalInit() != 0)
        return failure(kNotInitialised, "ClientError", "http client not initialised");
    const std::string endpoint = stripScheme(endpointText);
    if (!isHostText(bucket, false) || !isHostText(endpoint, true) || key.empty() ||
        hasLineBreak(contentType) || hasLineBreak(creds.accessKeyId) ||
        hasLineBreak(creds.securityToken))
        return failure(kBadArgument, "InvalidArgument", "bad bucket, endpoint, key or header text");

    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.c_str(), "rb"));
    struct stat st {};
    // fstat on the opened handle with S_ISREG refuses directories and other non-regular files; its
    // st_size becomes the announced upload length.
    if (!f || ::fstat(::fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode))
        return failure(kOpenFileError, "OpenFileFail", "cannot open " + file);

    // allow_loopback_http must be exactly 1; any other value keeps https.
    const bool plainHttp = win::settingInt("oss", "allow_loopback_http", 0) == 1;
    const std::string caFile = win::settingString("oss", "ca_file", "");
    const std::string connectTo = win::settingString("oss", "connect_to", "");
    const std::string url = std::string(plainHttp ? "http://" : "https://") + bucket + "." +
                            endpoint + "/" + encodeKey(key);
    // One text serves both the signed date and the Date header, so the two always match.
    const std::string date = httpDate(win::wallClockMs() / 1000);
    const std::string signature = base64(hmacSha1(
        creds.accessKeySecret, stringToSign(contentType, date, creds.securityToken, bucket, key)));

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::unique_ptr<curl_slist, SlistDeleter> connectRules;
    // The chain stops at the first failed allocation and leaves built false; "Expect:" with no
    // value removes the header curl would otherwise add for an upload.
    bool built = curl != nullptr && append(headers, "Date: " + date) &&
                 append(headers, "Content-Type: " + contentType) &&
                 append(headers, "Authorization: OSS " + creds.accessKeyId + ":" + signature) &&
                 append(headers, "Expect:");  // no 100-continue round trip
    if (built && !creds.securityToken.empty())
        built = append(headers, "x-oss-security-token: " + creds.securityToken);
    if (built && !connectTo.empty()) built = append(connectRules, connectTo);
    // A failed curl_easy_init is reported as out of memory as well.
    if (!built)
        return failure(-static_cast<int>(CURLE_OUT_OF_MEMORY), "ClientError", "out of memory");

    Transfer t;
    t.file = f.get();
    char errorText[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plainHttp ? "http" : "https");
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &readFile);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    // The size is known up front, so curl sends a Content-Length instead of a chunked body.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &readHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl's timeouts from using signals, which puts running on worker threads require.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    // A stalled transfer ends instead of holding a worker for ever.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than 1 byte per second over 90 s aborts the transfer with a timeout error.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 90L);
    if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    if (connectRules) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectRules.get());
    // Installed only for plain http, so https connections open without the loopback check.
    if (plainHttp) curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &openLoopbackSocket);

    const CURLcode rc = curl_easy_perform(c);
    Result r;
    r.reqId = t.requestId;
    // A transport failure, the body cap included, gives -(curl code): CURLE_WRITE_ERROR is 23, so
    // an oversized answer yields -23 with its own message.
    if (rc != CURLE_OK) {
        r.code = -static_cast<int>(rc);
        r.errCode = "HttpIoError";
        r.errMsg = t.bodyTooLarge ? std::string("answer body over 1 MiB")
                                  : (errorText[0] ? errorText : curl_easy_strerror(rc));
    } else {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        r.code = static_cast<int>(status);
        // For a non-2xx status the XML error body fills errCode and errMsg; a request id from the
        // header wins over the one in the body.
        if (!r.ok()) {
            ErrorAnswer e;
            if (parseErrorXml(t.body, e)) {
                r.errCode = e.code;
                r.errMsg = e.message;
                if (r.reqId.empty()) r.reqId = e.requestId;
            }
        }
    }
    // All three texts are scrubbed, on success too, before any of them leaves the function.
    r.errCode = scrub(r.errCode, creds);
    r.errMsg = scrub(r.errMsg, creds);
    r.reqId = scrub(r.reqId, creds);
    // Only failures reach the log hook, and the line is scrubbed once more.
    if (!r.ok())
        logLine(scrub("put /" + bucket + "/" + key + " code " + std::to_string(r.code) + " " +
                          r.errCode + " " + r.errMsg,
                      creds));
    return r;
}
