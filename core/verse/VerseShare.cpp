/*
 * Maps a rights basis to its text name; unavailable breaks out of the switch to share the final
 * return with values outside the enumeration.
 */
#include "core/verse/VerseShare.h"

namespace tavro::app
{

std::string verseRightsBasisName (VerseRightsBasis basis)
{
    switch (basis)
    {
        case VerseRightsBasis::korvaneCatalogue: return "korvane_catalogue";
        case VerseRightsBasis::listenersOwnCopy:  return "listeners_own_copy";
        case VerseRightsBasis::licensedProvider:  return "licensed_provider";
        case VerseRightsBasis::unavailable:       break;
    }
    return "unavailable";
}

} // namespace tavro::app
