/*
 * Builds the settings page from what the services hold, hands the listener's changes back to them
 * and keeps the displayed facts current. SettingsView draws the header, holds Content in a
 * viewport and passes library changes on, while Content owns the controls and talks to the
 * services. Stored choices are read once at build time; the audio lists, folders and statistics
 * are read again by refresh() or when a change is announced. Geometry depends only on the width
 * and the number of watched folders, so a new folder list has to go through reloadFolders() to
 * keep painting, control bounds and page height in step.
 */
#include "ui/settings/SettingsView.h"

#include "core/infra/AppPaths.h"
#include "core/infra/BuildInfo.h"
#include "core/infra/Logger.h"
#include "core/infra/SettingsStore.h"
#include "core/library/LibraryStore.h"
#include "core/link/TavroLinkService.h"
#include "core/platform/DesktopIntegration.h"
#include "core/playback/AudioEngine.h"
#include "core/playback/SessionStore.h"
#include "ui/SystemOpener.h"
#include "ui/settings/ScrollingPage.h"
#include "ui/theme/TavroPromptOverlay.h"
#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{
namespace
{
const juce::Colour secondaryText = TavroPalette::muted.brighter (0.1f);

// Sets the look and the label only; state and handler are left to the caller, because not every
// toggle is backed by the settings store.
void styleToggle (juce::ToggleButton& toggle, const juce::String& text)
{
    toggle.setButtonText (text);
    toggle.setColour (juce::ToggleButton::textColourId, TavroPalette::text);
    toggle.setColour (juce::ToggleButton::tickColourId, TavroPalette::gold);
    toggle.setColour (juce::ToggleButton::tickDisabledColourId, TavroPalette::muted.withAlpha (0.5f));
}

void styleCombo (juce::ComboBox& combo)
{
    combo.setColour (juce::ComboBox::backgroundColourId, TavroPalette::raised);
    combo.setColour (juce::ComboBox::textColourId, TavroPalette::text);
    combo.setColour (juce::ComboBox::outlineColourId, TavroPalette::text.withAlpha (0.08f));
    combo.setColour (juce::ComboBox::arrowColourId, TavroPalette::gold);
}

void drawExplanation (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int lines)
{
    g.setFont (makeFont (FontRole::ui, 15.0f));
    g.setColour (secondaryText);
    // A minimum horizontal scale of 1.0 forbids squeezing the letters sideways, so long text wraps
    // within the given number of lines instead.
    g.drawFittedText (text, area, juce::Justification::topLeft, lines, 1.0f);
}

std::string joined (const std::vector<std::string>& parts)
{
    // The separator goes in front of a part once there is text before it: "a" and "b" give "a, b",
    // a single part stays bare and an empty list gives an empty string.
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}
} // namespace

// ---- the page ----------------------------------------------------------------------------

SettingsView::SettingsView (SettingsStore& settingsToUse, LibraryService& libraryToUse, AudioEngine& audioToUse,
                            SessionStore& journeysToUse, DesktopIntegration& desktopToUse, TavroLinkService& linkToUse)
    : settings (settingsToUse), library (libraryToUse), audio (audioToUse), journeys (journeysToUse),
      desktop (desktopToUse), link (linkToUse)
{
    contentComponent = std::make_unique<Content> (settings, library, audio, journeys, desktop, link, *this);
    viewportComponent = ScrollingPage::makeViewport (*contentComponent);
    addAndMakeVisible (*viewportComponent);
    // Registered last, because libraryChanged() uses the content without a null check.
    library.addListener (this);
}

SettingsView::~SettingsView()
{
    // Unregistered before anything is torn down, so that no library change reaches a content that
    // is gone.
    library.removeListener (this);
    // The viewport refers to the content without owning it here, so it has to go first.
    viewportComponent.reset();
    contentComponent.reset();
}

// The page does not watch its own visibility: whoever shows it has to call this, or the facts from
// the last showing stay on screen.
void SettingsView::refresh()
{
    stale = false;
    contentComponent->refresh();
    // The number of folders may have changed the content's height, so the content is placed in the
    // viewport again.
    resized();
}

