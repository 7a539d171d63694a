// Start-up and shutdown of the whole player, measured two ways over an empty
// library and a generated one of 100,000 tracks (real, tiny files, so the
// start-up availability check and the scan on launch find them all unchanged,
// as in a listener's steady state), with and without a journey over all of
// them that each start resumes: a walk a tenth of the way into its second
// cycle, about 16 MB of stored text, as a listener's has after a few months.
//
// BM_StartToFirstPaint runs the shell's steps in this process: the composition
// root's initialise, then the main window with the window's content, until
// the content's first paint; then the window and the root deleted. Its time is
// start-up to the first paint; the counters give the end of initialise, the
// shutdown, and the peak resident memory of the iteration (the kernel's
// high-water mark, reset before each).
//
// BM_PlayerProcess runs the built player as a listener does (a process of its
// own, in a network namespace of its own, HOME the benchmark's): its time is
// launch to the main window mapped on the display, looked for every 2 ms
// (xdotool's --sync looks every 500 ms, too coarse for these figures; the
// session's window manager, when there is one, frames the window); the
// counters give launch to the journey resumed (its log line), the journey
// whole as the player's log tells it (its start line to that line:
// journey_whole_ms), launch to the resumed track named on the session bus's
// media interface (what Now Playing shows at the same moment), on average
// (named_ms) and at worst of the launches (named_worst_ms, of 20), SIGTERM to
// the process gone, and the resident memory two seconds after the window
// showed (and the journey was named and logged), now and at its peak. Each journey launch also prints its own window
// and named times. The launch's check of the files and its rescan of the
// whole library run as they do for a listener (the setting is left on).
// Arguments: tracks (0 or the large library), journey.
//
// Needs a display (run under scripts/test-session.sh); without one the window
// benchmarks report an error and measure nothing. The player's device link
// runs as it does for a listener, so the process moves into a network
// namespace of its own first (it needs the rights scripts/isolated.sh has),
// and each profile holds a ready-made link identity: making a key pair takes
// seconds, once per profile, and is not what this measures. No audio device is opened
// unless TAVRO_BENCH_AUDIO=1. TAVRO_BENCH_TRACKS sets the large library's size;
// the brief run of the test suite (a --benchmark_min_time below 0.01) uses 2,000.

#include "BenchMain.h"
#include "app/LaunchOptions.h"
#include "app/TavroApplication.h"
#include "core/infra/AppPaths.h"
#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryStore.h"
#include "core/playback/PlaybackSession.h"
#include "core/playback/SessionStore.h"
#include "core/platform/DesktopIntegration.h"
#include "ui/MainComponent.h"
#include "ui/theme/TavroTheme.h"
#include "tests/support/LinkIdentity.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/app/PlayerProcess.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <dbus/dbus.h>

// The display's own calls, to see the player's window appear; last, since
// Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

namespace
{
using namespace tavro::app;
using Clock = std::chrono::steady_clock;

bool briefRun = false;
juce::File benchHome;

int largeTrackCount()
{
    if (const char* text = std::getenv ("TAVRO_BENCH_TRACKS"))
        if (const int value = std::atoi (text); value > 0)
            return value;
    return briefRun ? 2000 : 100000;
}

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// The time of day of the first log line after `from` that holds `text`, in
// milliseconds (the log's "HH:MM:SS.mmm"); negative when there is none.
double loggedAtMs (const juce::String& log, int from, const juce::String& text)
{
    const int at = log.indexOf (from, text);
    if (at < 0)
        return -1.0;
    const auto line = log.substring (log.substring (0, at).lastIndexOfChar ('\n') + 1, at);
    const int clock = line.indexOfChar ('T');
    if (clock < 0)
        return -1.0;
    const auto time = line.substring (clock + 1);
    return ((time.substring (0, 2).getIntValue() * 60.0 + time.substring (3, 5).getIntValue()) * 60.0
            + time.substring (6, 12).getDoubleValue()) * 1000.0;
}

bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).trim().isNotEmpty()
        && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

