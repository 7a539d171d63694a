#pragma once

// A window for a component without a window system: the component is put on a peer of the
// recorder's own that keeps the areas asked to repaint instead of painting them, so that a test or
// a benchmark sees what a snapshot or a tick would have painted, and can paint it as the
// framework's window does, all at once for what has gathered since the last paint.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace tavro::test
{

class RepaintRecorder final
{
public:
    /** Puts the component on the desktop, at its present size, through the recording peer. The
        component must outlive the recorder, which takes it off the desktop again. */
    explicit RepaintRecorder (juce::Component& componentToRecord)
        : component (componentToRecord)
    {
        host.setBounds (component.getLocalBounds());
        host.addAndMakeVisible (component);
        host.addToDesktop (0);
        host.setVisible (true);
        (void) takeDirty();
    }

    ~RepaintRecorder()
    {
        host.removeFromDesktop();
        host.removeChildComponent (&component);
    }

    RepaintRecorder (const RepaintRecorder&) = delete;
    RepaintRecorder& operator= (const RepaintRecorder&) = delete;

    /** What the window system reports: a minimised window's components do not show. */
    void setMinimised (bool minimised) { peer().minimised = minimised; }

    /** The areas asked to repaint since the last take or paint, in the component's
        coordinates; forgets them. */
    juce::RectangleList<int> takeDirty()
    {
        auto dirty = peer().dirty;
        peer().dirty.clear();
        dirty.consolidate();
        return dirty;
    }

    /** Paints what has been asked for since the last take or paint, as the window does at its
        next refresh, and returns the number of pixels painted (0 when nothing was asked). */
    int64_t paintDirty()
    {
        const auto dirty = takeDirty();
        int64_t pixels = 0;
        for (const auto& area : dirty)
            pixels += (int64_t) area.getWidth() * area.getHeight();

        if (pixels == 0)
            return 0;

        if (image.getWidth() != host.getWidth() || image.getHeight() != host.getHeight())
            image = juce::Image (juce::Image::ARGB, std::max (1, host.getWidth()), std::max (1, host.getHeight()), true);

        juce::LowLevelGraphicsSoftwareRenderer context (image, {}, dirty);
        peer().handlePaint (context);
        return pixels;
    }

    static int64_t pixelsIn (const juce::RectangleList<int>& areas)
    {
        int64_t pixels = 0;
        for (const auto& area : areas)
            pixels += (int64_t) area.getWidth() * area.getHeight();
        return pixels;
    }

private:
    class Peer final : public juce::ComponentPeer
    {
    public:
        Peer (juce::Component& owner, int styleFlags) : juce::ComponentPeer (owner, styleFlags) {}

        using juce::ComponentPeer::globalToLocal;
        using juce::ComponentPeer::localToGlobal;

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal (juce::Point<float> point) override { return point + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> point) override { return point - bounds.getPosition().toFloat(); }
        void setMinimised (bool shouldBeMinimised) override { minimised = shouldBeMinimised; }
        bool isMinimised() const override { return minimised; }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> point, bool) const override { return bounds.withZeroOrigin().contains (point); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return false; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        bool isFocused() const override { return false; }
        void grabFocus() override {}
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
        void repaint (const juce::Rectangle<int>& area) override { dirty.add (area.getIntersection (bounds.withZeroOrigin())); }
        void performAnyPendingRepaintsNow() override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

        juce::Rectangle<int> bounds;
        juce::RectangleList<int> dirty;
        bool minimised = false;
    };

    class Host final : public juce::Component
    {
    public:
        juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new Peer (*this, styleFlags); }
    };

    Peer& peer() { return *static_cast<Peer*> (host.getPeer()); }

    juce::Component& component;
    Host host;
    juce::Image image;
};

} // namespace tavro::test