// The statistics take a good part of a second on a large library, and a scan changes the
// library with every batch it stores: a hidden page only notes the change, since every
// showing reads the library again, and a shown one reads them off the message thread.
void SettingsView::libraryChanged()
{
    // This is the page's own visibility flag; a hidden parent does not count as hidden here.
    if (isVisible())
    {
        contentComponent->refreshAfterLibraryChange();
        resized();
    }
    else
    {
        stale = true;
    }
}

void SettingsView::paint (juce::Graphics& g)
{
    // Only the header is drawn here, since the content fills its own background inside the
    // viewport.
    ScrollingPage::paintHeader (g, getWidth(), "Settings");
}

void SettingsView::resized()
{
    // The viewport is made after the content and destroyed before it, so this one test covers both
    // pointers.
    if (viewportComponent != nullptr)
        ScrollingPage::layOut (*this, *viewportComponent, *contentComponent, contentComponent->pageHeight());
}

// ---- the content -------------------------------------------------------------------------

SettingsView::Content::Content (SettingsStore& settingsToUse, LibraryService& libraryToUse, AudioEngine& audioToUse,
                                SessionStore& journeysToUse, DesktopIntegration& desktopToUse,
                                TavroLinkService& linkToUse, SettingsView& ownerPage)
    : settings (settingsToUse), library (libraryToUse), audio (audioToUse), journeys (journeysToUse),
      desktop (desktopToUse), link (linkToUse), owner (ownerPage)
{
    // Each request names its read (refreshAfterLibraryChange).
    statsLoader = std::make_unique<LibraryStatsLoader> (std::function<LibraryStats()>(),
                                                        [this] (const LibraryStats& loaded)
                                                        {
                                                            // Replaces the whole set of figures at once; only
                                                            // the painted summary depends on them, so no new
                                                            // layout is needed.
                                                            stats = loaded;
                                                            repaint();
                                                        },
                                                        1000, "Library stats");
    // The page is built hidden, with the window, and every showing refreshes it: reading the
    // statistics here would only delay the window's first paint.
    buildControls();
    fillAudioLists();
    // Has to follow buildControls(): setting the size runs resized(), which dereferences the
    // buttons made there.
    reloadFolders();
    audio.addDeviceListener (this);
}

SettingsView::Content::~Content()
{
    // Stops the device messages before the timer, because a late message could start the timer
    // again.
    audio.removeDeviceListener (this);
    stopTimer();
    // The loader's callback captures this content, so the loader goes while the members it writes
    // to are still alive.
    statsLoader.reset();
}

