#pragma once
// Md5Context: the RFC 1321 message digest, fed in pieces.
#include <cstddef>
#include <cstdint>

class Md5Context {
public:
    Md5Context() { init(); }

    // Resets the bit count, the finalised flag and the chaining words.
    void init();
    // Feeds bytes; does nothing once the context is finalised.
    void update(const void* bytes, std::size_t count);
    // Appends the fill bytes and the bit count and stores the digest; a
    // second call does nothing.
    void final();
    // Writes the 32 lowercase hex digits and a terminating zero into a buffer
    // of at least 33 characters; before final() an empty string.
    void toHex(char* buffer) const;

    bool finalised() const { return finalised_; }
    const std::uint8_t* digest() const { return digest_; }

private:
    void transform(const std::uint8_t* block);

    std::uint32_t state_[4];
    std::uint32_t count_[2];  // bits fed so far: low half first
    std::uint8_t buffer_[64];
    std::uint8_t digest_[16];
    bool finalised_ = false;
};
