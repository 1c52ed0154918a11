/*
 * Authenticated encryption with AES-128-GCM and a fresh random 12-byte nonce per call, producing
 * nonce, ciphertext and 16-byte tag in one string; decryption splits that layout and checks the
 * tag. Every failure, including a wrong key size, answers an empty string. SHA gives the SHA-1
 * digest of a text as lowercase hex.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "platform/wexa/wexa.h"

namespace Wexa::encryption {
namespace {

constexpr int kNonce = 12;
constexpr int kTag = 16;

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string AESEncrypt(const std::string& data, const std::string& key) {
    // The upper bound keeps the length within the int that the cipher calls take.
    if (key.size() != 16 || data.size() > 0x7FFFFFF0u) return {};
    // Layout nonce|ciphertext|tag: 5 bytes of data give 12+5+16 = 33 bytes.
    std::string out(kNonce + data.size() + kTag, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (RAND_bytes(o, kNonce) != 1) return {};
    Ctx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0, fin = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, bytes(key), o) != 1 ||
        EVP_EncryptUpdate(ctx.get(), o + kNonce, &n, bytes(data), static_cast<int>(data.size())) !=
            1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + kNonce + n, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, o + kNonce + data.size()) != 1)
        return {};
    return out;
}

std::string AESDecrypt(const std::string& data, const std::string& key) {
    if (key.size() != 16 || data.size() < static_cast<std::size_t>(kNonce + kTag) ||
        data.size() > 0x7FFFFFF0u)
        return {};
    const std::size_t len = data.size() - kNonce - kTag;
    std::string out(len, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const unsigned char* in = bytes(data);
    // Copied out so the tag call gets a writable buffer.
    std::string tag = data.substr(kNonce + len);
    Ctx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0, fin = 0;
    // The final call fails when the tag does not match, and then no plaintext is returned.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, bytes(key), in) != 1 ||
        EVP_DecryptUpdate(ctx.get(), o, &n, in + kNonce, static_cast<int>(len)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), o + n, &fin) != 1)
        return {};
    return out;
}

std::string SHA(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha1(), nullptr) != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    // A SHA-1 digest is 20 bytes, which gives 40 hex characters.
    std::string out(2 * n, '0');
    for (unsigned int i = 0; i < n; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace Wexa::encryption
