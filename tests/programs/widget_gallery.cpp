// A small window of the shared widgets for the real-input tests. It writes what the widgets
// report, one line each, to standard output:
//   seek <fraction>      the seek bar asked for a position
//   volume <level>       the volume bar changed
//   text [<text>]        a prompt saved its text
//   clicked <name>       a button was clicked
// The "New playlist" button opens a text-entry prompt over the window, as a page opens one. Started with DISPLAY set to the test's server.

#include "WidgetGallery.h"

#include "ui/theme/ChipRow.h"
#include "ui/theme/SeekBar.h"
#include "ui/theme/StatRow.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroPromptOverlay.h"
#include "ui/theme/TavroTheme.h"
#include "ui/theme/TransportButton.h"
#include "ui/theme/VolumeSlider.h"
#include "ui/theme/WidgetIcons.h"
#include "ui/XInputWake.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

using namespace tavro::app::ui;
namespace gallery = tavro::test::gallery;

namespace
{
// Flushed after each line because standard output to a pipe or file is buffered in blocks; without
// it a test reading the output would wait for a line that is still held here.
void report (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

// The callbacks set here all end in report(). Only "New playlist" has a click handler, so pressing
// the other buttons prints nothing.
class Gallery final : public juce::Component
{
public:
    Gallery()
    {
        seekBar.setPosition (75.0, 300.0);
        // Six decimals fix the format a reader parses: a fraction of 0.25 is written as "seek
        // 0.250000".
        seekBar.onSeek = [] (double fraction) { report ("seek " + juce::String (fraction, 6)); };
        volume.onChange = [] (float level) { report ("volume " + juce::String (level, 6)); };
        // The click is reported before the prompt opens, so its line comes ahead of any "text"
        // line from that prompt.
        newPlaylist.onClick = [this] {
            report ("clicked New playlist");
            openPrompt();
        };
        resonate.setActive (true);
        chips.setChips ({ "FLAC", "44.1 kHz", "", "24-bit", "Am" }, 1);
        longTitle.setValueColour (TavroPalette::gold);

        for (auto* child : std::initializer_list<juce::Component*> { &seekBar, &volume, &newPlaylist, &resonate, &quiet, &previous,
                                                                    &play, &next, &chips, &sampleRate, &longTitle })
            addAndMakeVisible (child);
        // Growing from the initial empty size calls resized() at once, which is where the widgets
        // get their bounds. The window later takes its own size from this one.
        setSize (gallery::width, gallery::height);
    }

    void openPrompt()
    {
        // The brackets make spaces at either end visible: "road " is written as "text [road ]".
        // The callback captures nothing, so it does not depend on this component.
        TavroPromptOverlay::showTextEntry (*this, "New playlist", {}, [] (juce::String text) { report ("text [" + text + "]"); });
    }

    void paint (juce::Graphics& g) override { g.fillAll (TavroPalette::background); }

    // The places are the fixed rectangles the test also reads, not shares of the current size, so
    // resizing the window moves no widget. A widget added to the gallery needs its line here too,
    // or it keeps empty bounds and cannot be seen or clicked.
    void resized() override
    {
        seekBar.setBounds (gallery::seekBar());
        volume.setBounds (gallery::volumeSlider());
        newPlaylist.setBounds (gallery::newPlaylist());
        resonate.setBounds (gallery::resonate());
        quiet.setBounds (gallery::quiet());
        previous.setBounds (gallery::previous());
        play.setBounds (gallery::play());
        next.setBounds (gallery::next());
        chips.setBounds (gallery::chips());
        sampleRate.setBounds (gallery::sampleRate());
        longTitle.setBounds (gallery::longTitle());
    }

private:
    SeekBar seekBar;
    VolumeSlider volume;
    TavroButton newPlaylist { "New playlist", TavroButton::Style::primary };
    TavroButton resonate { "Resonate", TavroButton::Style::primary };
    TavroButton quiet { "Quiet", TavroButton::Style::quiet };
    TransportButton previous { TransportIcon::previous, false };
    TransportButton play { TransportIcon::play, true };
    TransportButton next { TransportIcon::next, false };
    ChipRow chips;
    StatRow sampleRate { "Sample rate", "44.1 kHz", true };
    // The wrapper has JUCE read the bytes as UTF-8, since a plain char literal is taken as ASCII.
    // The value is 10 characters repeated 40 times, 400 in a row 560 pixels wide, far more than
    // fits.
    StatRow longTitle { juce::String (juce::CharPointer_UTF8 ("Title \xf0\x9f\x8e\xb5 Cafe\xcc\x81 with a very long name that goes on and on and on")),
                        juce::String::repeatedString ("Road Trip ", 40), false };
};

class GalleryWindow final : public juce::DocumentWindow
{
public:
    GalleryWindow()
        : juce::DocumentWindow ("Widget gallery", TavroPalette::background, juce::DocumentWindow::closeButton, false)
    {
        setUsingNativeTitleBar (true);
        // The content is a member, so the window must not delete it; true makes the window fit the
        // content's size.
        setContentNonOwned (&content, true);
        setTopLeftPosition (100, 100);
        // Put on the desktop only now, as the player's window is: made earlier, at the
        // framework's first size, a window manager may keep that size.
        addToDesktop();
        setVisible (true);
    }

    // Asks the application to quit rather than deleting the window here; the window goes in
    // shutdown(), once the message loop has ended.
    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

private:
    Gallery content;
};

// Every mouse event and focus change the window's components receive, one line each, to the
// file TAVRO_GALLERY_TRACE names, when it names one.
class InputTrace final : private juce::MouseListener, private juce::FocusChangeListener
{
public:
    // An existing file is appended to. If it cannot be opened the stream is null and line() drops
    // what it is given.
    explicit InputTrace (const char* path) : file (juce::File (juce::String (path)).createOutputStream())
    {
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    // The desktop keeps plain pointers to its listeners, so both must be taken off before this
    // object goes.
    ~InputTrace() override
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    }

private:
    void write (const char* what, const juce::MouseEvent& e)
    {
        juce::String state;
        if (auto* button = dynamic_cast<juce::Button*> (e.eventComponent))
            state = " state " + juce::String ((int) button->getState());
        // The position is relative to the component that received the event, not to the window.
        // The event time keeps its last five digits, so 1700000123456 ms shows as 23456. It comes
        // from a different clock than the stamp line() puts in front, so the two cannot be
        // subtracted.
        line (juce::String (what) + " " + e.eventComponent->getName() + " (" + typeid (*e.eventComponent).name() + ") at "
              + e.position.toString() + " mods " + juce::String (e.mods.getRawFlags()) + " event time "
              + juce::String (e.eventTime.toMilliseconds() % 100000) + state);
    }

    void line (const juce::String& text)
    {
        if (file == nullptr)
            return;
        *file << juce::String (juce::Time::getMillisecondCounterHiRes(), 1) << " " << text << "\n";
        // Written out at once, so the trace is complete up to the last event even if the process
        // is killed.
        file->flush();
    }

    void mouseEnter (const juce::MouseEvent& e) override { write ("enter", e); }
    void mouseExit (const juce::MouseEvent& e) override { write ("exit", e); }
    void mouseDown (const juce::MouseEvent& e) override { write ("down", e); }
    void mouseUp (const juce::MouseEvent& e) override { write ("up", e); }
    void mouseDrag (const juce::MouseEvent& e) override { write ("drag", e); }
    void mouseMove (const juce::MouseEvent& e) override { write ("move", e); }
    void globalFocusChanged (juce::Component* focused) override
    {
        line ("focus " + (focused != nullptr ? focused->getName() + " (" + typeid (*focused).name() + ")" : juce::String ("none")));
    }

    std::unique_ptr<juce::FileOutputStream> file;
};

class GalleryApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Widget gallery"; }
    const juce::String getApplicationVersion() override { return "1"; }
    // Lets galleries run side by side; otherwise JUCE would make a second one hand over to the
    // first and quit.
    bool moreThanOneInstanceAllowed() override { return true; }

    // The look and feel is set first so that the widgets are built under it, and the window exists
    // before the input wake that takes a reference to it.
    void initialise (const juce::String&) override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        window = std::make_unique<GalleryWindow>();
        inputWake = std::make_unique<XInputWake> (*window);
        if (const char* path = std::getenv ("TAVRO_GALLERY_TRACE"))
            trace = std::make_unique<InputTrace> (path);
    }

    // Undone in reverse: what listens to or refers to the window goes before it, and the default
    // look and feel is cleared while the member it points to still exists.
    void shutdown() override
    {
        trace.reset();
        inputWake.reset();
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

private:
    TavroLookAndFeel lookAndFeel;
    std::unique_ptr<GalleryWindow> window;
    std::unique_ptr<InputTrace> trace;
    std::unique_ptr<XInputWake> inputWake;
};
} // namespace

START_JUCE_APPLICATION (GalleryApplication)
