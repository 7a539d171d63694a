/*
 * Records listening events in a bounded list in memory and hands resonance marks to the library
 * store. The four listening calls all end in record, which stamps the event with the time and the
 * current session's id. Events that follow for the same track share that id until the next start.
 */
#include "core/playback/LocalEngagementGateway.h"

#include "core/infra/Logger.h"
#include "core/library/LibraryStore.h"

#include <juce_core/juce_core.h>

namespace tavro::app
{

std::string engagementEventName (int32_t kind)
{
    switch (kind)
    {
        case 1: return "play_qualified";
        case 2: return "track_completed";
        case 3: return "track_skipped";
        default: return "play_started";
    }
}

LocalEngagementGateway::LocalEngagementGateway (LibraryStore& libraryStore)
    : store (libraryStore)
{
}

void LocalEngagementGateway::playStarted (const std::string& trackId, const std::string& modeName)
{
    record (static_cast<int> (PlaybackEventKind::playStarted), trackId, modeName == "tavro" ? "enter_the_tavro" : "my_tavro");
}

void LocalEngagementGateway::playQualified (const std::string& trackId)
{
    record (static_cast<int> (PlaybackEventKind::playQualified), trackId, {});
}

void LocalEngagementGateway::trackCompleted (const std::string& trackId)
{
    record (static_cast<int> (PlaybackEventKind::trackCompleted), trackId, {});
}

void LocalEngagementGateway::trackSkipped (const std::string& trackId)
{
    record (static_cast<int> (PlaybackEventKind::trackSkipped), trackId, {});
}

bool LocalEngagementGateway::setResonates (const std::string& trackId, bool resonates)
{
    return store.setResonates (trackId, resonates);
}

bool LocalEngagementGateway::isConnected()
{
    return false;
}

void LocalEngagementGateway::record (int kind, const std::string& trackId, const std::string& detail)
{
    // An event for another track opens a session even when no start came before it, and starting
    // the same track again opens a fresh one.
    if (trackId != lastTrackId || kind == static_cast<int> (PlaybackEventKind::playStarted))
    {
        lastTrackId = trackId;
        sessionId = juce::Uuid().toDashedString().toStdString();
    }

    events.push_back ({ kind, trackId, sessionId, detail, Logger::nowMs() });
    // Each call adds one event, so dropping the oldest one is enough to hold the limit.
    if (events.size() > maximumEvents)
        events.erase (events.begin());
}

} // namespace tavro::app
