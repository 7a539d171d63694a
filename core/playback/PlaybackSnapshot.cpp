/*
 * Replaces what the visuals would show with one row of fixed numbers chosen by the preview value.
 * A switch builds the row, or nothing for a value without one, and the writer copies it into the
 * caller's presentation and features. Nothing is kept between calls, so the override lasts only as
 * long as the two structures it was written to.
 */
#include "core/playback/PlaybackSnapshot.h"

namespace tavro::app
{
namespace
{
    // The rows in valuesOf fill these fields by position: swapping two of the doubles here still
    // compiles and silently changes every preview.
    struct PreviewValues
    {
        tavro::TavroFlowState stage;
        std::optional<int32_t> direction; // absent: the live direction stays
        bool active;
        const char* label;
        double rate, level, unwindAmount, reformAmount, intensity;
        AudioFeatures features;
    };

    AudioFeatures previewFeatures (double level, double bass, double mid, double high, double momentum)
    {
        AudioFeatures f;
        f.level = level;
        f.bass = bass;
        f.mid = mid;
        f.high = high;
        f.momentum = momentum;
        return f;
    }

    // There is no default case, so a number cast from outside the enumeration also reaches the
    // empty return at the end.
    std::optional<PreviewValues> valuesOf (VisualPreview preview)
    {
        using S = tavro::TavroFlowState;
        switch (preview)
        {
            case VisualPreview::awaiting:
                return PreviewValues { S::dormant, std::nullopt, false, "Awaiting Current", 0.04, 0.22, 0, 0, 0, {} };
            case VisualPreview::forming:
                return PreviewValues { S::gathering, 1, true, "Forming Current", 0.25, 0.34, 0, 0, 0.65,
                                       previewFeatures (0.32, 0.28, 0.36, 0.22, 0.38) };
            case VisualPreview::clockwiseFlow:
                return PreviewValues { S::flowing, 1, true, "Clockwise Current", 0.45, 0.42, 0, 0, 1.0,
                                       previewFeatures (0.48, 0.42, 0.5, 0.32, 0.58) };
            case VisualPreview::counterclockwiseFlow:
                return PreviewValues { S::flowing, -1, true, "Counterclockwise Current", -0.45, 0.32, 0, 0, 1.0,
                                       previewFeatures (0.45, 0.38, 0.48, 0.3, 0.58) };
            case VisualPreview::highMomentum:
                return PreviewValues { S::flowing, 1, true, "Clockwise Current", 0.7, 0.78, 0, 0, 1.0,
                                       previewFeatures (0.7, 0.72, 0.58, 0.55, 0.88) };
            // The rate's sign is independent of the direction: here 1 goes with -0.2, and
            // reforming pairs -1 with 0.18, while in the flowing rows the signs agree.
            case VisualPreview::unwinding:
                return PreviewValues { S::unwinding, 1, true, "Unwinding", -0.2, 0.3, 0.62, 0, 0.35,
                                       previewFeatures (0.24, 0.22, 0.28, 0.18, 0.32) };
            case VisualPreview::reforming:
                return PreviewValues { S::reforming, -1, true, "Reforming", 0.18, 0.28, 0, 0.58, 0.55,
                                       previewFeatures (0.34, 0.3, 0.4, 0.24, 0.4) };
            case VisualPreview::paused:
                return PreviewValues { S::paused, 1, true, "Paused", 0, 0.32, 0, 0, 0, {} };
            case VisualPreview::none:
                break;
        }
        return std::nullopt;
    }
} // namespace

void applyVisualPreview (VisualPreview preview, tavro::FlowPresentation& presentation, AudioFeatures& features)
{
    if (preview == VisualPreview::none)
        return;

    // Cleared before the lookup, so a value without a row cannot leave live features or a
    // half-finished unwinding on screen.
    features = {};
    presentation.unwindAmount = 0.0;
    presentation.reformAmount = 0.0;
    presentation.withoutAudio = false;

    const auto values = valuesOf (preview);
    if (! values)
        return;

    presentation.stage = values->stage;
    // Only awaiting has no direction; writing a default there would turn the visuals away from
    // their live direction.
    if (values->direction)
        presentation.direction = *values->direction;
    presentation.active = values->active;
    // The text is a string literal, so it outlives the local row.
    presentation.label = values->label;
    presentation.rate = values->rate;
    presentation.level = values->level;
    presentation.unwindAmount = values->unwindAmount;
    presentation.reformAmount = values->reformAmount;
    presentation.intensity = values->intensity;
    features = values->features;
}

} // namespace tavro::app