// Every value goes in without a change message: building the page writes nothing. A
// control's handler runs only for what the listener does.
void SettingsView::Content::buildControls()
{
    // Ties a toggle to one boolean setting. The key is kept as a bare pointer, so it must be a
    // string literal or live as long as the toggle. The callback is a pointer to a member of the
    // page rather than a copy of the function, because the page's callbacks are still empty while
    // this constructor runs and are assigned later.
    const auto bindSetting = [this] (juce::ToggleButton& toggle, const juce::String& text, const char* key,
                                     bool fallback, std::function<void (bool)> SettingsView::*callback)
    {
        styleToggle (toggle, text);
        toggle.setToggleState (settings.getBool (key, fallback), juce::dontSendNotification);
        toggle.onClick = [this, &toggle, key, callback]
        {
            // The button has already flipped when its click handler runs, so this is the new
            // state.
            const bool on = toggle.getToggleState();
            (void) settings.setBool (key, on);
            // Two cases are silent: a setting nobody needs to hear about, passed as nullptr, and a
            // page callback that was never assigned.
            if (callback != nullptr && (owner.*callback))
                (owner.*callback) (on);
        };
    };

    bindSetting (restoreOnLaunch, "Continue the Tavro where I left it", "general.restoreSessionOnLaunch", true, nullptr);
    bindSetting (scanOnLaunch, "Look for new music when Tavro starts", "library.scanOnLaunch", true, nullptr);

    // The toggle shows what the desktop reports, also after a change it could not make:
    // the stored value is only a note of it.
    styleToggle (launchAtStartup, "Launch Vaviv Azuzoz when you log in");
    launchAtStartup.setToggleState (desktop.isLaunchAtStartupEnabled(), juce::dontSendNotification);
    launchAtStartup.onClick = [this]
    {
        desktop.setLaunchAtStartup (launchAtStartup.getToggleState());
        // Asked again rather than assumed. If the listener switches it on and the desktop still
        // reports off, the toggle goes back to off and false is stored. Setting it without a
        // notification keeps that step back from running this handler a second time.
        const bool enabled = desktop.isLaunchAtStartupEnabled();
        launchAtStartup.setToggleState (enabled, juce::dontSendNotification);
        (void) settings.setBool ("general.launchAtStartup", enabled);
    };

    styleCombo (startView);
    // Ids start at 1 because a combo box uses 0 for no selection. They must agree with
    // startViewIdForKey() and startViewKeyForId(), which translate between them and the stored
    // keys.
    startView.addItem ("Now Playing", 1);
    startView.addItem ("Library", 2);
    startView.addItem ("Playlists", 3);
    startView.setSelectedId (startViewIdForKey (settings.getString ("general.startupView", "now-playing")),
                             juce::dontSendNotification);
    startView.onChange = [this] { (void) settings.set ("general.startupView", startViewKeyForId (startView.getSelectedId())); };

    addFolder = std::make_unique<TavroButton> ("Add Music Folder", TavroButton::Style::secondary);
    addFolder->onClick = [this] { if (owner.onAddMusicFolder) owner.onAddMusicFolder(); };
    rescan = std::make_unique<TavroButton> ("Rescan Now", TavroButton::Style::quiet);
    // Refused while a scan runs, which the listener sees in the sidebar's status.
    rescan->onClick = [this] { (void) library.rescan(); };
    refreshMetadata = std::make_unique<TavroButton> ("Refresh Metadata", TavroButton::Style::quiet);
    refreshMetadata->onClick = [this] { (void) library.refreshMetadata(); };

    for (auto* combo : { &outputDevice, &sampleRate, &bufferSize })
        styleCombo (*combo);

    outputDevice.onChange = [this]
    {
        // The handlers of the three audio lists go by the visible text, not the item id, since ids
        // are dealt out anew each time the lists are filled.
        const auto selected = outputDevice.getText();
        if (selected.isEmpty())
            return;
        // A device that does not open is logged by the engine; the choice is kept all the same.
        (void) audio.selectDevice (settings.getString ("audio.outputDeviceType", ""), selected.toStdString());
        (void) settings.set ("audio.outputDevice", selected.toStdString());
    };
    sampleRate.onChange = [this]
    {
        // The text "48000" gives 48000.0, while text without a leading number gives 0 and is
        // ignored, so neither the engine nor the store receives a rate of zero.
        const double rate = sampleRate.getText().getDoubleValue();
        if (rate > 0.0)
        {
            (void) audio.setSampleRate (rate);
            (void) settings.setDouble ("audio.sampleRate", rate);
        }
    };
    bufferSize.onChange = [this]
    {
        // Parsed and checked like the rate: "512" is applied and stored, and "0", shown when the
        // engine reports no buffer size, is not.
        const int size = bufferSize.getText().getIntValue();
        if (size > 0)
        {
            (void) audio.setBufferSize (size);
            (void) settings.setInt ("audio.bufferSize", size);
        }
    };

    bindSetting (showLab, "Show Zuror Iza (advanced algorithm diagnostics)", "tavro.labVisible", false,
                 &SettingsView::onLabVisibleChanged);

    deviceName.setColour (juce::TextEditor::backgroundColourId, TavroPalette::raised);
    deviceName.setColour (juce::TextEditor::textColourId, TavroPalette::text);
    deviceName.setColour (juce::TextEditor::outlineColourId, TavroPalette::text.withAlpha (0.08f));
    // Filled without a change message. The link hears of an edit once the field loses focus, not
    // at every keystroke.
    deviceName.setText (juce::String (link.localDeviceName()), false);
    // An empty name is passed on as it is: the link then goes by the computer's name.
    deviceName.onFocusLost = [this] { link.setLocalDeviceName (deviceName.getText().toStdString()); };

    styleToggle (discoverable, "Discoverable on this network");
    // The link itself keeps this state: it is read from there and written there, with no entry
    // made in the settings store here.
    discoverable.setToggleState (link.isDiscoverable(), juce::dontSendNotification);
    discoverable.onClick = [this] { link.setDiscoverable (discoverable.getToggleState()); };

    bindSetting (reducedMotion, "Reduced motion", "appearance.reducedMotion", false, &SettingsView::onReducedMotionChanged);

    styleCombo (quality);
    // The id is also the number that gets stored, so renumbering these items would change the
    // meaning of settings already saved.
    quality.addItem ("Full", 1);
    quality.addItem ("Reduced", 2);
    quality.addItem ("Minimal", 3);
    quality.setSelectedId (qualityIdForStoredValue (settings.getInt ("appearance.livingCurrentQuality", 1)),
                           juce::dontSendNotification);
    quality.onChange = [this]
    {
        const int id = quality.getSelectedId();
        (void) settings.setInt ("appearance.livingCurrentQuality", id);
        // Told after storing, so a callback that reads the setting finds the new value.
        if (owner.onLivingCurrentQualityChanged)
            owner.onLivingCurrentQualityChanged (id);
    };

    clearHistory = std::make_unique<TavroButton> ("Clear listening history", TavroButton::Style::quiet);
    clearHistory->onClick = [this] { clearListeningHistory(); };
    openDataFolder = std::make_unique<TavroButton> ("Open Tavro's data folder", TavroButton::Style::quiet);
    // The folder of the profile in use, which with a data suffix is not the default one.
    openDataFolder->onClick = [] { (void) SystemOpener::open (AppPaths::dataDirectory (AppPaths::dataSuffixInUse())); };

    about = std::make_unique<TavroButton> ("About Vaviv Azuzoz", TavroButton::Style::secondary);
    about->onClick = [this] { if (owner.onShowAbout) owner.onShowAbout(); };

    // Comes after all the buttons are made, because the list dereferences them. A control missing
    // from it would get bounds in resized() but never appear.
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &restoreOnLaunch, &scanOnLaunch, &launchAtStartup, &startView, addFolder.get(), rescan.get(),
             refreshMetadata.get(), &outputDevice, &sampleRate, &bufferSize, &showLab, &deviceName, &discoverable,
             &reducedMotion, &quality, clearHistory.get(), openDataFolder.get(), about.get() })
        addAndMakeVisible (*control);
}

