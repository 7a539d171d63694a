#pragma once

#include "core/library/MpegAudioFrame.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace tavro::app
{

/** `decoder` as the rest of the player must see it. The MP3 decoder counts 1152 samples in
    every frame, but MPEG-2 and 2.5 Layer III frames hold 576 and Layer I frames 384: its
    length is then a multiple of the truth and its seeks land in the wrong place. When
    `decoder` is the MP3 decoder and `firstFrame` (the stream's first frame, from
    findFirstMpegFrame) has its sample rate and fewer samples a frame, the result reports the
    true length, finds every sample where sequential decoding would, and reads silence past
    the end. Any other decoder, MPEG-1 Layer III and Layer II included, is returned as given.
*/
std::unique_ptr<juce::AudioFormatReader> withTrueLength (std::unique_ptr<juce::AudioFormatReader> decoder,
                                                         const std::optional<MpegFrameHeader>& firstFrame);

/** A reader of the track in `file` for playing or measuring it: the registry's decoder, read
    through withTrueLength. Null when no decoder opens the file.
*/
std::unique_ptr<juce::AudioFormatReader> openTrackReader (juce::AudioFormatManager& formats, const juce::File& file);

} // namespace tavro::app
