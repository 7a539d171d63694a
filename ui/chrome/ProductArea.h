#pragma once

namespace tavro::app::ui
{

// The title bar's tabs: the listener's own library (every page but the two
// others), the catalogue page and the Verse page.
enum class ProductArea : int
{
    MyTavro = 0,
    KorvaneDidir = 1,
    KorvaneVerse = 2
};

} // namespace tavro::app::ui
