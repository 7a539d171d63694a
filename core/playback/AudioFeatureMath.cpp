/*
 * Turns a spectrum of 8-bit bins into a few smoothed levels between 0 and 1.
 * AudioFeatureAnalyser::update measures a raw set through extractFeatures, then eases its kept set
 * towards it with smoothFeatures. The analyser carries two things from call to call, the previous
 * spectrum, which the flux is measured against, and the smoothed features. The free functions keep
 * no state, so the same input gives the same result.
 */
#include "core/playback/AudioFeatureMath.h"

#include <algorithm>
#include <cmath>

namespace tavro::app
{

double AudioFeatures::computeMomentum() const
{
    // The weights add up to 1, so inputs between 0 and 1 use the whole range without being
    // clipped.
    return clampUnit (0.45 * bass + 0.3 * mid + 0.15 * high + 0.1 * spectralFlux);
}

AudioFeatureAnalyser::AudioFeatureAnalyser (int binCount)
    : previous (static_cast<size_t> (std::max (1, binCount)), 0.0f)
{
}

AudioFeatures AudioFeatureAnalyser::update (const std::vector<uint8_t>& spectrum, double sampleRate, int fftSize)
{
    // After a change of size the old bins no longer match, so the new spectrum is compared with
    // silence and all of it counts as a rise.
    if (previous.size() != spectrum.size())
        previous.assign (spectrum.size(), 0.0f);

    // Must come before previous is overwritten, or the spectrum would be compared with itself and
    // show no flux.
    const auto raw = extractFeatures (spectrum, *this, sampleRate, fftSize);

    for (size_t i = 0; i < spectrum.size(); ++i)
        previous[i] = static_cast<float> (spectrum[i] / 255.0);

    smoothed = smoothFeatures (smoothed, raw, 0.45, 0.12);
    return smoothed;
}

AudioFeatures AudioFeatureAnalyser::decay()
{
    // Eases towards silence; previous stays, so the next update measures its flux against the last
    // spectrum analysed.
    smoothed = smoothFeatures (smoothed, AudioFeatures {}, 0.2, 0.2);
    return smoothed;
}

void AudioFeatureAnalyser::reset()
{
    std::fill (previous.begin(), previous.end(), 0.0f);
    smoothed = AudioFeatures {};
}

double clampUnit (double x)
{
    // NaN and both infinities become 0, so a bad value cannot stick in the smoothed state.
    if (! std::isfinite (x) || x <= 0.0)
        return 0.0;
    return x >= 1.0 ? 1.0 : x;
}

int binIndex (double hz, double sampleRate, int fftSize)
{
    if (fftSize < 1 || sampleRate <= 0.0)
        return 0;
    // Rounds to the nearest bin: 250 Hz at 48000 Hz with an fftSize of 2048 is 10.67, so bin 11.
    return static_cast<int> (std::floor (fftSize * hz / sampleRate + 0.5));
}

std::pair<int, int> bandBins (double lowHz, double highHz, double sampleRate, int fftSize, int binCount)
{
    auto first = std::max (0, std::min (binIndex (lowHz, sampleRate, fftSize), binCount - 1));
    auto end = std::min (binIndex (highHz, sampleRate, fftSize) + 1, binCount);
    // end is exclusive and the range holds at least one index, even for an empty spectrum, where
    // rmsOfBins skips it and returns 0. Neighbouring bands share their border bin.
    end = std::max (end, first + 1);
    return { first, end };
}

double rmsOfBins (const std::vector<uint8_t>& spectrum, int first, int end)
{
    double sum = 0.0;
    for (int i = first; i < end; ++i)
    {
        if (i < 0 || static_cast<size_t> (i) >= spectrum.size())
            continue;
        const auto v = spectrum[static_cast<size_t> (i)] / 255.0;
        sum += v * v;
    }
    const auto count = end - first;
    return clampUnit (std::sqrt (sum / (count >= 2 ? count : 1)));
}

double bandLevel (const std::vector<uint8_t>& spectrum, double lowHz, double highHz, double sampleRate, int fftSize)
{
    const auto [first, end] = bandBins (lowHz, highHz, sampleRate, fftSize, static_cast<int> (spectrum.size()));
    return rmsOfBins (spectrum, first, end);
}

double overallLevel (const std::vector<uint8_t>& spectrum)
{
    return rmsOfBins (spectrum, 0, static_cast<int> (spectrum.size()));
}

double nyquist (double sampleRate)
{
    return sampleRate * 0.5;
}

double spectralFlux (const std::vector<uint8_t>& spectrum, const AudioFeatureAnalyser& analyser)
{
    const auto& previous = analyser.previousSpectrum();
    const auto n = std::min (spectrum.size(), previous.size());
    if (n == 0)
        return 0.0;

    double rise = 0.0;
    // Only rises count: bins going from 0.2 to 0.6 and from 0.8 to 0.4 give 0.4 / 2 = 0.2.
    for (size_t i = 0; i < n; ++i)
        rise += std::max (0.0, spectrum[i] / 255.0 - previous[i]);
    return clampUnit (rise / static_cast<double> (n));
}

AudioFeatures extractFeatures (const std::vector<uint8_t>& spectrum, const AudioFeatureAnalyser& analyser,
                               double sampleRate, int fftSize)
{
    AudioFeatures f;
    f.level = overallLevel (spectrum);
    f.bass = bandLevel (spectrum, 20.0, 250.0, sampleRate, fftSize);
    f.mid = bandLevel (spectrum, 250.0, 4000.0, sampleRate, fftSize);
    f.high = bandLevel (spectrum, 4000.0, nyquist (sampleRate), sampleRate, fftSize);
    f.spectralFlux = spectralFlux (spectrum, analyser);
    f.spectralFlux2 = f.spectralFlux;
    f.momentum = f.computeMomentum();
    return f;
}

double followEnvelope (double current, double target, double attack, double release)
{
    // Moves a fixed share of the gap per call, so speed depends on how often it is called: from
    // 0.2 towards 1 with attack 0.55 gives 0.64.
    const auto k = clampUnit (current < target ? attack : release);
    return clampUnit (current + k * (target - current));
}

AudioFeatures smoothFeatures (const AudioFeatures& current, const AudioFeatures& raw, double midAttack, double midRelease)
{
    AudioFeatures f;
    f.level = followEnvelope (current.level, raw.level, 0.55, 0.1);
    f.bass = followEnvelope (current.bass, raw.bass, 0.55, 0.1);
    f.mid = followEnvelope (current.mid, raw.mid, midAttack, midRelease);
    f.high = followEnvelope (current.high, raw.high, 0.5, 0.16);
    f.spectralFlux = followEnvelope (current.spectralFlux, raw.spectralFlux, 0.65, 0.18);
    f.spectralFlux2 = followEnvelope (current.spectralFlux2, raw.spectralFlux2, 0.65, 0.18);
    // Derived from the smoothed bands, so it stays consistent with them and needs no envelope of
    // its own.
    f.momentum = f.computeMomentum();
    return f;
}

} // namespace tavro::app
