#pragma once

// A person choosing from one of the player's pop-up menus with the mouse, for the real-input
// tests: the menu is a window of its own, found beside the player's main window, and its items
// lie where the look and feel sizes them.

#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroTheme.h"

#include "support/HelpMenu.h"
#include "support/SyntheticMouse.h"
#include "support/XDisplay.h"

#include <algorithm>

namespace tavro::test
{

// The centre of a menu's item (counted with its separators) in a menu window at that place,
// as the look and feel sizes the items.
inline juce::Point<int> menuItemCentre (const WindowGeometry& menu, const juce::PopupMenu& items, int position)
{
    app::ui::TavroLookAndFeel lookAndFeel;
    const juce::PopupMenu::Options options;
    int top = lookAndFeel.getPopupMenuBorderSizeWithOptions (options);
    int index = 0;

    for (juce::PopupMenu::MenuItemIterator iterator (items); iterator.next(); ++index)
    {
        const auto& item = iterator.getItem();
        int width = 0, height = 0;
        lookAndFeel.getIdealPopupMenuItemSizeWithOptions (item.text, item.isSeparator, options.getStandardItemHeight(),
                                                         width, height, options);
        if (index == position)
            return { menu.x + menu.width / 2, menu.y + top + height / 2 };
        top += height;
    }

    return {};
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
