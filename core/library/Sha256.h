#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tavro::app
{

/** Incremental SHA-256 through the system's libcrypto, several times faster than a portable
    implementation; used for content hashes and artwork ids. One object per thread. */
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256 (const Sha256&) = delete;
    Sha256& operator= (const Sha256&) = delete;

    void update (const void* data, std::size_t size);

    /** The digest of everything added as 64 lower-case hexadecimal digits; the object is then
        ready for a new message. */
    std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context;
};

/** The SHA-256 digest of `size` bytes at `data` as 64 lower-case hexadecimal digits. */
std::string sha256Hex (const void* data, std::size_t size);

} // namespace tavro::app
