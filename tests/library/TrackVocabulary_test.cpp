/*
 * Pins the texts of TrackAvailability and TrackSource in both directions: each listed value must
 * give its text, and that text must parse back to the value. Numbers outside the enums fall back
 * to a default name, while unknown texts give no value at all.
 */
#include "core/library/TrackAvailability.h"
#include "core/library/TrackSource.h"

#include <gtest/gtest.h>

using namespace tavro::app;

TEST (TrackAvailability, everyTextParsesBackToItsOwnValue)
{
    const std::pair<TrackAvailability, const char*> table[] = {
        { TrackAvailability::available, "available" },
        { TrackAvailability::missing, "missing" },
        { TrackAvailability::unsupported, "unsupported" },
        { TrackAvailability::unreadable, "unreadable" },
    };
    for (const auto& [value, text] : table)
    {
        EXPECT_EQ (trackAvailabilityName (value), text);
        // A parse that gives no value compares unequal to the expected one, so it fails here
        // without being dereferenced.
        EXPECT_EQ (parseTrackAvailability (text), value) << text;
    }
}

TEST (TrackAvailability, valuesOutsideTheTableAreNamedAvailable)
{
    EXPECT_EQ (trackAvailabilityName (static_cast<TrackAvailability> (7)), "available");
    EXPECT_EQ (trackAvailabilityName (static_cast<TrackAvailability> (-1)), "available");
}

TEST (TrackAvailability, onlyExactTextsParse)
{
    // Case, surrounding spaces and a cut-off end each make a text unknown: nothing is trimmed,
    // folded or completed.
    for (const char* text : { "Missing", " missing", "missing ", "", "missin", "MISSING" })
        EXPECT_FALSE (parseTrackAvailability (text).has_value()) << '"' << text << '"';
}

TEST (TrackSource, everyTextParsesBackToItsOwnValue)
{
    const std::pair<TrackSource, const char*> table[] = {
        { TrackSource::local, "local" },
        { TrackSource::catalogue, "korvane_catalogue" },
        { TrackSource::importedDevice, "imported_device" },
        { TrackSource::verseReference, "verse_reference" },
    };
    for (const auto& [value, text] : table)
    {
        EXPECT_EQ (trackSourceName (value), text);
        EXPECT_EQ (parseTrackSource (text), value) << text;
    }
}

TEST (TrackSource, unknownValuesAndTexts)
{
    EXPECT_EQ (trackSourceName (static_cast<TrackSource> (9)), "local");
    EXPECT_EQ (trackSourceName (static_cast<TrackSource> (-3)), "local");
    // "catalogue" is the enumerator's name and not its text, so it must not parse.
    for (const char* text : { "Local", "", "catalogue", "local " })
        EXPECT_FALSE (parseTrackSource (text).has_value()) << '"' << text << '"';
}
