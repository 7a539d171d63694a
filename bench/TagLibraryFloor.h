#pragma once

// The floor a library scan is held against: the same files' tags, pictures included, and audio
// properties read with a well-known tag library, and the scan's content hash computed, on every
// logical processor, with no database. Built without that library (TAVRO_HAVE_TAGLIB unset),
// the floor is the content hash alone.

#include "core/library/MetadataService.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if TAVRO_HAVE_TAGLIB
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#endif

namespace tavro::bench
{
#if TAVRO_HAVE_TAGLIB
    /** What the tag library gives of one file (MP3, FLAC or WAV): its tags, pictures and
        audio properties, summed so that nothing is left unread. */
    inline std::size_t readWithTagLibrary (const std::string& path)
    {
        std::size_t got = 0;
        const auto audio = [&] (const TagLib::AudioProperties* properties)
        {
            if (properties != nullptr)
                got += std::size_t (properties->lengthInMilliseconds() + properties->sampleRate() + properties->channels());
        };
        const auto tags = [&] (const TagLib::Tag* tag)
        {
            if (tag != nullptr)
                got += tag->title().size() + tag->artist().size() + tag->album().size() + tag->genre().size() + tag->track();
        };
        const auto pictures = [&] (TagLib::ID3v2::Tag* tag)
        {
            if (tag != nullptr)
                for (const auto* frame : tag->frameListMap()["APIC"])
                    if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*> (frame))
                        got += picture->picture().size();
        };
        if (path.ends_with (".flac"))
        {
            TagLib::FLAC::File file (path.c_str(), true, TagLib::AudioProperties::Average);
            tags (file.xiphComment());
            for (const auto* picture : file.pictureList())
                got += picture->data().size();
            audio (file.audioProperties());
        }
        else if (path.ends_with (".wav"))
        {
            TagLib::RIFF::WAV::File file (path.c_str(), true, TagLib::AudioProperties::Average);
            tags (file.tag());
            pictures (file.ID3v2Tag());
            audio (file.audioProperties());
        }
        else
        {
            TagLib::MPEG::File file (path.c_str(), true, TagLib::AudioProperties::Average);
            tags (file.ID3v2Tag());
            pictures (file.ID3v2Tag());
            audio (file.audioProperties());
        }
        return got;
    }
#endif

    /** Seconds to read every file as the floor does, on every logical processor. */
    inline double floorSeconds (const std::vector<std::string>& paths)
    {
        const tavro::app::MetadataService metadata;
        std::atomic<std::size_t> next { 0 };
        const auto began = std::chrono::steady_clock::now();
        {
            std::vector<std::jthread> threads;
            for (unsigned i = 0; i < std::max (1u, std::thread::hardware_concurrency()); ++i)
                threads.emplace_back ([&]
                {
                    for (auto index = next.fetch_add (1); index < paths.size(); index = next.fetch_add (1))
                    {
#if TAVRO_HAVE_TAGLIB
                        benchmark::DoNotOptimize (readWithTagLibrary (paths[index]));
#endif
                        benchmark::DoNotOptimize (metadata.contentHash (juce::File (paths[index])));
                    }
                });
        }
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
    }

    /** Every file under the folder, in path order. */
    inline std::vector<std::string> filesUnder (const std::string& root)
    {
        std::vector<std::string> paths;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (root), true, "*", juce::File::findFiles))
            paths.push_back (entry.getFile().getFullPathName().toStdString());
        std::sort (paths.begin(), paths.end());
        return paths;
    }

    /** The system's one-minute load average. */
    inline double loadAverage()
    {
        std::ifstream in ("/proc/loadavg");
        double oneMinute = 0.0;
        in >> oneMinute;
        return oneMinute;
    }
}
