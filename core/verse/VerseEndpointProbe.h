#pragma once

#include <string>

namespace tavro::app
{

/** Whether the text is an http or https address with a host: the only kind
    the probe opens. Text with spaces or control characters is not.
*/
bool isProbeableEndpoint (const std::string& endpoint);

/** Asks the endpoint once with a plain GET and answers whether it is reachable:
    the body starts with a byte other than zero, or, failing that, the response
    states a length (0 included). Only the body's first byte is ever read.

    Logs in category "verse": "Verse endpoint configured but unreachable" when
    no response arrives (refused, timed out, too many redirects), and "Verse
    endpoint reachable" whenever one does, whatever the answer. An endpoint
    that isProbeableEndpoint refuses is unreachable without a log line.

    Connects with a 3000 ms time-out and follows at most 2 redirects. Blocks
    the calling thread for a few seconds at most: the transfer is dropped when
    the connection takes longer than its time-out, or when fewer than 100 body
    bytes a second arrive over as long a span, so a server that accepts and
    never answers, or sends headers without end, is given up after about 3 s.
*/
bool probeVerseEndpoint (const std::string& endpoint);

} // namespace tavro::app
