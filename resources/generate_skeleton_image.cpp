// Writes the Ruredo Vizaror's skeleton image, living-current-skeleton.png,
// beside this file (or to the path given). The PNG is committed; run this
// after changing the picture's drawing code and commit the new file with it:
//   scripts/build.sh release generate_skeleton_image &&
//   build/release/generate_skeleton_image resources/living-current-skeleton.png

#include "ui/playback/SkeletonPicture.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: generate_skeleton_image OUTPUT.png\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    const auto png = tavro::app::ui::encodeSkeletonPicture();
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    if (png.isEmpty() || ! output.replaceWithData (png.getData(), png.getSize()))
    {
        std::fprintf (stderr, "could not write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("wrote %s (%zu bytes)\n", output.getFullPathName().toRawUTF8(), png.getSize());
    return 0;
}
