/*
 * Helpers for the wire tests: hex text to bytes and back, empty zel.protocol messages looked up by
 * name, protoc runs through the shell, and a capture of protobuf's log. A capture installs a
 * handler that appends to one static list. It clears the list when created and puts the previous
 * handler back when destroyed, so two captures alive at once share one list.
 */
#include "service/tests/wire_test_util.h"
#include "testing/test_paths.h"

#include <google/protobuf/descriptor.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wiretest {
namespace {

// A function-local static, so the list exists on first use from either the handler or lines().
std::vector<std::string>& captured() {
    static std::vector<std::string> lines;
    return lines;
}

void capture(google::protobuf::LogLevel, const char*, int, const std::string& message) {
    captured().push_back(message);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// For example, "12 06 0a" gives three bytes. A trailing odd digit is dropped by the i + 1 bound,
// and std::stoi throws on a pair that is not hex.
std::string fromHex(const std::string& hex) {
    std::string out, digits;
    for (char c : hex)
        if (c != ' ') digits.push_back(c);
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        // The buffer holds two hex digits and the terminator.
        std::snprintf(buf, sizeof buf, "%02x", c);
        if (!out.empty()) out.push_back(' ');
        out += buf;
    }
    return out;
}

std::unique_ptr<google::protobuf::Message> newMessage(const std::string& name) {
    const google::protobuf::Descriptor* d =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("zel.protocol." +
                                                                                  name);
    // An unknown name gives nullptr rather than throwing.
    if (!d) return nullptr;
    return std::unique_ptr<google::protobuf::Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

bool runProtoc(const std::string& args, const std::string& input, std::string* output) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp ? tmp : "/tmp";
    const std::string in = dir + "/protoc_in", out = dir + "/protoc_out";
    // Input and output go through fixed file names under TMPDIR (or /tmp), so runs at the same
    // time overwrite each other. Output is read even when protoc fails.
    std::ofstream(in, std::ios::binary) << input;
    const std::string cmd = std::string("'") + ORV_PROTOC + "' -I'" + orvtest::sourceDir() +
                            "/service/schema' " + args + " < '" + in + "' > '" + out +
                            "' 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    *output = readFile(out);
    return rc == 0;
}

ProtobufLogCapture::ProtobufLogCapture() {
    captured().clear();
    previous_ = google::protobuf::SetLogHandler(&capture);
}

ProtobufLogCapture::~ProtobufLogCapture() {
    google::protobuf::SetLogHandler(previous_);
}

const std::vector<std::string>& ProtobufLogCapture::lines() const {
    return captured();
}

}  // namespace wiretest
