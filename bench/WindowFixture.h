#pragma once

// The window's content over the generated library of LibraryFixture.h, with every service
// the player gives it, for the benchmarks of the window and its pages.

#include "tests/ui/WindowServices.h"

#include "LibraryFixture.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tavro::bench
{

struct WindowFixture
{
    std::unique_ptr<GeneratedLibrary> generated;
    test::WindowServices services;
    std::unique_ptr<app::ui::MainComponent> content;   // 1440 x 900
};

/** The generated library (the brief run's small one in the test suite), the services
    opened on it on a connection of their own, as the player does, and the content built
    over them. Ends the process when the library cannot be opened. */
inline std::unique_ptr<WindowFixture> openWindowFixture (bool briefRun)
{
    auto window = std::make_unique<WindowFixture>();
    window->generated = loadGeneratedLibrary (configuredTrackCount (briefRun), 64);
    window->generated->store.reset();
    window->generated->database.close();
    if (! window->services.open (window->generated->databaseFile()))
    {
        std::fprintf (stderr, "cannot open the benchmark library: %s\n", window->services.database.lastError().c_str());
        std::exit (1);
    }
    window->content = std::make_unique<app::ui::MainComponent> (window->services.windowServices());
    window->content->setSize (1440, 900);
    return window;
}

} // namespace tavro::bench
