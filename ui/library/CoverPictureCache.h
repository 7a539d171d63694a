#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace tavro::app::ui
{

// The covers a grid has drawn, kept at the size they are drawn at, so that a
// repaint while scrolling neither reads the database nor decodes a picture.
//
// A picture is asked for by artwork id; on a miss the decoder reads and
// decodes it on the spot and the cache keeps its centred square at side x
// side pixels. A picture that is missing or cannot be decoded is kept as a
// null image (the placeholder), so it is not tried again on every paint. At
// most `limit` pictures stay; the one drawn longest ago goes first. Message
// thread only.
class CoverPictureCache
{
public:
    // The whole picture for an artwork id; a null image when there is none.
    using Decoder = std::function<juce::Image (const std::string& artworkId)>;

    CoverPictureCache (Decoder decoder, int side, std::size_t limit);

    // The cached or newly decoded picture; a null image for the placeholder.
    juce::Image pictureFor (const std::string& artworkId);

    void clear();

    std::size_t size() const noexcept { return entries.size(); }
    int decodeCount() const noexcept { return decodes; }

private:
    using Entry = std::pair<std::string, juce::Image>;

    Decoder decoder;
    const int side;
    const std::size_t limit;
    std::list<Entry> entries;   // the most recently drawn first
    std::unordered_map<std::string, std::list<Entry>::iterator> byId;
    int decodes = 0;
};

} // namespace tavro::app::ui
