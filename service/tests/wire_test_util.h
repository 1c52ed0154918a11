#pragma once
// Small helpers of the wire tests: hex text, messages by name, protoc runs and
// a capture of the protobuf runtime's log.
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <memory>
#include <string>
#include <vector>

namespace wiretest {

std::string fromHex(const std::string& hex);  // "12 06 0a" -> bytes; spaces ignored
std::string toHex(const std::string& bytes);  // lower case, one space between bytes

// A new empty message of zel.protocol.<name> from the generated factory.
std::unique_ptr<google::protobuf::Message> newMessage(const std::string& name);

// Runs the protoc found at configure time on the schema folder with `args`,
// feeding `input` on stdin. Returns false when protoc exits with an error.
bool runProtoc(const std::string& args, const std::string& input, std::string* output);

// Collects what the protobuf runtime logs while it lives, then puts the
// previous handler back.
class ProtobufLogCapture {
public:
    ProtobufLogCapture();
    ~ProtobufLogCapture();
    ProtobufLogCapture(const ProtobufLogCapture&) = delete;
    ProtobufLogCapture& operator=(const ProtobufLogCapture&) = delete;

    const std::vector<std::string>& lines() const;
    google::protobuf::LogHandler* previous() const { return previous_; }

private:
    google::protobuf::LogHandler* previous_;
};

}  // namespace wiretest
