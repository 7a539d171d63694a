#include "core/verse/VerseEndpointProbe.h"

#include "core/infra/Logger.h"

#include <juce_core/juce_core.h>

#include <cctype>
#include <string>

namespace tavro::app
{

namespace
{

constexpr int connectionTimeoutMs = 3000;
constexpr int maximumRedirects = 2;

bool equalsIgnoringCase (const std::string& text, const char* lowerCase)
{
    const auto length = std::char_traits<char>::length (lowerCase);
    if (text.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (static_cast<char> (std::tolower (static_cast<unsigned char> (text[i]))) != lowerCase[i])
            return false;
    return true;
}

} // namespace

// The framework's own well-formedness test refuses only empty text, and its
// streams read a "file:" address from the disk: only http and https with a
// host are let through to the network.
bool isProbeableEndpoint (const std::string& endpoint)
{
    for (const char c : endpoint)
        if (static_cast<unsigned char> (c) <= 0x20 || c == 0x7f)
            return false;

    const auto schemeEnd = endpoint.find ("://");
    if (schemeEnd == std::string::npos)
        return false;

    const auto scheme = endpoint.substr (0, schemeEnd);
    if (! equalsIgnoringCase (scheme, "http") && ! equalsIgnoringCase (scheme, "https"))
        return false;

    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = endpoint.find_first_of ("/?#", authorityStart);
    auto authority = endpoint.substr (authorityStart, authorityEnd == std::string::npos ? std::string::npos
                                                                                        : authorityEnd - authorityStart);

    if (const auto at = authority.rfind ('@'); at != std::string::npos)
        authority.erase (0, at + 1);

    if (! authority.empty() && authority.front() == '[')
    {
        const auto close = authority.find (']');
        return close != std::string::npos && close > 1;
    }

    return ! authority.empty() && authority.front() != ':';
}

bool probeVerseEndpoint (const std::string& endpoint)
{
    if (! isProbeableEndpoint (endpoint))
        return false;

    const juce::URL url (juce::String::fromUTF8 (endpoint.data(), static_cast<int> (endpoint.size())));

    // With a connection time-out the framework's transfer also gets a
    // low-speed limit of 100 bytes a second over the same span; that limit is
    // what bounds the wait for a server that accepts and then stalls.
    const auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                   .withConnectionTimeoutMs (connectionTimeoutMs)
                                                   .withNumRedirectsToFollow (maximumRedirects));
    if (stream == nullptr)
    {
        Logger::instance().info ("verse", "Verse endpoint configured but unreachable");
        return false;
    }

    // The stream is handed over once the body's first bytes have arrived or
    // the response has ended, so this read never waits. Whether the body's
    // text up to its first zero byte is empty depends on that first byte
    // alone, and a server may send without end: one byte decides.
    char firstByte = 0;
    const bool hasText = stream->read (&firstByte, 1) == 1 && firstByte != 0;
    const bool reachable = hasText || stream->getTotalLength() >= 0;

    Logger::instance().info ("verse", "Verse endpoint reachable");
    return reachable;
}

} // namespace tavro::app