// Rebuilds all three lists from the engine and shows the values in use. Every step is silent: with
// messages on, the onChange handlers would store the engine's current values as if the listener
// had chosen them.
void SettingsView::Content::fillAudioLists()
{
    const auto info = audio.deviceInfo();

    outputDevice.clear (juce::dontSendNotification);
    int id = 1;
    // The id advances only for names that are added, so skipped empty names, which a combo box
    // does not accept as items, leave no gaps.
    for (const auto& name : audio.availableDevices (info.typeName))
        if (! name.empty())
            outputDevice.addItem (juce::String (name), id++);
    // Setting the text selects the matching item, and still shows the current device's name if the
    // list does not contain it.
    outputDevice.setText (juce::String (info.deviceName), juce::dontSendNotification);

    sampleRate.clear (juce::dontSendNotification);
    id = 1;
    for (const double rate : audio.availableSampleRates())
        sampleRate.addItem (juce::String (juce::roundToInt (rate)), id++);
    // Rounded in the same way as the items, so that 44100.0 becomes "44100" and matches its entry.
    sampleRate.setText (juce::String (juce::roundToInt (info.sampleRate)), juce::dontSendNotification);

    bufferSize.clear (juce::dontSendNotification);
    id = 1;
    for (const int size : audio.availableBufferSizes())
        bufferSize.addItem (juce::String (size), id++);
    bufferSize.setText (juce::String (info.bufferSize), juce::dontSendNotification);
}

void SettingsView::Content::refresh()
{
    // Pending background reads are dropped before the direct read, so that an older result does
    // not replace the figures taken on the next line.
    statsLoader->discardPending();
    stats = library.stats();
    // A fill held back for an open list is no longer needed, since the lists are read right here.
    stopTimer();
    fillAudioLists();
    reloadFolders();
}