juce::String suffixFor (int tracks) { return "bench-" + juce::String (tracks); }

// The same library without a stored journey.
juce::String bareSuffixFor (int tracks) { return suffixFor (tracks) + "-bare"; }

// A WAV of a few hundred samples: every track's file, small but playable.
const juce::MemoryBlock& tinyWav()
{
    static const juce::MemoryBlock bytes = []
    {
        juce::MemoryBlock block;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), 8000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> silence (1, 400);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, 400);
        return block;
    }();
    return bytes;
}

std::unique_ptr<TavroApplication> startApplication (const juce::String& suffix, bool enterTavro)
{
    LaunchOptions options;
    options.dataSuffix = suffix;
    options.silent = std::getenv ("TAVRO_BENCH_AUDIO") == nullptr;
    options.enterTavro = enterTavro;
    auto application = std::make_unique<TavroApplication> (std::move (options));
    return application->initialise() ? std::move (application) : nullptr;
}

// Builds the profile's database once: every track a real file under one
// watched folder, stored through the library store as a scan would, then a
// journey over the whole library entered and saved by the player itself.
bool fillLibrary (const juce::String& suffix, int tracks)
{
    Database database;

    if (! database.open (AppPaths::databaseFile (suffix).getFullPathName().toStdString()) || ! migrate (database).ok)
        return false;

    LibraryStore store (database);
    const auto music = benchHome.getChildFile ("music-" + juce::String (tracks));
    const auto rootId = store.addRoot (music.getFullPathName().toStdString());

    if (! rootId)
        return false;

    const int albums = std::max (1, tracks / 12);
    const int artists = std::max (1, tracks / 60);

    for (int i = 0; i < tracks; ++i)
    {
        const int album = i % albums;
        const auto file = music.getChildFile ("Artist " + juce::String (album % artists))
                              .getChildFile ("Album " + juce::String (album))
                              .getChildFile (juce::String (i / albums + 1).paddedLeft ('0', 2) + " Track " + juce::String (i) + ".wav");

        if (! file.getParentDirectory().createDirectory())
            return false;

        std::ofstream (file.getFullPathName().toStdString(), std::ios::binary)
            .write (static_cast<const char*> (tinyWav().getData()), (std::streamsize) tinyWav().getSize());

        ExtractedMetadata metadata;
        metadata.title = "Track " + std::to_string (i);
        metadata.artist = "Artist " + std::to_string (album % artists);
        metadata.album = "Album " + std::to_string (album);
        metadata.albumArtist = metadata.artist;
        metadata.genre = i % 2 == 0 ? "Rock" : "Jazz";
        metadata.durationSeconds = 180.0 + (double) (i % 120);
        metadata.trackNumber = i / albums + 1;
        metadata.codec = "wav";
        metadata.sampleRate = 8000.0;
        metadata.channels = 1;

        if (! store.upsertTrack (file, metadata, *rootId, "hash-" + std::to_string (i), std::nullopt))
            return false;
    }

    return store.markScanFinished (*rootId, tracks);
}

// The profile's journey over its whole library, walked as the player walks
// it a tenth of the way into the second cycle and stored as the player stores
// it, paused 42 s into the current track.
bool storeLongJourney (const juce::String& suffix)
{
    Database database;

    if (! database.open (AppPaths::databaseFile (suffix).getFullPathName().toStdString()))
        return false;

    LibraryStore store (database);
    const auto ids = store.allTrackIds();
    tavro::PlaybackSession session;

    if (! session.startTavro (ids, 20261213u, "my-tavro:all"))
        return false;

    for (size_t step = 0; step < ids.size() + ids.size() / 10; ++step)
        if (! session.next (step % 7 == 3 ? tavro::AdvanceReason::skip : tavro::AdvanceReason::ended, session.current()))
            return false;

    SessionStore sessions (database);
    return sessions.save (session.toPersisted (42.0, 0.8, juce::Time::currentTimeMillis()));
}

