/*
 * Shows one chip for each non-empty text and centres the chips as a group, each as wide as its
 * text needs.
 */
#include "ui/theme/ChipRow.h"

namespace tavro::app::ui
{
namespace
{
constexpr int chipGap = 8;
} // namespace

void ChipRow::setChips (const juce::StringArray& texts, int highlightedIndex)
{
    chips.clear();
    for (int i = 0; i < texts.size(); ++i)
    {
        if (texts[i].isEmpty())
            continue;
        // The index counts the texts as given, including skipped empty ones; one outside the list
        // highlights nothing.
        auto* chip = chips.add (new MetadataChip (texts[i], i == highlightedIndex));
        addAndMakeVisible (chip);
    }
    // New chips do not change the row's size, so no resize would follow by itself.
    resized();
}

std::vector<juce::Rectangle<int>> ChipRow::layOut (const std::vector<int>& chipWidths, int rowWidth, int rowHeight)
{
    // Widths 50 and 70 in a row of 200 total 128 with the gap, so the chips start at 36 and 94.
    int total = 0;
    for (const int width : chipWidths)
        total += width;
    if (! chipWidths.empty())
        total += chipGap * ((int) chipWidths.size() - 1);

    // Integer division rounds towards zero, also for a negative start when the chips overflow.
    int x = (rowWidth - total) / 2;
    std::vector<juce::Rectangle<int>> bounds;
    bounds.reserve (chipWidths.size());
    for (const int width : chipWidths)
    {
        bounds.emplace_back (x, 0, width, rowHeight);
        x += width + chipGap;
    }
    return bounds;
}

void ChipRow::resized()
{
    std::vector<int> widths;
    widths.reserve ((std::size_t) chips.size());
    for (const auto* chip : chips)
        widths.push_back (MetadataChip::widthFor (chip->getText()));

    const auto bounds = layOut (widths, getWidth(), getHeight());
    for (int i = 0; i < chips.size(); ++i)
        chips[i]->setBounds (bounds[(std::size_t) i]);
}

} // namespace tavro::app::ui
