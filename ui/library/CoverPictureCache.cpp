/*
 * Keeps pictures in a list ordered by last use, with a map from artwork id to list node, so a hit
 * needs one lookup and no decoding.
 */
#include "ui/library/CoverPictureCache.h"

#include "ui/theme/PictureShrinking.h"

#include <algorithm>

namespace tavro::app::ui
{

CoverPictureCache::CoverPictureCache (Decoder decoderToUse, int sideToUse, std::size_t limitToUse)
    : decoder (std::move (decoderToUse)),
      side (std::max (1, sideToUse)),
      limit (std::max<std::size_t> (1, limitToUse))
{
}

juce::Image CoverPictureCache::pictureFor (const std::string& artworkId)
{
    if (const auto found = byId.find (artworkId); found != byId.end())
    {
        // Moving the node keeps its address, so the iterator stored in the map stays valid.
        entries.splice (entries.begin(), entries, found->second);
        return found->second->second;
    }

    ++decodes;
    auto picture = squarePictureOfSide (decoder ? decoder (artworkId) : juce::Image(), side);

    entries.emplace_front (artworkId, picture);
    byId[artworkId] = entries.begin();

    while (entries.size() > limit)
    {
        // The key is read from the node, so this precedes pop_back.
        byId.erase (entries.back().first);
        entries.pop_back();
    }

    return picture;
}

void CoverPictureCache::clear()
{
    byId.clear();
    entries.clear();
}

} // namespace tavro::app::ui