// Gives the profile the tests' link identity unless it has one.
bool giveProfileLinkIdentity (const juce::String& suffix)
{
    Database database;

    if (! database.open (AppPaths::databaseFile (suffix).getFullPathName().toStdString()) || ! migrate (database).ok)
        return false;

    SettingsStore settings (database);
    return settings.get ("link.publicKey").has_value() || tavro::test::seedLinkIdentity (settings);
}

// Builds the profile once: every track a real file under one watched folder,
// stored through the library store as a scan would, then a journey over the
// whole library entered and saved by the player itself. A marker file says
// the profile is complete, so an interrupted build is made again.
bool prepareLibrary (int tracks)
{
    const auto suffix = suffixFor (tracks);
    const auto ready = AppPaths::dataDirectory (suffix).getChildFile ("bench-ready");

    if (ready.existsAsFile())
        return giveProfileLinkIdentity (suffix);

    AppPaths::dataDirectory (suffix).deleteRecursively();
    benchHome.getChildFile ("music-" + juce::String (tracks)).deleteRecursively();

    if (! AppPaths::ensureDirectories (suffix) || ! giveProfileLinkIdentity (suffix))
        return false;

    if (tracks > 0 && (! fillLibrary (suffix, tracks) || ! storeLongJourney (suffix)))
        return false;

    // The bare profile: the same library, the same settings, no journey.
    const auto bare = AppPaths::dataDirectory (bareSuffixFor (tracks));
    bare.deleteRecursively();

    if (! AppPaths::ensureDirectories (bareSuffixFor (tracks))
        || ! AppPaths::databaseFile (suffix).copyFileTo (AppPaths::databaseFile (bareSuffixFor (tracks))))
        return false;

    {
        Database database;

        if (! database.open (AppPaths::databaseFile (bareSuffixFor (tracks)).getFullPathName().toStdString())
            || ! database.exec ("DELETE FROM tavro_sessions"))
            return false;
    }

    return ready.create().wasOk();
}

// The window's content with a probe over it that notes the first paint: the
// probe paints after its only child, the content, has painted.
class FirstPaintProbe final : public juce::Component
{
public:
    explicit FirstPaintProbe (juce::Component& contentToShow) : content (contentToShow)
    {
        addAndMakeVisible (content);
    }

    ~FirstPaintProbe() override { removeChildComponent (&content); }

    void resized() override { content.setBounds (getLocalBounds()); }
    void paintOverChildren (juce::Graphics&) override { painted = true; }

    bool painted = false;

private:
    juce::Component& content;
};

// The shell's main window, opened as the shell opens it.
std::unique_ptr<juce::DocumentWindow> openWindow (juce::Component& content)
{
    auto window = std::make_unique<juce::DocumentWindow> ("Vaviv Azuzoz", ui::TavroPalette::background,
                                                          juce::DocumentWindow::allButtons, true);
    window->setUsingNativeTitleBar (true);
    window->setContentNonOwned (&content, false);
    window->setResizable (true, false);
    window->setResizeLimits (1180, 720, 12000, 8000);
    window->centreWithSize (1440, 900);
    window->setVisible (true);
    return window;
}

