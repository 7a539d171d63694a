#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::app
{

/** Tags guessed from a file name. */
struct FileNameGuess
{
    std::optional<std::string> artist;
    std::string title; // never empty
    std::optional<int> trackNumber;
};

/** Guesses track number, artist and title from a file name such as "01 - Artist - Title.mp3":
    a track prefix of 1 to 3 digits followed by a space or by '-', '.' or '_'; then "Artist - Title"
    split at the first " - "; otherwise the whole name (without its extension) is the title, and a
    name with nothing left gives "Unknown". A path is cut to its last component first. */
FileNameGuess guessTagsFromFileName (std::string_view name);

} // namespace tavro::app
