/*
 * Hands each input to the shared reader check, with the WAV tag reader in its pointer and byte
 * source forms.
 */
#include "FuzzSupport.h"
#include "core/library/WavTagReader.h"

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz::checkReader (
        data, size, [] (const std::uint8_t* d, std::size_t n) { return app::readWavTags (d, n); },
        [] (const app::ByteSource& s) { return app::readWavTags (s); });
    return 0;
}