void BM_StartToFirstPaint (benchmark::State& state)
{
    const int tracks = (int) state.range (0) == 0 ? 0 : largeTrackCount();

    if (! hasDisplay())
    {
        state.SkipWithError ("no display: run under scripts/test-session.sh");
        return;
    }

    if (! prepareLibrary (tracks))
    {
        state.SkipWithError ("could not build the library");
        return;
    }

    double initialiseMs = 0.0, shutdownMs = 0.0, peakMb = 0.0;

    for (auto _ : state)
    {
        tavro::bench::resetPeakMemory();
        const auto start = Clock::now();

        auto application = startApplication (suffixFor (tracks), false);

        if (application == nullptr)
        {
            state.SkipWithError ("start-up failed");
            break;
        }

        initialiseMs += millisecondsSince (start);

        FirstPaintProbe probe (*application->mainComponent());
        auto window = openWindow (probe);

        if (auto* desktop = application->desktopIntegration())
            (void) desktop->initialise();

        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        while (! probe.painted && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        const auto firstPaintMs = millisecondsSince (start);

        if (! probe.painted)
        {
            state.SkipWithError ("the window never painted");
            break;
        }

        // Let the services settle as a listener's session would before it
        // is closed: pending messages, the scan on launch under way.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        const auto stopping = Clock::now();
        window.reset();
        application.reset();
        shutdownMs += millisecondsSince (stopping);
        peakMb = std::max (peakMb, tavro::bench::peakMemoryMegabytes());

        state.SetIterationTime (firstPaintMs / 1000.0);
    }

    const auto iterations = (double) std::max<benchmark::IterationCount> (1, state.iterations());
    state.counters["tracks"] = tracks;
    state.counters["initialise_ms"] = initialiseMs / iterations;
    state.counters["shutdown_ms"] = shutdownMs / iterations;
    state.counters["peak_rss_mb"] = peakMb;
}

// Xlib, loaded as the framework loads it (the benchmark does not link it), on a
// connection of its own.
class DisplayProbe
{
public:
    DisplayProbe()
    {
        library = ::dlopen ("libX11.so.6", RTLD_NOW);

        if (library == nullptr
            || ! (load (openDisplay, "XOpenDisplay") && load (closeDisplay, "XCloseDisplay") && load (internAtom, "XInternAtom")
                  && load (queryTree, "XQueryTree") && load (windowAttributes, "XGetWindowAttributes")
                  && load (windowProperty, "XGetWindowProperty") && load (freeData, "XFree")
                  && load (defaultRoot, "XDefaultRootWindow")))
            return;

        display = openDisplay (nullptr);
    }

    ~DisplayProbe()
    {
        if (display != nullptr)
            closeDisplay (display);

        if (library != nullptr)
            ::dlclose (library);
    }

    DisplayProbe (const DisplayProbe&) = delete;
    DisplayProbe& operator= (const DisplayProbe&) = delete;

    // Whether the process has a window shown: viewable (so its ancestors are
    // mapped too) and naming the process in _NET_WM_PID, as the framework's
    // windows do. A window manager puts each top-level window in a frame of
    // its own, so the search goes a few levels down from the root.
    bool hasMappedWindow (pid_t pid) const
    {
        if (display == nullptr)
            return false;

        const auto pidAtom = internAtom (display, "_NET_WM_PID", True);
        return pidAtom != None && showsWindowOf (defaultRoot (display), pidAtom, pid, 3);
    }

private:
    bool showsWindowOf (::Window window, ::Atom pidAtom, pid_t pid, int levels) const
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;

        if (queryTree (display, window, &root, &parent, &children, &count) == 0)
            return false;

        bool found = false;

        for (unsigned int i = 0; i < count && ! found; ++i)
        {
            XWindowAttributes attributes {};

            if (windowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;

            ::Atom type = None;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;

            if (windowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                &remaining, &data) == Success
                && data != nullptr)
            {
                found = format == 32 && items == 1 && (pid_t) *reinterpret_cast<unsigned long*> (data) == pid;
                freeData (data);
            }

            if (! found && levels > 1)
                found = showsWindowOf (children[i], pidAtom, pid, levels - 1);
        }

        if (children != nullptr)
            freeData (children);

        return found;
    }

    template <typename Function>
    bool load (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (::dlsym (library, name));
        return function != nullptr;
    }

    void* library = nullptr;
    ::Display* display = nullptr;
    ::Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (::Display*) = nullptr;
    ::Atom (*internAtom) (::Display*, const char*, int) = nullptr;
    int (*queryTree) (::Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*) = nullptr;
    int (*windowAttributes) (::Display*, ::Window, XWindowAttributes*) = nullptr;
    int (*windowProperty) (::Display*, ::Window, ::Atom, long, long, int, ::Atom, ::Atom*, int*, unsigned long*,
                           unsigned long*, unsigned char**) = nullptr;
    int (*freeData) (void*) = nullptr;
    ::Window (*defaultRoot) (::Display*) = nullptr;
};

