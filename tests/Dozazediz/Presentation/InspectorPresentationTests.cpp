/*
 * Checks the rules behind the inspector: guide and sync texts and status, the text each slider and
 * readout shows, the audio match block, the nudge and layout identifiers, the slider tables and
 * ranges, the tab it opens on, master bus preview refreshes, the offset strip and the guide
 * picker. The tests build clips with the clipAt and micros fixtures and compare the plain values
 * the presenters return with literal expectations. Several text checks run under a comma-decimal
 * locale to show the output does not follow it. Helpers at the top build a project whose first
 * clip is the guide, and a guide and take whose cues line up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Presentation/ClipMixControlPresentation.h"
#include "Dozazediz/Presentation/InspectorPanelPresentation.h"
#include "Dozazediz/Presentation/OffsetRelationshipPresentation.h"
#include "Dozazediz/Presentation/ReferenceSelectionPresentation.h"
#include "Dozazediz/Presentation/SyncGuidePresentation.h"
#include "Dozazediz/Presentation/SyncModePresentation.h"
#include "Dozazediz/Presentation/TimingNudgePresentation.h"
#include "Dozazediz/Presentation/ViewPresentationFixtures.h"
#include "Dozazediz/Presentation/VisualControlPresentation.h"

namespace dz::presentation {
namespace {

using testing::clipAt;
using testing::micros;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first clip is the guide.
models::StackProject projectWith(std::vector<models::StackClip> clips) {
    // The first clip becomes the reference, so the guide and take rules see a guide. An empty list
    // leaves the project without one.
    models::StackProject::Fields fields;
    if (!clips.empty()) fields.referenceClipID = clips.front().id;
    fields.clips = std::move(clips);
    return models::StackProject(std::move(fields));
}

// A guide marked at 1 s and a take marked at 1 s of its own time: lined up when it starts at 0.
struct MarkedPair {
    models::StackClip guide = clipAt("Guide", 0, 10);
    models::StackClip take = clipAt("Take", 0, 10);
    // Both cue points sit 1 s into their own clips and both clips start at 0, so the take counts
    // as lined up until a case moves its start or its point.
    MarkedPair() {
        guide.guideSyncPoint = models::CodableCMTime(micros(1));
        take.takeSyncPoint = models::CodableCMTime(micros(1));
    }
};

TEST(SyncGuidePresentation, GuideAndTakeTexts) {
    const MarkedPair pair;
    // When the guide is passed as its own guide, it gets the guide texts and no status.
    const auto guide = SyncGuidePresentation::make(pair.guide, &pair.guide);
    EXPECT_EQ(guide.title, "Guide");
    EXPECT_EQ(guide.body, "Mark the cue everyone followed, such as a clap, count-in, lyric, or first note.");
    EXPECT_EQ(guide.markerButtonTitle, "Mark guide cue");
    EXPECT_EQ(guide.status, std::nullopt);

    const auto take = SyncGuidePresentation::make(pair.take, &pair.guide);
    EXPECT_EQ(take.title, "Sync");
    EXPECT_EQ(take.body, "Mark the same cue in this take, then line it up to the guide.");
    EXPECT_EQ(take.markerButtonTitle, "Mark take cue");
    EXPECT_EQ(take.status, SyncGuideStatus::linedUp);

    // Without a guide, the take still gets the take texts but no status.
    const auto noGuide = SyncGuidePresentation::make(pair.take, nullptr);
    EXPECT_EQ(noGuide.title, "Sync");
    EXPECT_EQ(noGuide.markerButtonTitle, "Mark take cue");
    EXPECT_EQ(noGuide.status, std::nullopt);
}

TEST(SyncGuidePresentation, StatusInOrder) {
    struct Case {
        const char* name;
        bool guidePoint, takePoint;
        double takeStart;
        double takePointSeconds;
        std::optional<SyncGuideStatus> status;
    };
    // The cases run in priority order: a missing guide point outranks a missing take point, which
    // outranks alignment. A take point at 11 s of a 10 s take counts as missing. The tolerance for
    // lined up is strictly under 100 microseconds: 90 us passes and exactly 100 us does not.
    const Case cases[] = {
        {"no guide point", false, true, 0, 1, SyncGuideStatus::needsGuidePoint},
        {"no guide point, no take point", false, false, 0, 1, SyncGuideStatus::needsGuidePoint},
        {"no take point", true, false, 0, 1, SyncGuideStatus::needsTakePoint},
        {"take point past its end", true, true, 0, 11, SyncGuideStatus::needsTakePoint},
        {"lined up", true, true, 0, 1, SyncGuideStatus::linedUp},
        {"90 us off", true, true, 0.00009, 1, SyncGuideStatus::linedUp},
        {"exactly 100 us off", true, true, 0.0001, 1, SyncGuideStatus::readyToLineUp},
        {"a second off", true, true, 1, 1, SyncGuideStatus::readyToLineUp},
    };
    for (const Case& c : cases) {
        MarkedPair pair;
        // MarkedPair starts with both points set, so each case removes the points it lacks and
        // then moves the take point to the time the case gives.
        if (!c.guidePoint) pair.guide.guideSyncPoint.reset();
        if (!c.takePoint) pair.take.takeSyncPoint.reset();
        else pair.take.takeSyncPoint = models::CodableCMTime(micros(c.takePointSeconds));
        pair.take.timelineStart = models::CodableCMTime(micros(c.takeStart));
        EXPECT_EQ(SyncGuidePresentation::statusFor(pair.take, &pair.guide), c.status) << c.name;
    }
}

TEST(SyncGuidePresentation, NoAlignmentIsReadyToLineUp) {
    // Both anchors usable, but a guide without a usable timeline start gives no alignment.
    MarkedPair pair;
    // An invalid guide start leaves nothing to align against, which falls to readyToLineUp rather
    // than linedUp.
    pair.guide.timelineStart = models::CodableCMTime(media::MediaTime::invalid());
    EXPECT_EQ(SyncGuidePresentation::statusFor(pair.take, &pair.guide), SyncGuideStatus::readyToLineUp);
}

TEST(SyncGuideStatus, RawValues) {
    // Raw values are the exact display strings. Parsing is case-sensitive and does not accept the
    // enum case names.
    EXPECT_EQ(rawValue(SyncGuideStatus::needsGuidePoint), "Needs guide point");
    EXPECT_EQ(rawValue(SyncGuideStatus::needsTakePoint), "Needs take point");
    EXPECT_EQ(rawValue(SyncGuideStatus::readyToLineUp), "Ready to line up");
    EXPECT_EQ(rawValue(SyncGuideStatus::linedUp), "Lined up");
    EXPECT_EQ(syncGuideStatusFromRawValue("Lined up"), SyncGuideStatus::linedUp);
    EXPECT_EQ(syncGuideStatusFromRawValue("lined up"), std::nullopt);
    EXPECT_EQ(syncGuideStatusFromRawValue("linedUp"), std::nullopt);
}

TEST(InspectorValueTexts, EveryTextUnderADecimalCommaLocale) {
    // The comma-decimal locale is held for the whole test, yet every number below must still come
    // out with a point, so these texts do not follow the user's locale.
    const testing::CommaDecimalLocale comma;
    const auto pan = [](double v) {
        models::ClipAudioSettings s;
        s.pan = v;
        return ClipMixControlPresentation::valueText(s, ClipMixSliderControlID::pan);
    };
    // A pan under 0.005 in magnitude reads Center. Any other pan is rounded to a percent with L or
    // R, so -0.005 gives L 1 and 0.35 gives R 35.
    EXPECT_EQ(pan(-0.004), "Center");
    EXPECT_EQ(pan(0.0049), "Center");
    EXPECT_EQ(pan(-0.005), "L 1");
    EXPECT_EQ(pan(0.35), "R 35");
    EXPECT_EQ(pan(-1), "L 100");
    const auto level = [](double v) {
        models::ClipAudioSettings s;
        s.volumeDB = v;
        return ClipMixControlPresentation::valueText(s, ClipMixSliderControlID::volume);
    };
    // Levels always show one decimal, with a sign only on negative values.
    EXPECT_EQ(level(-6), "-6.0 dB");
    EXPECT_EQ(level(12), "12.0 dB");

    const auto visual = [](VisualSliderControlID id, double v) {
        models::ClipVisualLayout layout;
        VisualControlPresentation::updateValue(layout, id, v);
        return VisualControlPresentation::valueText(layout, id);
    };
    // Scale and opacity show rounded percents, so 0.333 gives 33%. Rotation rounds half away from
    // zero, so -12.5 gives -13, and -0.4 rounds to 0 with no minus sign. Positions round to whole
    // pixels, so 959.5 gives 960.
    EXPECT_EQ(visual(VisualSliderControlID::scale, 0.05), "5%");
    EXPECT_EQ(visual(VisualSliderControlID::scale, 1.5), "150%");
    EXPECT_EQ(visual(VisualSliderControlID::opacity, 0.333), "33%");
    EXPECT_EQ(visual(VisualSliderControlID::rotation, -12.5), "-13 deg");
    EXPECT_EQ(visual(VisualSliderControlID::rotation, -0.4), "0 deg");
    EXPECT_EQ(visual(VisualSliderControlID::x, 540.4), "540 px");
    EXPECT_EQ(visual(VisualSliderControlID::y, 959.5), "960 px");

    // Slate confidence is a fraction shown as a rounded percent, so 0.125 gives 13%. The master
    // bus percent takes a value that is already in percent: -0.4 rounds to 0% and 99.5 to 100%.
    EXPECT_EQ(SyncTabPresentation::slateConfidenceText(0.125), "13%");
    EXPECT_EQ(SyncTabPresentation::slateConfidenceText(0.004), "0%");
    EXPECT_EQ(MasterBusControlPresentation::percentText(-0.4), "0%");
    EXPECT_EQ(MasterBusControlPresentation::percentText(35), "35%");
    EXPECT_EQ(MasterBusControlPresentation::percentText(35.5), "36%");
    EXPECT_EQ(MasterBusControlPresentation::percentText(99.5), "100%");
    EXPECT_EQ(MasterBusControlPresentation::decibelText(-3), "-3.0 dB");
    EXPECT_EQ(MasterBusControlPresentation::decibelText(0), "0.0 dB");
    EXPECT_EQ(MasterBusControlPresentation::decibelText(-24), "-24.0 dB");

    // Times read in seconds with three decimals. The timing slider is the exception: it uses two
    // decimals and appends the unit it is given.
    EXPECT_EQ(SyncGuidePresentation::sourceTimeReadout(0, 12.5), "0.000s / 12.500s");
    EXPECT_EQ(SyncTabPresentation::syncPointText(std::nullopt), "Not marked");
    EXPECT_EQ(SyncTabPresentation::syncPointText(models::CodableCMTime(micros(1.5))), "1.500 s");
    EXPECT_EQ(SyncTabPresentation::startOffsetText(-0.25), "-0.250 s");
    EXPECT_EQ(SyncTabPresentation::timingSliderText(1.5, "s"), "1.50 s");
    EXPECT_EQ(VisualControlPresentation::layerText(3), "Layer 3");

    // Strip labels follow the clip row's timing rule but leave no space: positive values get a
    // '+', and 0.0004 rounds to 0.000s with no sign.
    const auto clips = std::vector{clipAt("a", 0.0004, 1), clipAt("b", -0.25, 1), clipAt("c", 1.5, 1)};
    const OffsetRelationshipPresentation strip(clips, std::nullopt);
    EXPECT_EQ(strip.markers[0].label, "0.000s");
    EXPECT_EQ(strip.markers[1].label, "-0.250s");
    EXPECT_EQ(strip.markers[2].label, "+1.500s");
}

TEST(SyncTabPresentation, PositionRangeAndAudioMatch) {
    // The position slider never gets an upper bound of zero or NaN; the fallback of 0.001 keeps
    // its range non-empty.
    EXPECT_EQ(SyncTabPresentation::positionUpperBound(0), 0.001);
    EXPECT_EQ(SyncTabPresentation::positionUpperBound(kNaN), 0.001);
    EXPECT_EQ(SyncTabPresentation::positionUpperBound(12.5), 12.5);
    EXPECT_EQ(SyncTabPresentation::positionCaption(true), "Guide");
    EXPECT_EQ(SyncTabPresentation::positionCaption(false), "Take");
    using D = timemap::ExternalSyncDecision;
    // Only an automatic decision shows the checkmark and the true flag. Review and insufficient
    // evidence share the warning image.
    EXPECT_EQ(SyncTabPresentation::audioMatchLabel(D::automatic),
              (AudioMatchLabel{"Auto-synced", "waveform.badge.checkmark", true}));
    EXPECT_EQ(SyncTabPresentation::audioMatchLabel(D::review),
              (AudioMatchLabel{"Review sync", "waveform.badge.exclamationmark", false}));
    EXPECT_EQ(SyncTabPresentation::audioMatchLabel(D::insufficientEvidence),
              (AudioMatchLabel{"Needs sync", "waveform.badge.exclamationmark", false}));
}

TEST(SyncTabPresentation, TheAudioMatchBlockFollowsWhatBecameOfTheTake) {
    using D = timemap::ExternalSyncDecision;
    using models::ClipSyncStatus;
    // Builds a take with the given decision and sync status. When corrected is true it adds an
    // empty manual timing correction, which on its own, with the take still needing sync, leaves
    // the label unchanged.
    const auto taken = [](D decision, std::optional<ClipSyncStatus> status, bool corrected) {
        models::StackClip clip;
        clip.name = "Alto";
        clip.syncStatus = status;
        if (corrected) clip.manualTimingCorrection = timemap::ManualTimingCorrectionEvidence{};
        timemap::ExternalSyncEvidence evidence;
        evidence.decision = decision;
        clip.externalSyncEvidence = evidence;
        return clip;
    };
    constexpr const char* none = "No reliable common audio match was found.";
    constexpr const char* several = "More than one plausible audio match was found.";
    // The label follows what became of the take. A synced take with a manual correction reads
    // Fine-tuned, one without reads Synced, and a take that still needs sync keeps the warning its
    // decision gives. The summary keeps the decision's sentence and then adds either what to do
    // next or that the take has since been lined up. An automatic match keeps Auto-synced even
    // after fine-tuning.
    const struct {
        const char* name;
        models::StackClip clip;
        AudioMatchLabel label;
        std::string summary;
    } cases[] = {
        {"no match, untouched", taken(D::insufficientEvidence, ClipSyncStatus::needsSync, false),
         {"Needs sync", "waveform.badge.exclamationmark", false},
         std::string(none) + " Line up this take in Sync Mode."},
        {"no match, nudged but not committed", taken(D::insufficientEvidence, ClipSyncStatus::needsSync, true),
         {"Needs sync", "waveform.badge.exclamationmark", false},
         std::string(none) + " Line up this take in Sync Mode."},
        {"no match, lined up by hand", taken(D::insufficientEvidence, ClipSyncStatus::synced, true),
         {"Fine-tuned", "waveform.badge.checkmark", false}, std::string(none) + " This take has since been lined up."},
        {"no match, committed where it stood", taken(D::insufficientEvidence, ClipSyncStatus::synced, false),
         {"Synced", "waveform.badge.checkmark", false}, std::string(none) + " This take has since been lined up."},
        {"several matches, reviewed", taken(D::review, ClipSyncStatus::synced, false),
         {"Synced", "waveform.badge.checkmark", false},
         std::string(several) + " This take has since been lined up."},
        {"several matches, waiting", taken(D::review, ClipSyncStatus::needsSync, false),
         {"Review sync", "waveform.badge.exclamationmark", false},
         std::string(several) + " Check this take in Sync Mode."},
        {"an accepted match, then fine-tuned", taken(D::automatic, ClipSyncStatus::fineTuned, true),
         {"Auto-synced", "waveform.badge.checkmark", true}, "Local audio match \u00B7 predicted p95 0.0 ms"},
    };
    for (const auto& c : cases) {
        // audioMatch takes the evidence apart from the clip; here it passes the clip's own
        // evidence, which taken() set.
        const AudioMatch match = SyncTabPresentation::audioMatch(c.clip, *c.clip.externalSyncEvidence);
        EXPECT_EQ(match.label, c.label) << c.name;
        EXPECT_EQ(match.summary, c.summary) << c.name;
        // The block never contradicts the take's row.
        if (c.label.text != "Auto-synced") {
            EXPECT_EQ(match.label.text, SyncModePresentation::statusLabel(c.clip, false)) << c.name;
        }
    }
}

TEST(TimingNudgePresentation, TablesAndIdentifiers) {
    std::vector<std::string> ids;
    // The ids are collected in table order: quick fine-tune, coarse, millisecond, then frame
    // controls. The expected list fixes both what the tables hold and their order.
    for (const auto& c : TimingNudgePresentation::quickFineTuneControls)
        ids.push_back(TimingNudgePresentation::quickFineTuneAccessibilityID(c));
    for (const auto& c : TimingNudgePresentation::coarseControls)
        ids.push_back(TimingNudgePresentation::advancedNudgeAccessibilityID(c));
    for (const auto& c : TimingNudgePresentation::millisecondControls)
        ids.push_back(TimingNudgePresentation::advancedNudgeAccessibilityID(c));
    for (const auto& c : TimingNudgePresentation::frameControls)
        ids.push_back(TimingNudgePresentation::frameNudgeAccessibilityID(c));
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "sync-quick-fine-tune-earlier-100ms", "sync-quick-fine-tune-later-100ms",
                       "sync-nudge-minus-5000ms", "sync-nudge-minus-1000ms", "sync-nudge-plus-1000ms",
                       "sync-nudge-plus-5000ms", "sync-nudge-minus-100ms", "sync-nudge-minus-10ms",
                       "sync-nudge-plus-10ms", "sync-nudge-plus-100ms", "sync-nudge-minus-1-frame",
                       "sync-nudge-plus-1-frame"}));
    // The fraction is dropped, not rounded.
    EXPECT_EQ(TimingNudgePresentation::advancedNudgeAccessibilityID({"x", -12.9}), "sync-nudge-minus-12ms");
    EXPECT_EQ(TimingNudgePresentation::coarseControls[0].label, "-5 s");
    // Frame controls hold a label and a frame count; index 1 moves one frame later.
    EXPECT_EQ(TimingNudgePresentation::frameControls[1], (FrameNudgeControl{"+1 frame", 1}));
}

TEST(VisualControlPresentation, RowsFieldsAndRanges) {
    EXPECT_EQ(VisualControlPresentation::defaultSliders.size(), 3u);
    EXPECT_EQ(VisualControlPresentation::defaultSliders[2].title, "Scale");
    ASSERT_EQ(VisualControlPresentation::advancedSliders.size(), 2u);
    EXPECT_EQ(VisualControlPresentation::advancedSliders[0].title, "Rotate");
    EXPECT_EQ(VisualControlPresentation::advancedSliders[1].title, "Opacity");

    // The x and y ranges come from the canvas passed in, here 720 by 1280, so the position sliders
    // span the whole canvas.
    const models::CanvasFrame canvas{720, 1280, 30};
    const auto range = [&](std::size_t row) {
        return VisualControlPresentation::range(VisualControlPresentation::sliders[row], canvas);
    };
    // sliders lists five rows in the order x, y, scale, rotation, opacity, as these ranges and the
    // writes below show.
    EXPECT_EQ(range(0), (engines::ClosedRange{0, 720}));
    EXPECT_EQ(range(1), (engines::ClosedRange{0, 1280}));
    EXPECT_EQ(range(2), (engines::ClosedRange{0.05, 1.5}));
    EXPECT_EQ(range(3), (engines::ClosedRange{-180, 180}));
    EXPECT_EQ(range(4), (engines::ClosedRange{0, 1}));

    models::ClipVisualLayout layout;
    const double values[] = {2000, -5, 9, 400, -1};  // stored unclamped
    // Each value lies outside its slider's range, and value() reads it back unchanged, so
    // updateValue stores what it is given without applying range().
    for (std::size_t i = 0; i < 5; ++i) {
        VisualControlPresentation::updateValue(layout, VisualControlPresentation::sliders[i].id, values[i]);
        EXPECT_EQ(VisualControlPresentation::value(layout, VisualControlPresentation::sliders[i].id), values[i]);
    }
    EXPECT_EQ(layout.x, 2000);
    EXPECT_EQ(layout.y, -5);
    EXPECT_EQ(layout.scale, 9);
    EXPECT_EQ(layout.rotationDegrees, 400);
    EXPECT_EQ(layout.opacity, -1);

    // Layers are held to the range 0 through 20.
    EXPECT_EQ(VisualControlPresentation::clampedLayer(-1), 0);
    EXPECT_EQ(VisualControlPresentation::clampedLayer(7), 7);
    EXPECT_EQ(VisualControlPresentation::clampedLayer(21), 20);
}

TEST(ClipMixControlPresentation, RowsAndFields) {
    EXPECT_EQ(ClipMixControlPresentation::sliders[0].title, "Volume");
    // Volume runs from -60 to 12 dB.
    EXPECT_EQ(ClipMixControlPresentation::sliders[0].range, (engines::ClosedRange{-60, 12}));
    EXPECT_EQ(ClipMixControlPresentation::advancedSliders[0].title, "Pan");
    models::ClipAudioSettings settings;
    // updateValue writes straight into the named setting: the volume in dB, and the pan as given.
    ClipMixControlPresentation::updateValue(settings, ClipMixSliderControlID::volume, -7);
    ClipMixControlPresentation::updateValue(settings, ClipMixSliderControlID::pan, 0.25);
    EXPECT_EQ(settings.volumeDB, -7);
    EXPECT_EQ(settings.pan, 0.25);
    EXPECT_EQ(ClipMixControlPresentation::value(settings, ClipMixSliderControlID::pan), 0.25);
}

TEST(InspectorTab, OpensOnSyncUntilTheFirstDraft) {
    auto project = projectWith({clipAt("a", 0, 1)});
    // With no draft plan the inspector opens on Sync; once the project has a draft plan it opens
    // on Video.
    EXPECT_EQ(InspectorTabPresentation::initial(project), InspectorTab::sync);
    domain::DraftPlan plan;
    plan.projectID = project.id;
    project.draftPlan = plan;
    EXPECT_EQ(InspectorTabPresentation::initial(project), InspectorTab::video);

    // Tab raw values are lowercase, and parsing them is case-sensitive.
    EXPECT_EQ(rawValue(InspectorTab::audio), "audio");
    EXPECT_EQ(inspectorTabFromRawValue("video"), InspectorTab::video);
    EXPECT_EQ(inspectorTabFromRawValue("Video"), std::nullopt);
    EXPECT_EQ(InspectorTabPresentation::title(InspectorTab::sync), "Sync");
    EXPECT_EQ(InspectorTabPresentation::systemImage(InspectorTab::audio), "speaker.wave.2");
}

TEST(LayoutPresetPresentation, LabelsAndIdentifiers) {
    std::vector<std::string> ids;
    // The identifiers follow the order of controls. Index 2 is the quartet grid, and its
    // accessibility label names it.
    for (const auto& c : LayoutPresetPresentation::controls) ids.push_back(LayoutPresetPresentation::accessibilityID(c));
    EXPECT_EQ(ids, (std::vector<std::string>{"layout-2-stack", "layout-2-side-by-side", "layout-4-grid",
                                             "layout-8-grid", "layout-main-plus-insets"}));
    EXPECT_EQ(LayoutPresetPresentation::accessibilityLabel(LayoutPresetPresentation::controls[2]),
              "Apply Quartet Grid layout");
}

TEST(MasterBusControlPresentation, EditsNeedingOfflineRenderingRefreshThePreview) {
    models::MasterBusSettings off;
    off.compressorEnabled = false;
    off.limiterEnabled = false;
    auto limiter = off;
    limiter.limiterEnabled = true;
    auto glue = off;
    glue.compressorEnabled = true;
    glue.glueCompressionAmount = 35;
    auto noGlue = glue;
    noGlue.glueCompressionAmount = 0;
    auto louder = off;
    louder.gainDB = 3;

    // Only edits that turn on or off a stage needing offline rendering refresh the preview. A gain
    // change does not, and neither does enabling the compressor with zero glue. Toggling the
    // limiter either way does, and so does raising glue from 0 to 35 with the compressor on.
    EXPECT_FALSE(MasterBusControlPresentation::editNeedsPreviewRefresh(off, louder));
    EXPECT_FALSE(MasterBusControlPresentation::editNeedsPreviewRefresh(off, noGlue));
    EXPECT_TRUE(MasterBusControlPresentation::editNeedsPreviewRefresh(off, limiter));
    EXPECT_TRUE(MasterBusControlPresentation::editNeedsPreviewRefresh(limiter, off));  // the old state rendered
    EXPECT_TRUE(MasterBusControlPresentation::editNeedsPreviewRefresh(noGlue, glue));
}

TEST(OffsetRelationshipPresentation, MarkersAndPlaces) {
    const auto a = clipAt("a", 0, 1);
    const auto b = clipAt("b", 0.5, 1);
    const std::vector clips{a, b};
    const OffsetRelationshipPresentation strip(clips, b.id);
    // With starts at 0 and 0.5, the bounds reach 0.25 past each end.
    EXPECT_EQ(strip.bounds, (engines::ClosedRange{-0.25, 0.75}));
    ASSERT_EQ(strip.markers.size(), 2u);
    EXPECT_EQ(strip.markers[0], (OffsetRelationshipMarker{a.id, 0, "0.000s", false}));
    EXPECT_EQ(strip.markers[1], (OffsetRelationshipMarker{b.id, 0.5, "+0.500s", true}));
    // Without a selected id, no marker is selected.
    EXPECT_FALSE(OffsetRelationshipPresentation(clips, std::nullopt).markers[1].isSelected);

    const std::vector ones{clipAt("x", -1, 1), clipAt("y", 0, 1), clipAt("z", 1, 1)};
    OffsetRelationshipPresentation unit(ones, std::nullopt);
    // The bounds are set by hand so that the mapping is easy to trace.
    unit.bounds = {-1, 1};
    const double xs[] = {-1, 0, 1};
    // At a width of 300, the markers keep a 34-point margin on each side: -1 maps to 34, 0 to 150
    // and 1 to 266, with the 232 points between spread linearly. At 60 points the strip is too
    // narrow for both margins, so every marker sits at the middle, 30. Widths of zero or NaN give
    // 0.
    const double at300[] = {34, 150, 266};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(unit.markerCenterX(xs[i], 300), at300[i]);
        EXPECT_EQ(unit.markerCenterX(xs[i], 60), 30);
        EXPECT_EQ(unit.markerCenterX(xs[i], 0), 0);
        EXPECT_EQ(unit.markerCenterX(xs[i], kNaN), 0);
    }
    // A value outside the bounds is held at the margin, so -5 lands at 34 just as -1 does.
    EXPECT_DOUBLE_EQ(unit.markerCenterX(-5, 300), 34);
    EXPECT_EQ(unit.zeroX(300), 150);
    // A negative width gives 0.
    EXPECT_EQ(unit.zeroX(-1), 0);
    unit.bounds = {0.2, 3};
    EXPECT_EQ(unit.zeroX(300), 0);  // held to the strip, not to the label margins
}

TEST(OffsetRelationshipPresentation, CloseStartsPutTheirLabelsOnTwoLinesAndNeverOverOneAnother) {
    // The inspector's strip at the smallest window, with labels about as wide as drawn.
    constexpr double kStrip = 250;
    const auto clips = [](std::initializer_list<double> starts) {
        std::vector<models::StackClip> made;
        for (const double start : starts) made.push_back(clipAt("t", start, 1));
        return made;
    };
    // shown counts the labels that find a line. In the case of six crowded starts only five labels
    // fit, but the selected label is still among them.
    const struct {
        const char* what;
        std::vector<models::StackClip> clips;
        std::size_t selected;
        std::size_t shown;
    } cases[] = {
        {"three half a second apart", clips({0, 0.5, 1.0}), 1, 3},
        {"three close starts beside a late take", clips({0, 0.5, 1.0, 22.165}), 2, 3},
        {"six crowded starts", clips({0, 0.1, 0.2, 0.3, 0.4, 0.5}), 5, 5},
        {"one take alone", clips({0}), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OffsetRelationshipPresentation strip(c.clips, c.clips[c.selected].id);
        // Each label is treated as 44 points wide.
        const std::vector<double> widths(c.clips.size(), 44);
        // labelLines gives one optional line index per marker, which is empty when that label is
        // dropped.
        const auto lines = strip.labelLines(kStrip, widths);
        ASSERT_EQ(lines.size(), c.clips.size());
        EXPECT_TRUE(lines[c.selected].has_value()) << "the selected take's label always shows";
        std::size_t shown = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!lines[i]) continue;
            ++shown;
            EXPECT_LT(*lines[i], OffsetRelationshipPresentation::labelLineCount);
            // Any two labels on the same line must have centres at least one label width plus
            // labelGap apart.
            for (std::size_t j = i + 1; j < lines.size(); ++j) {
                if (lines[j] != lines[i]) continue;
                const double apart = std::abs(strip.markerCenterX(strip.markers[i].seconds, kStrip) -
                                              strip.markerCenterX(strip.markers[j].seconds, kStrip));
                EXPECT_GE(apart, 44 + OffsetRelationshipPresentation::labelGap) << i << " and " << j;
            }
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(ReferenceSelectionPresentation, NoneFirstThenEveryClip) {
    auto project = projectWith({clipAt("Lead", 0, 1), clipAt("Alto", 0, 1)});
    const auto lead = project.clips()[0];
    const auto alto = project.clips()[1];
    // Here the options start with the none entry, whose key is the string none and which has no
    // clip id. One entry per clip follows, keyed by the clip's id string and labelled with its
    // name. selectedLabel names the reference clip.
    const ReferenceSelectionPresentation p(project);
    EXPECT_EQ(p.selectedLabel, "Lead");
    ASSERT_EQ(p.options.size(), 3u);
    EXPECT_EQ(p.options[0], (ReferencePickerOption{"none", std::nullopt, "None"}));
    EXPECT_EQ(p.options[2], (ReferencePickerOption{alto.id.string(), alto.id, "Alto"}));

    project.setReferenceClip(std::nullopt);
    // With no reference, the label asks the user to choose a guide. An empty project offers only
    // the none entry.
    EXPECT_EQ(ReferenceSelectionPresentation(project).selectedLabel, "Choose guide");
    EXPECT_EQ(ReferenceSelectionPresentation(projectWith({})).options.size(), 1u);
}

}  // namespace
}  // namespace dz::presentation
