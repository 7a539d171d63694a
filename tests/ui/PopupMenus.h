#pragma once

// A person choosing from one of the player's pop-up menus with the mouse, for the real-input
// tests: the menu is a window of its own, found beside the player's main window, or drawn inside
// the main window, found on a capture of the screen; its items lie where the look and feel sizes
// them.

#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroTheme.h"

#include "support/HelpMenu.h"
#include "support/SyntheticMouse.h"
#include "support/XDisplay.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tavro::test
{

// Each item's top and height (counted with its separators) from the menu's top, as the look and
// feel sizes the items, then the menu's whole height after the last one.
inline std::vector<juce::Range<int>> menuItemRows (const juce::PopupMenu& items)
{
    app::ui::TavroLookAndFeel lookAndFeel;
    const juce::PopupMenu::Options options;
    const int border = lookAndFeel.getPopupMenuBorderSizeWithOptions (options);
    std::vector<juce::Range<int>> rows;
    int top = border;

    for (juce::PopupMenu::MenuItemIterator iterator (items); iterator.next();)
    {
        const auto& item = iterator.getItem();
        int width = 0, height = 0;
        lookAndFeel.getIdealPopupMenuItemSizeWithOptions (item.text, item.isSeparator, options.getStandardItemHeight(),
                                                         width, height, options);
        rows.push_back (juce::Range<int>::withStartAndLength (top, height));
        top += height;
    }

    rows.push_back (juce::Range<int>::withStartAndLength (0, top + border));
    return rows;
}

// The width of a menu of these items, as the framework sizes it from the look and feel: its
// widest item and the frame on both sides.
inline int menuWidth (const juce::PopupMenu& items)
{
    app::ui::TavroLookAndFeel lookAndFeel;
    const juce::PopupMenu::Options options;
    int widest = options.getStandardItemHeight();

    for (juce::PopupMenu::MenuItemIterator iterator (items); iterator.next();)
    {
        const auto& item = iterator.getItem();
        int width = 0, height = 0;
        lookAndFeel.getIdealPopupMenuItemSizeWithOptions (item.text, item.isSeparator, options.getStandardItemHeight(),
                                                         width, height, options);
        widest = std::max (widest, width);
    }
    return widest + 2 * lookAndFeel.getPopupMenuBorderSizeWithOptions (options);
}

// The centre of a menu's item (counted with its separators) in a menu at that place.
inline juce::Point<int> menuItemCentre (const WindowGeometry& menu, const juce::PopupMenu& items, int position)
{
    const auto rows = menuItemRows (items);
    if (position < 0 || position + 1 >= (int) rows.size())
        return {};

    return { menu.x + menu.width / 2, menu.y + rows[(size_t) position].getStart() + rows[(size_t) position].getLength() / 2 };
}

// Whether the menu window has gone from the screen, waiting for it a while.
inline bool menuCloses (const XDisplay& display, pid_t pid, unsigned long menu, int timeoutMs = 5000)
{
    return waitUntil ([&] {
        const auto windows = display.visibleWindows (pid);
        return std::find (windows.begin(), windows.end(), menu) == windows.end();
    }, timeoutMs);
}

// Rests the pointer on a menu's item until the item shows as hovered; false when it does not.
inline bool hoverMenuItem (const XDisplay& display, const WindowGeometry& geometry, int position, const juce::PopupMenu& items,
                           const juce::String& screenshot)
{
    const auto hovered = app::ui::TavroPalette::raised.overlaidWith (app::ui::TavroPalette::red.withAlpha (0.35f));
    const auto item = menuItemCentre (geometry, items, position);
    const juce::Point<int> rowEdge { geometry.x + 6, item.y };

    return display.moveTo (item) && display.waitForCapture (keptScreenshot (screenshot), [&] (const juce::Image& image) {
        return coloursClose (image.getPixelAt (rowEdge.x, rowEdge.y), hovered, 6);
    }).isValid();
}

// Chooses a menu's item as a person does: the pointer rests on it until it shows as hovered
// (the menu takes no click in its first moments), then clicks, again while the menu stays.
// `keysWithClick` are pressed in the same command as the click; a click the menu did not take
// presses them again, so they must be keys an open menu ignores (ctrl+R, not space or Return,
// which choose its hovered item).
inline bool chooseMenuItem (const XDisplay& display, pid_t pid, unsigned long menu, const WindowGeometry& geometry, int position,
                            const juce::PopupMenu& items, const juce::String& screenshot, const juce::StringArray& keysWithClick = {})
{
    const auto item = menuItemCentre (geometry, items, position);
    if (! hoverMenuItem (display, geometry, position, items, screenshot))
        return false;

    for (int attempt = 0; attempt < 3; ++attempt)
        if (display.clickWithKeys (item, keysWithClick) && menuCloses (display, pid, menu))
            return true;

    return false;
}

// A menu drawn inside the main window has no window of its own: it is found on a capture of the
// screen, a block of the menu's colour (or an item's hovered colour) as tall as its items and as
// wide as its widest one (a cover's square in the menu's colour is neither).
struct MenuInWindowLook
{
    explicit MenuInWindowLook (const juce::PopupMenu& items)
        : height (menuItemRows (items).back().getLength()), width (menuWidth (items))
    {
    }

    bool inMenu (const juce::Image& image, int x, int y) const
    {
        const auto colour = image.getPixelAt (x, y);
        return coloursClose (colour, menuColour, 3) || coloursClose (colour, hovered, 6);
    }

    // The menu whose left edge's column starts there, if one does: that column runs the menu's
    // height, less the frame's lines at its top and bottom, and the row of the frame's inner
    // margin, above the first item and its text, gives its width.
    std::optional<WindowGeometry> startingAt (const juce::Image& image, int x, int y) const
    {
        int run = 0;
        while (y + run < image.getHeight() && inMenu (image, x, y + run))
            ++run;
        if (run < height - 4 || run > height)
            return std::nullopt;

        int across = 0;
        while (x + across < image.getWidth() && coloursClose (image.getPixelAt (x + across, y), menuColour, 3))
            ++across;
        if (std::abs (across + 2 - width) > 4)
            return std::nullopt;
        return WindowGeometry { x - 1, y - 1, across + 2, height };
    }

    std::optional<WindowGeometry> within (const juce::Image& image, const WindowGeometry& window) const
    {
        for (int x = std::max (0, window.x); x < std::min (image.getWidth(), window.x + window.width); ++x)
            for (int y = std::max (0, window.y); y < std::min (image.getHeight(), window.y + window.height); ++y)
                if (inMenu (image, x, y))
                {
                    if (auto found = startingAt (image, x, y))
                        return found;
                    while (y < image.getHeight() && inMenu (image, x, y))
                        ++y;
                }
        return std::nullopt;
    }

    bool shownAt (const juce::Image& image, const WindowGeometry& menu) const
    {
        const auto found = startingAt (image, menu.x + 1, menu.y + 1);
        return found.has_value() && found->width == menu.width;
    }

    const juce::Colour menuColour = app::ui::TavroPalette::raised;
    const juce::Colour hovered = menuColour.overlaidWith (app::ui::TavroPalette::red.withAlpha (0.35f));
    const int height, width;
};

// Where a menu drawn inside the main window lies, once a capture of the screen shows it within
// the window's place; nothing when none did before the time-out. The last capture is kept in
// `screenshot`.
inline std::optional<WindowGeometry> waitForMenuInWindow (const XDisplay& display, const WindowGeometry& window,
                                                          const juce::PopupMenu& items, const juce::String& screenshot,
                                                          int timeoutMs = 30000)
{
    const MenuInWindowLook look (items);
    std::optional<WindowGeometry> found;
    (void) display.waitForCapture (keptScreenshot (screenshot), [&] (const juce::Image& image) {
        return (found = look.within (image, window)).has_value();
    }, timeoutMs);
    return found;
}

// Whether a menu drawn inside the main window at that place has gone from the screen, waiting for
// it a while; the last capture is kept in `screenshot`.
inline bool menuInWindowCloses (const XDisplay& display, const WindowGeometry& menu, const juce::PopupMenu& items,
                                const juce::String& screenshot, int timeoutMs = 5000)
{
    const MenuInWindowLook look (items);
    return display.waitForCapture (keptScreenshot (screenshot), [&] (const juce::Image& image) {
        return ! look.shownAt (image, menu);
    }, timeoutMs).isValid();
}

// Chooses an item of a menu drawn inside the main window, at that place, as chooseMenuItem does.
// The capture of the menu open, its item hovered, stays in `screenshot`.
inline bool chooseMenuItemInWindow (const XDisplay& display, const WindowGeometry& geometry, int position,
                                    const juce::PopupMenu& items, const juce::String& screenshot,
                                    const juce::StringArray& keysWithClick = {})
{
    const auto item = menuItemCentre (geometry, items, position);
    if (! hoverMenuItem (display, geometry, position, items, screenshot))
        return false;

    const auto closedShot = screenshot.upToLastOccurrenceOf (".", false, false) + "-closed.png";
    for (int attempt = 0; attempt < 3; ++attempt)
        if (display.clickWithKeys (item, keysWithClick) && menuInWindowCloses (display, geometry, items, closedShot))
            return true;

    return false;
}

// Waits for the menu that the last click or key opened inside the main window and chooses its
// item, as chooseFromOpenedMenu does beside it.
inline bool chooseFromMenuInWindow (const XDisplay& display, const WindowGeometry& window, int position,
                                    const juce::PopupMenu& items, const juce::String& screenshot)
{
    const auto menu = waitForMenuInWindow (display, window, items, screenshot);
    return menu.has_value() && chooseMenuItemInWindow (display, *menu, position, items, screenshot);
}

// Waits for the menu that the last click opened beside the main window and chooses its item.
inline bool chooseFromOpenedMenu (const XDisplay& display, pid_t pid, unsigned long main, int position,
                                  const juce::PopupMenu& items, const juce::String& screenshot,
                                  const juce::StringArray& keysWithClick = {})
{
    const auto menu = waitForOtherWindow (display, pid, main);
    std::optional<WindowGeometry> geometry;
    return menu != 0 && waitUntil ([&] { return (geometry = display.geometry (menu)).has_value(); })
           && chooseMenuItem (display, pid, menu, *geometry, position, items, screenshot, keysWithClick);
}

// Waits for the menu that the last click opened and chooses from it with the keyboard: the
// pointer rests on its first item until it shows as hovered (where the pointer rests decides
// which item the arrows start from), then `keys` (arrows, then Return, and whatever a quick hand
// presses behind them) go in one command. A menu still open when the wait ends is kept in
// `screenshot`.
inline bool chooseFromOpenedMenuByKeys (const XDisplay& display, pid_t pid, unsigned long main, const juce::PopupMenu& items,
                                        const juce::StringArray& keys, const juce::String& screenshot)
{
    const auto menu = waitForOtherWindow (display, pid, main);
    std::optional<WindowGeometry> geometry;
    if (menu == 0 || ! waitUntil ([&] { return (geometry = display.geometry (menu)).has_value(); })
        || ! hoverMenuItem (display, *geometry, 0, items, screenshot) || ! display.keysAtOnce (keys))
        return false;

    if (menuCloses (display, pid, menu, 30000))
        return true;

    (void) display.capture (keptScreenshot (screenshot));
    return false;
}

} // namespace tavro::test
