#include "core/library/Sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace tavro::app
{

namespace
{
const EVP_MD* sha256Algorithm()
{
    // Fetched once: an implicit fetch on every digest costs more than hashing a small picture.
    static EVP_MD* const algorithm = EVP_MD_fetch (nullptr, "SHA256", nullptr);
    return algorithm != nullptr ? algorithm : EVP_sha256();
}
} // namespace

struct Sha256::Context
{
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free (digest); }
};

Sha256::Sha256() : context (std::make_unique<Context>())
{
    // Only allocation failure can make these fail, and that aborts elsewhere too.
    if (context->digest == nullptr || EVP_DigestInit_ex (context->digest, sha256Algorithm(), nullptr) != 1)
        std::abort();
}

Sha256::~Sha256() = default;

void Sha256::update (const void* data, std::size_t size)
{
    if (size > 0)
        EVP_DigestUpdate (context->digest, data, size);
}

std::string Sha256::finishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex (context->digest, digest, &length);
    EVP_DigestInit_ex (context->digest, sha256Algorithm(), nullptr);

    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve (length * 2);
    for (unsigned int i = 0; i < length; ++i)
    {
        hex.push_back (hexDigits[digest[i] >> 4]);
        hex.push_back (hexDigits[digest[i] & 0x0F]);
    }
    return hex;
}

std::string sha256Hex (const void* data, std::size_t size)
{
    Sha256 hash;
    hash.update (data, size);
    return hash.finishHex();
}

} // namespace tavro::app
