/*
 * Checks what applyVisualPreview writes into a presentation and its audio features, both changed
 * in place, and what a default PlaybackSnapshot holds. The preview tests start from live() and
 * liveFeatures(), whose 9.0 and 0.9 readings occur in no preview, so a field left alone can be
 * told from one that was written. Numbers are compared exactly, so a changed preview value needs
 * its table row changed too.
 */
#include "core/playback/PlaybackSnapshot.h"

#include <gtest/gtest.h>

namespace tavro::app
{
namespace
{

// A live presentation and features that every preview must overwrite or keep.
tavro::FlowPresentation live()
{
    // withoutAudio starts true because the previews, known or not, are expected to clear it; a
    // false here would prove nothing.
    tavro::FlowPresentation p;
    p.stage = tavro::TavroFlowState::reforming;
    p.direction = -1;
    p.active = true;
    p.label = "live";
    p.rate = 9.0;
    p.level = 9.0;
    p.unwindAmount = 9.0;
    p.reformAmount = 9.0;
    p.intensity = 9.0;
    p.withoutAudio = true;
    return p;
}

AudioFeatures liveFeatures()
{
    // All seven are non-zero, so the comparison also fails when a preview leaves a field that
    // features() does not set.
    return AudioFeatures { 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9 };
}

AudioFeatures features (double level, double bass, double mid, double high, double momentum)
{
    AudioFeatures f;
    f.level = level;
    f.bass = bass;
    f.mid = mid;
    f.high = high;
    f.momentum = momentum;
    return f;
}

TEST (PlaybackSnapshot, eachPreviewWritesItsFixedValues)
{
    using S = tavro::TavroFlowState;
    // preview is a plain number that is cast to the enum, so the rows also pin the numeric value
    // of each VisualPreview.
    struct Case
    {
        int preview;
        S stage;
        int direction;
        bool active;
        const char* label;
        double rate, level, unwind, reform, intensity;
        AudioFeatures features;
    };
    // The sign of rate does not follow direction: row 6 unwinds at -0.2 with direction 1, and row
    // 7 reforms at 0.18 with direction -1.
    const Case cases[] = {
        { 1, S::dormant, -1, false, "Awaiting Current", 0.04, 0.22, 0, 0, 0, {} },
        { 2, S::gathering, 1, true, "Forming Current", 0.25, 0.34, 0, 0, 0.65, features (0.32, 0.28, 0.36, 0.22, 0.38) },
        { 3, S::flowing, 1, true, "Clockwise Current", 0.45, 0.42, 0, 0, 1.0, features (0.48, 0.42, 0.5, 0.32, 0.58) },
        { 4, S::flowing, -1, true, "Counterclockwise Current", -0.45, 0.32, 0, 0, 1.0,
          features (0.45, 0.38, 0.48, 0.3, 0.58) },
        { 5, S::flowing, 1, true, "Clockwise Current", 0.7, 0.78, 0, 0, 1.0, features (0.7, 0.72, 0.58, 0.55, 0.88) },
        { 6, S::unwinding, 1, true, "Unwinding", -0.2, 0.3, 0.62, 0, 0.35, features (0.24, 0.22, 0.28, 0.18, 0.32) },
        { 7, S::reforming, -1, true, "Reforming", 0.18, 0.28, 0, 0.58, 0.55, features (0.34, 0.3, 0.4, 0.24, 0.4) },
        { 8, S::paused, 1, true, "Paused", 0, 0.32, 0, 0, 0, {} },
    };

    for (const auto& c : cases)
    {
        // Fresh copies for each row; reused ones would carry the last row's values over and hide a
        // field that a preview does not write.
        auto p = live();
        auto f = liveFeatures();
        applyVisualPreview (static_cast<VisualPreview> (c.preview), p, f);

        EXPECT_EQ (p.stage, c.stage) << c.preview;
        EXPECT_EQ (p.direction, c.direction) << c.preview; // awaiting keeps the live -1
        EXPECT_EQ (p.active, c.active) << c.preview;
        EXPECT_EQ (p.label, c.label) << c.preview;
        EXPECT_EQ (p.rate, c.rate) << c.preview;
        EXPECT_EQ (p.level, c.level) << c.preview;
        EXPECT_EQ (p.unwindAmount, c.unwind) << c.preview;
        EXPECT_EQ (p.reformAmount, c.reform) << c.preview;
        EXPECT_EQ (p.intensity, c.intensity) << c.preview;
        EXPECT_FALSE (p.withoutAudio) << c.preview;
        EXPECT_EQ (f, c.features) << c.preview; // both flux values 0 in every preview
    }
}

TEST (PlaybackSnapshot, noPreviewChangesNothingAndAnUnknownOneOnlyBlanks)
{
    auto p = live();
    auto f = liveFeatures();
    applyVisualPreview (VisualPreview::none, p, f);
    EXPECT_EQ (p.label, "live");
    EXPECT_EQ (p.unwindAmount, 9.0);
    EXPECT_TRUE (p.withoutAudio);
    EXPECT_EQ (f, liveFeatures());

    // Numbers outside the table's 1 to 8 get the blanking but no preview's own values, so rate
    // stays 9.0 while unwindAmount drops to 0.
    for (const int unknown : { 9, -1, 1000 })
    {
        p = live();
        f = liveFeatures();
        applyVisualPreview (static_cast<VisualPreview> (unknown), p, f);
        EXPECT_EQ (f, AudioFeatures {}) << unknown;
        EXPECT_EQ (p.unwindAmount, 0.0) << unknown;
        EXPECT_EQ (p.reformAmount, 0.0) << unknown;
        EXPECT_FALSE (p.withoutAudio) << unknown;
        EXPECT_EQ (p.label, "live") << unknown;
        EXPECT_EQ (p.stage, tavro::TavroFlowState::reforming) << unknown;
        EXPECT_EQ (p.rate, 9.0) << unknown;
    }
}

TEST (PlaybackSnapshot, aDefaultSnapshotShowsNothingPlaying)
{
    // summary.direction and summary.cycle begin at 1 even with no current track, so a non-zero
    // value there is no sign that something plays.
    const PlaybackSnapshot s;
    EXPECT_EQ (s.mode, tavro::PlaybackMode::single);
    EXPECT_EQ (s.playerState, PlayerState::idle);
    EXPECT_FALSE (s.current.has_value());
    EXPECT_FLOAT_EQ (s.volume, 0.9f);
    EXPECT_EQ (s.summary.direction, 1);
    EXPECT_EQ (s.summary.cycle, 1);
    EXPECT_EQ (s.tavroState, nullptr);
    EXPECT_FALSE (s.lastStep.valid);
    EXPECT_EQ (s.presentation.stage, tavro::TavroFlowState::dormant);
    EXPECT_EQ (s.presentation.direction, 1);
    EXPECT_FALSE (s.analyserRunning);
}

} // namespace
} // namespace tavro::app