void SettingsView::Content::refreshAfterLibraryChange()
{
    // The function runs on the reading thread, so it captures the store and a copy of the watcher
    // instead of this content, whose members belong to the message thread. The store has to
    // outlive the read.
    statsLoader->requestAsync ([&store = library.libraryStore(), begins = statisticsReadBegins]
    {
        if (begins)
            begins();
        return store.stats();
    });
    // The folders are read at once, so a new folder row can appear before the summary's figures
    // catch up.
    reloadFolders();
}

void SettingsView::Content::watchStatisticsReads (std::function<void()> onReadBegins)
{
    // A read already requested carries its own copy of the previous watcher and is not affected.
    statisticsReadBegins = std::move (onReadBegins);
}

// All three are checked whichever device property changed, because fillAudioLists() rewrites them
// together.
bool SettingsView::Content::anAudioListIsOpen() const
{
    return outputDevice.isPopupActive() || sampleRate.isPopupActive() || bufferSize.isPopupActive();
}

// A hidden page reads the lists again when it is shown.
void SettingsView::Content::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (! owner.isVisible())
        return;

    // Further changes while a list is open just restart the timer, so several of them end in a
    // single fill.
    if (anAudioListIsOpen())
        startTimer (250);
    else
        fillAudioLists();
}

// Waits for the open list to close before reading the device change it held back.
void SettingsView::Content::timerCallback()
{
    if (anAudioListIsOpen())
        return;

    // The timer repeats until stopped. The page may have been hidden in the meantime, and then the
    // fill is left to the next showing.
    stopTimer();
    if (owner.isVisible())
        fillAudioLists();
}

void SettingsView::Content::reloadFolders()
{
    // The folders are replaced first, because pageHeight() counts them.
    folders = library.watchedFolders();
    setSize (getWidth(), pageHeight());
    // An unchanged size triggers no repaint by itself, yet a row's details can differ while the
    // number of folders stays the same.
    repaint();
}

int SettingsView::Content::pageHeight() const
{
    return layout().height;
}

SettingsLayout SettingsView::Content::layout() const
{
    // Computed afresh on each call from these two inputs, so there is no cached geometry to
    // invalidate.
    return layoutSettings (getWidth(), (int) folders.size());
}

void SettingsView::Content::clearListeningHistory()
{
    // Both are attempted whatever the other did: what can be cleared is cleared.
    const bool historyGone = library.libraryStore().clearPlayHistory();
    const bool journeysGone = journeys.clearAll();

    // Called even if a deletion failed, and before the outcome is reported.
    if (owner.onListeningHistoryCleared)
        owner.onListeningHistoryCleared();

    if (historyGone && journeysGone)
    {
        Logger::instance().info ("privacy", "listening history and saved journeys cleared at the listener's request");
        // Nothing sets this back, so the Privacy text keeps its changed wording for as long as
        // this content exists.
        historyCleared = true;
        repaint();
        return;
    }

    // Names only what remains: if both deletions failed, the log reads "the play history, the
    // saved journeys could not be deleted".
    std::vector<std::string> kept;
    if (! historyGone)
        kept.push_back ("the play history");
    if (! journeysGone)
        kept.push_back ("the saved journeys");
    Logger::instance().warning ("privacy", "could not clear the listening history at the listener's request: "
                                               + joined (kept) + " could not be deleted");
    // The notice is given the page rather than this content, which can be taller than the part in
    // view.
    TavroPromptOverlay::showNotice (owner, "History Not Cleared",
                                    "Tavro could not clear all of your listening history and saved journeys. "
                                    "Your music files were not touched.");
}

void SettingsView::Content::resized()
{
    // Bounds are relative to the content, not the window, so scrolling moves the controls without
    // a new layout.
    const auto geometry = layout();
    restoreOnLaunch.setBounds (geometry.restoreToggle);
    scanOnLaunch.setBounds (geometry.scanToggle);
    launchAtStartup.setBounds (geometry.launchToggle);
    startView.setBounds (geometry.startViewCombo);
    addFolder->setBounds (geometry.addFolderButton);
    rescan->setBounds (geometry.rescanButton);
    refreshMetadata->setBounds (geometry.refreshMetadataButton);
    outputDevice.setBounds (geometry.outputDeviceCombo);
    sampleRate.setBounds (geometry.sampleRateCombo);
    bufferSize.setBounds (geometry.bufferSizeCombo);
    showLab.setBounds (geometry.labToggle);
    deviceName.setBounds (geometry.deviceNameEditor);
    discoverable.setBounds (geometry.discoverableToggle);
    reducedMotion.setBounds (geometry.reducedMotionToggle);
    quality.setBounds (geometry.qualityCombo);
    clearHistory->setBounds (geometry.clearHistoryButton);
    openDataFolder->setBounds (geometry.openDataFolderButton);
    about->setBounds (geometry.aboutButton);
}

