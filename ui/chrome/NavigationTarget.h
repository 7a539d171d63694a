#pragma once

namespace tavro::app::ui
{

// The sidebar's entries. Devices is a section label that cannot be clicked;
// Settings has no row of its own but is highlighted for the settings and
// about pages.
enum class NavigationTarget : int
{
    NowPlaying = 0,
    Flow = 1,
    Library = 2,
    Albums = 3,
    Artists = 4,
    Tracks = 5,
    Playlists = 6,
    RecentlyAdded = 7,
    Resonated = 8,
    Devices = 9,
    RevirOduv = 10,
    Settings = 11
};

} // namespace tavro::app::ui