// The player's media interface on the session bus, as the desktop reads it, on a connection of
// its own: whether its Metadata names a track, which it does from the moment Now Playing shows
// one. A call is answered within a millisecond or so, where a gdbus process per look costs tens.
class MediaBusProbe
{
public:
    MediaBusProbe()
    {
        DBusError error;
        dbus_error_init (&error);
        connection = dbus_bus_get_private (DBUS_BUS_SESSION, &error);
        dbus_error_free (&error);
        if (connection != nullptr)
            dbus_connection_set_exit_on_disconnect (connection, false);
    }

    ~MediaBusProbe()
    {
        if (connection != nullptr)
        {
            dbus_connection_close (connection);
            dbus_connection_unref (connection);
        }
    }

    MediaBusProbe (const MediaBusProbe&) = delete;
    MediaBusProbe& operator= (const MediaBusProbe&) = delete;

    bool connected() const { return connection != nullptr; }

    // The player takes the plain name, or a name of its own process when another holds it.
    bool namesTrack (pid_t pid)
    {
        const std::string plain = "org.mpris.MediaPlayer2.VavivAzuzoz";
        return metadataHasTitle (plain) || metadataHasTitle (plain + ".instance" + std::to_string ((long) pid));
    }

private:
    bool metadataHasTitle (const std::string& busName)
    {
        if (connection == nullptr)
            return false;

        DBusMessage* call = dbus_message_new_method_call (busName.c_str(), "/org/mpris/MediaPlayer2",
                                                          "org.freedesktop.DBus.Properties", "Get");
        if (call == nullptr)
            return false;

        const char* interface = "org.mpris.MediaPlayer2.Player";
        const char* property = "Metadata";
        dbus_message_append_args (call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);

        DBusError error;
        dbus_error_init (&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block (connection, call, 2000, &error);
        dbus_message_unref (call);
        dbus_error_free (&error);
        if (reply == nullptr)
            return false;

        bool named = false;
        DBusMessageIter variant, entries, entry;
        if (DBusMessageIter top; dbus_message_iter_init (reply, &top) && dbus_message_iter_get_arg_type (&top) == DBUS_TYPE_VARIANT)
        {
            dbus_message_iter_recurse (&top, &variant);
            if (dbus_message_iter_get_arg_type (&variant) == DBUS_TYPE_ARRAY)
            {
                dbus_message_iter_recurse (&variant, &entries);
                while (! named && dbus_message_iter_get_arg_type (&entries) == DBUS_TYPE_DICT_ENTRY)
                {
                    dbus_message_iter_recurse (&entries, &entry);
                    const char* key = nullptr;
                    if (dbus_message_iter_get_arg_type (&entry) == DBUS_TYPE_STRING)
                        dbus_message_iter_get_basic (&entry, &key);
                    named = key != nullptr && std::string (key) == "xesam:title";
                    dbus_message_iter_next (&entries);
                }
            }
        }
        dbus_message_unref (reply);
        return named;
    }

    DBusConnection* connection = nullptr;
};

// A line of /proc/PID/status given in kB, in MiB; 0 when absent.
double processMemoryMegabytes (pid_t pid, const std::string& field)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::atof (line.c_str() + field.size()) / 1024.0;

    return 0.0;
}