void SettingsView::Content::paint (juce::Graphics& g)
{
    g.fillAll (TavroPalette::background);
    const auto geometry = layout();

    for (const auto& heading : geometry.headings)
    {
        // For a heading from y 100 to 140, the label's area starts at 114 and the rule is drawn at
        // 136, across the full width.
        drawEyebrowLabel (g, heading.bounds.withTrimmedTop (14), heading.text);
        g.setColour (TavroPalette::text.withAlpha (0.05f));
        g.drawHorizontalLine (heading.bounds.getBottom() - 4, 0.0f, (float) getWidth());
    }

    paintFolders (g, geometry);

    // Set again here because the drawing helpers leave their own font and colour behind in the
    // graphics context.
    g.setFont (makeFont (FontRole::ui, 15.0f));
    g.setColour (secondaryText);
    g.drawText (librarySummaryText (stats), geometry.summary, juce::Justification::centredLeft, true);

    drawExplanation (g, "Tavro never performs database or network work on the audio thread. "
                        "If a device disappears, playback pauses and resumes where it was.", geometry.audioText, 2);
    drawExplanation (g, "Tavro Algorithm v" + juce::String (BuildInfo::algorithmVersion())
                        + ". Changing the algorithm would change what you hear, so a new version is introduced "
                          "rather than the current one being edited.", geometry.tavroText, 2);
    drawExplanation (g, "Revir Oduv sends tracks between your own devices on your own network. "
                        "Nothing is transmitted without you asking for it.", geometry.linkText, 2);
    drawExplanation (g, "The Ruredo Vizaror sheds detail automatically if a frame starts costing too much. "
                        "Audio always wins.", geometry.appearanceText, 1);
    drawExplanation (g, privacyText (historyCleared), geometry.privacyText, 3);

    // Read at every paint: the device can come and go between refreshes.
    g.setFont (makeFont (FontRole::mono, 15.0f));
    g.setColour (secondaryText);
    g.drawFittedText (diagnosticsText (audio.deviceInfo(), desktop.statusText()), geometry.diagnostics,
                      juce::Justification::topLeft, 3, 1.0f);

    drawExplanation (g, aboutLineText(), geometry.aboutLine, 2);
}

void SettingsView::Content::paintFolders (juce::Graphics& g, const SettingsLayout& geometry) const
{
    // The hint takes the place of the rows, and the layout reserves room for it under its own
    // name.
    if (folders.empty())
    {
        drawExplanation (g, "No folders yet. Tavro indexes what you point it at and leaves your files where they are.",
                         geometry.noFoldersText, 1);
        return;
    }

    const auto pathFont = folderPathFont();
    const auto detailFont = makeFont (FontRole::mono, 14.5f);

    // Row i belongs to folder i; checking both sizes keeps the index in range should the two ever
    // differ.
    for (size_t i = 0; i < folders.size() && i < geometry.folderRows.size(); ++i)
    {
        const auto row = layoutFolderRow (geometry.folderRows[i]);
        g.setColour (TavroPalette::raised.withAlpha (0.5f));
        g.fillRoundedRectangle (row.background.toFloat(), 4.0f);

        g.setFont (pathFont);
        g.setColour (TavroPalette::text);
        // The text is made for the width of this row beforehand, so drawText is told not to add an
        // ellipsis; the detail line below relies on one instead.
        g.drawText (folderPathText (folders[i].path, row.path.getWidth()), row.path, juce::Justification::centredLeft, false);

        g.setFont (detailFont);
        g.setColour (secondaryText);
        g.drawText (folderDetailText (folders[i]), row.detail, juce::Justification::topLeft, true);
    }
}

} // namespace tavro::app::ui
