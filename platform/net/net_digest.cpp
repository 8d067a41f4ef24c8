// File digests over OpenSSL's EVP interface.
#include "platform/net/net_digest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace quil::platform {

// Reads the file in 64 KiB blocks through one OpenSSL digest context and spells the result as
// hexadecimal, giving "" on any failure so that a caller never sees a partial digest.
std::string sha256_file_hex(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return std::string();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::string();
    unsigned char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file.get())) > 0)
        if (EVP_DigestUpdate(context.get(), block, n) != 1)
            return std::string();
    // fread returns 0 both at the end and on an error; without this check a half-read file would
    // get a valid-looking digest.
    if (std::ferror(file.get()))
        return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::string();
    static const char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xAF becomes "af".
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 15];
    }
    return text;
}

} // namespace quil::platform
