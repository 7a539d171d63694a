#pragma once

#include "ui/theme/MetadataChip.h"

#include <vector>

namespace tavro::app::ui
{

// A row of MetadataChips, centred as a group, 8 px apart; chips wider than the row together
// overflow it equally on both sides. The row owns its chips. Message thread only.
class ChipRow final : public juce::Component
{
public:
    ChipRow() = default;

    // Replaces the chips with one for each text that is not empty, in order; the chip of the
    // text at highlightedIndex (counted over all texts, empty ones too) is highlighted.
    void setChips (const juce::StringArray& texts, int highlightedIndex);

    const juce::OwnedArray<MetadataChip>& getChips() const noexcept { return chips; }

    // The chips' bounds in a row of the size, for chips of the widths given in order.
    static std::vector<juce::Rectangle<int>> layOut (const std::vector<int>& chipWidths, int rowWidth, int rowHeight);

    void resized() override;

private:
    juce::OwnedArray<MetadataChip> chips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChipRow)
};

} // namespace tavro::app::ui
