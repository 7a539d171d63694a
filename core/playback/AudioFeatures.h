#pragma once

namespace tavro::app
{

/** What the feature tap measures on the playing audio, every value in [0, 1].
    A value-initialised record is all zeros: that is also the tap's state before
    its first frame and after every reset.
*/
struct AudioFeatures
{
    double level = 0.0;          // RMS of the whole spectrum
    double bass = 0.0;           // RMS of the bins from 20 Hz to 250 Hz
    double mid = 0.0;            // RMS of the bins from 250 Hz to 4000 Hz
    double high = 0.0;           // RMS of the bins from 4000 Hz to half the sample rate
    double spectralFlux = 0.0;   // mean rise of the spectrum since the previous frame
    double spectralFlux2 = 0.0;  // a second copy of the flux, smoothed the same way
    double momentum = 0.0;       // see computeMomentum

    /** clampUnit (0.45 bass + 0.3 mid + 0.15 high + 0.1 spectralFlux). */
    [[nodiscard]] double computeMomentum() const;

    bool operator== (const AudioFeatures&) const = default;
};

} // namespace tavro::app