void BM_PlayerProcess (benchmark::State& state)
{
    const int tracks = (int) state.range (0) == 0 ? 0 : largeTrackCount();
    const bool journey = state.range (1) != 0;
    const auto suffix = journey ? suffixFor (tracks) : bareSuffixFor (tracks);

    if (! hasDisplay())
    {
        state.SkipWithError ("no display: run under scripts/test-session.sh");
        return;
    }

    if (tavro::test::playerBinary() == juce::File())
    {
        state.SkipWithError ("no player beside the benchmark: build VavivAzuzoz");
        return;
    }

    if (! prepareLibrary (tracks))
    {
        state.SkipWithError ("could not build the library");
        return;
    }

    const auto logFile = AppPaths::logFile (suffix);
    juce::StringArray arguments { "--data-suffix=" + suffix };

    if (std::getenv ("TAVRO_BENCH_AUDIO") == nullptr)
        arguments.add ("--silent");

    const int settleMs = briefRun ? 200 : 2000;
    double resumedMs = 0.0, wholeMs = 0.0, exitMs = 0.0, residentMb = 0.0, peakMb = 0.0;
    double namedMs = 0.0, namedWorstMs = 0.0;
    int resumed = 0, launches = 0;

    const DisplayProbe probe;
    MediaBusProbe mediaBus;

    if (journey && ! mediaBus.connected())
    {
        state.SkipWithError ("no session bus: run under scripts/test-session.sh");
        return;
    }

    for (auto _ : state)
    {
        const auto logBefore = logFile.getSize();
        const auto start = Clock::now();
        tavro::test::PlayerProcess player (benchHome, arguments, {}, {}, {}, tavro::test::ProfileSeed::none);
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        std::optional<double> launchMs, trackNamedMs, journeyLoggedMs;
        juce::String journeyLog;

        // Looked for together, each until it comes: the window; with a journey, its track
        // named on the media interface (what Now Playing shows at the same moment) and the
        // log's line that the journey was resumed.
        const auto journeySeen = [&] { return ! journey || (trackNamedMs && journeyLoggedMs); };
        while (player.started() && (! launchMs || ! journeySeen()) && juce::Time::getMillisecondCounter() < deadline)
        {
            if (! launchMs && probe.hasMappedWindow (player.processId()))
                launchMs = millisecondsSince (start);
            if (journey && ! trackNamedMs && mediaBus.namesTrack (player.processId()))
                trackNamedMs = millisecondsSince (start);
            if (journey && ! journeyLoggedMs)
            {
                juce::FileInputStream log (logFile);
                const auto text = log.openedOk() && log.setPosition (logBefore) ? log.readEntireStreamAsString()
                                                                                 : juce::String();
                if (text.contains ("resumed the journey"))
                {
                    journeyLoggedMs = millisecondsSince (start);
                    journeyLog = text;
                }
            }
            (void) player.outputSoFar();
            juce::Thread::sleep (2);
        }

        if (! player.started() || ! launchMs)
        {
            state.SkipWithError (("the player's window never showed: " + player.outputSoFar()).c_str());
            break;
        }

        if (journey && ! trackNamedMs)
        {
            state.SkipWithError ("the resumed journey's track was never named on the session bus");
            break;
        }

        ++launches;
        if (trackNamedMs)
        {
            namedMs += *trackNamedMs;
            namedWorstMs = std::max (namedWorstMs, *trackNamedMs);
        }

        const bool journeyShown = journeyLoggedMs.has_value();
        if (journeyShown)
        {
            resumedMs += *journeyLoggedMs;
            ++resumed;
            // The player's own account: its start line to the journey's (a day's turn aside).
            const auto startedAt = loggedAtMs (journeyLog, 0, " starting, algorithm v");
            const auto wholeAt = loggedAtMs (journeyLog, 0, "resumed the journey");
            if (startedAt >= 0.0 && wholeAt >= 0.0)
                wholeMs += wholeAt >= startedAt ? wholeAt - startedAt : wholeAt + 86400000.0 - startedAt;
        }

        // As a listener's session goes on: the launch's check of the files and its rescan run.
        const auto settled = juce::Time::getMillisecondCounter() + (juce::uint32) settleMs;
        while (juce::Time::getMillisecondCounter() < settled)
        {
            (void) player.outputSoFar();
            juce::Thread::sleep (20);
        }

        residentMb = std::max (residentMb, processMemoryMegabytes (player.processId(), "VmRSS:"));
        peakMb = std::max (peakMb, processMemoryMegabytes (player.processId(), "VmHWM:"));

        const auto stopping = Clock::now();
        player.signal (SIGTERM);
        const auto run = player.wait (60000);
        exitMs += millisecondsSince (stopping);

        if (run.exitCode != 0)
        {
            state.SkipWithError (("the player did not exit cleanly: " + run.errorOutput).c_str());
            break;
        }

        if (journey && ! journeyShown)
        {
            state.SkipWithError ("the journey was not resumed");
            break;
        }

        if (journey)
            std::fprintf (stderr, "launch %d: window %.0f ms, track named %.0f ms\n", launches, *launchMs, *trackNamedMs);

        state.SetIterationTime (*launchMs / 1000.0);
    }

    const auto iterations = (double) std::max<benchmark::IterationCount> (1, state.iterations());
    state.counters["tracks"] = tracks;
    state.counters["journey"] = journey ? 1 : 0;
    state.counters["resumed_ms"] = resumed > 0 ? resumedMs / resumed : 0.0;
    state.counters["journey_whole_ms"] = resumed > 0 ? wholeMs / resumed : 0.0;
    state.counters["named_ms"] = journey && launches > 0 ? namedMs / launches : 0.0;
    state.counters["named_worst_ms"] = namedWorstMs;
    state.counters["exit_ms"] = exitMs / iterations;
    state.counters["rss_mb"] = residentMb;
    state.counters["peak_rss_mb"] = peakMb;
}

} // namespace

