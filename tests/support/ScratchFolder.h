#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>
#include <string>

namespace tavro::test
{
    /** A new, empty folder in the temporary directory whose name starts with
        `prefix` (spaces allowed), or an invalid File when none can be made.
        mkdtemp, never a probe for a free name: suites run as parallel
        processes, and two that probed at once would share, then delete, one
        folder. */
    inline juce::File makeScratchFolder (const std::string& prefix)
    {
        std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile (juce::String::fromUTF8 ((prefix + "XXXXXX").c_str()))
                                  .getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) == nullptr)
            return {};
        return juce::File (juce::String::fromUTF8 (pattern.c_str()));
    }

    /** A scratch folder for the lifetime of the object, deleted with all it holds. */
    struct ScratchFolder
    {
        ScratchFolder() : ScratchFolder ("tavro-test-") {}
        explicit ScratchFolder (const std::string& prefix) : folder (makeScratchFolder (prefix)) {}
        ~ScratchFolder() { if (folder != juce::File()) folder.deleteRecursively(); }
        ScratchFolder (const ScratchFolder&) = delete;
        ScratchFolder& operator= (const ScratchFolder&) = delete;

        std::string path() const { return folder.getFullPathName().toStdString(); }
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        juce::File folder;
    };
}
