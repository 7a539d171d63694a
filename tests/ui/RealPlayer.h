#pragma once

// The real player with a window on a private X server, usually with fifty short tracks in
// its library and playing in the Tavro, for tests that drive its pages with real input; with the pixel
// checks those tests share.

#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroTheme.h"

#include "app/PlayerProcess.h"
#include "support/ScratchFolder.h"
#include "support/SyntheticMouse.h"
#include "support/XDisplay.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace tavro::test
{

// Fifty short silent WAV files, each its own track (the file name is its title).
inline bool writeMusicFolder (const juce::File& folder, int count)
{
    if (! folder.createDirectory().wasOk())
        return false;

    juce::AudioBuffer<float> silence (1, 8000 * 5);
    silence.clear();
    juce::WavAudioFormat wav;

    for (int i = 0; i < count; ++i)
    {
        const auto file = folder.getChildFile ("Track " + juce::String (i + 1).paddedLeft ('0', 2) + ".wav");
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 8000.0, 1, 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()))
            return false;
    }

    return true;
}

// Gold text or outline: the compare button's, drawn nowhere else in its rectangle.
inline bool isGoldish (juce::Colour c)
{
    return c.getRed() > 150 && c.getGreen() > 100 && c.getBlue() < 90 && c.getRed() > c.getBlue() + 80;
}

inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += test (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

inline bool sameRegion (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Only the page's background: no text drawn there.
inline bool isBlank (const juce::Image& image, juce::Rectangle<int> area)
{
    return countPixels (image, area, [] (juce::Colour c) { return ! coloursClose (c, app::ui::TavroPalette::background, 3); }) == 0;
}

// The scroll bar's thickness in the player's look.
inline int scrollBarThickness()
{
    app::ui::TavroLookAndFeel lookAndFeel;
    juce::Viewport viewport;
    viewport.setLookAndFeel (&lookAndFeel);
    const int thickness = viewport.getScrollBarThickness();
    viewport.setLookAndFeel (nullptr);
    return thickness;
}

// The player, its window and where it lies on the screen.
struct RealPlayer
{
    explicit RealPlayer (XDisplay::Desktop desktop = XDisplay::Desktop::withManager) : display (1920, 1080, desktop) {}

    XDisplay display;
    ScratchFolder home;
    std::unique_ptr<PlayerProcess> player;
    unsigned long window = 0;
    WindowGeometry geometry;

    // Set before start: the player opens the default output (the suites' private
    // sound server, where there is one) instead of running silent.
    bool audible = false;

    // False, with the reason in `error`, when the window did not come up.
    // Without music the player starts with an empty library; without the seeded identity
    // it makes its own (a key pair takes seconds).
    bool start (const juce::StringArray& extraArguments, bool withMusic = true, ProfileSeed seed = ProfileSeed::linkIdentity)
    {
        const auto music = home.folder.getChildFile ("music");
        if (! display.started())
            return fail ("no X server");
        if (withMusic && ! writeMusicFolder (music, 50))
            return fail ("cannot write the music folder");

        // The player logs the keys it receives: a test that loses one says where it went.
        juce::StringArray arguments { "--log-level=debug" };
        if (! audible)
            arguments.add ("--silent");
        if (withMusic)
            arguments.addArray ({ "--add-folder=" + music.getFullPathName(), "--enter-tavro" });
        arguments.addArray (extraArguments);
        player = std::make_unique<PlayerProcess> (home.folder, arguments, std::map<std::string, std::string> { { "DISPLAY", display.name() } },
                                                  juce::File(), juce::File(), seed);

        if (! player->started())
            return fail ("the player did not start");

        const auto shown = display.waitForFocusedWindow (player->processId());
        if (! shown.has_value())
            return fail ("no window that takes the focus: " + player->outputSoFar());

        window = shown->id;
        geometry = shown->geometry;
        return true;
    }

    std::string error;

    juce::Rectangle<int> bounds() const { return { 0, 0, geometry.width, geometry.height }; }
    juce::Point<int> screen (juce::Point<int> local) const { return geometry.toScreen (local); }
    juce::Rectangle<int> screen (juce::Rectangle<int> local) const { return local + juce::Point<int> (geometry.x, geometry.y); }

    // The player may still be placing its window when the first resize arrives and put its own
    // size back afterwards: asks again until the server reports the size and the screen shows
    // the window painted at it, twice in a row.
    bool resize (int width, int height)
    {
        int confirmations = 0;
        return waitUntil ([&] {
            const auto found = display.geometry (window);
            const bool sized = found.has_value() && found->width == width && found->height == height
                               && XDisplay::showsWindowAt (display.captureImage (home.file ("resize-probe.png")), *found);

            if (sized)
                geometry = *found;
            else
                (void) display.resize (window, width, height);

            confirmations = sized ? confirmations + 1 : 0;
            return confirmations >= 2;
        }, 60000);
    }

    bool fail (std::string reason)
    {
        error = std::move (reason);
        return false;
    }

    // The end of the player's log of the keys it received and of the keyboard's moves, for a
    // failure where a key did nothing.
    std::string keysLog (int lastLines = 30) const
    {
        juce::StringArray keys;
        for (const auto& line : juce::StringArray::fromLines (playerDataFolder (home.folder).getChildFile ("logs/tavro.log").loadFileAsString()))
            if (line.contains ("] keys: "))
                keys.add (line);
        keys.removeRange (0, keys.size() - lastLines);
        return "\nthe keys the player received, last " + std::to_string (keys.size()) + ":\n" + keys.joinIntoString ("\n").toStdString();
    }

    juce::File databaseFile() const { return playerDataFolder (home.folder).getChildFile ("tavro-library.db"); }

    int stop()
    {
        player->signal (SIGTERM);
        return player->wait().exitCode;
    }
};

} // namespace tavro::test