int main (int argc, char** argv)
{
    if (std::string error; ! tavro::test::enterOwnNetworkNamespace (error))
    {
        std::fprintf (stderr, "startup_bench: %s\n", error.c_str());
        return 1;
    }

    const std::string minTimeOption = "--benchmark_min_time=";

    for (int i = 1; i < argc; ++i)
        if (const std::string argument (argv[i]); argument.rfind (minTimeOption, 0) == 0)
            briefRun = std::atof (argument.c_str() + minTimeOption.size()) < 0.01;

    // A private profile: the player's data folders land under a scratch HOME.
    // TAVRO_BENCH_HOME keeps the generated libraries between runs.
    const char* keptHome = std::getenv ("TAVRO_BENCH_HOME");
    benchHome = keptHome != nullptr ? juce::File (keptHome)
                                    : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                          .getNonexistentChildFile ("tavro-startup-bench", "", false);
    benchHome.createDirectory();
    ::setenv ("HOME", benchHome.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_DATA_HOME");
    ::unsetenv ("XDG_CONFIG_HOME");

    // The framework treats the process as the player only when an
    // application factory is set: only then does it initialise Xlib for
    // threads and install its X error handlers, without which a fresh display
    // (no window manager, so no WM_PROTOCOLS atom yet) ends the process at
    // the first window. The factory itself is never called.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        benchmark::Initialize (&argc, argv);
        benchmark::RegisterBenchmark ("BM_StartToFirstPaint", BM_StartToFirstPaint)
            ->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (briefRun ? 1 : 5);
        benchmark::RegisterBenchmark ("BM_PlayerProcess", BM_PlayerProcess)
            ->Args ({ 1, 0 })->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (briefRun ? 1 : 5);
        // The journey's launches are judged by the worst of twenty.
        benchmark::RegisterBenchmark ("BM_PlayerProcess", BM_PlayerProcess)
            ->Args ({ 1, 1 })->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (briefRun ? 1 : 20);

        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();

        benchmark::Shutdown();
    }

    if (keptHome == nullptr)
        benchHome.deleteRecursively();

    return result;
}
