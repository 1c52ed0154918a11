#pragma once
// Errors of the sox encoding. Exported so that a catch in another library
// matches the type thrown here.
#include <stdexcept>
#include <string>

#include "protocol/framlek_api.h"

namespace sox {

class FRAMLEK_API PacketError : public std::runtime_error {
public:
    explicit PacketError(const std::string& what) : std::runtime_error(what) {}
    ~PacketError() override;
};

// Raised while writing.
class FRAMLEK_API PackError : public PacketError {
public:
    explicit PackError(const std::string& what) : PacketError(what) {}
    ~PackError() override;
};

// Raised while reading.
class FRAMLEK_API UnpackError : public PacketError {
public:
    explicit UnpackError(const std::string& what) : PacketError(what) {}
    ~UnpackError() override;
};

}  // namespace sox
