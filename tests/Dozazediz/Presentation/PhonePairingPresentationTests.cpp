/*
 * Pins the text, numbers and choices that the phone pairing window and the capture status banner
 * derive from metronome settings, transfer progress and capture status. Two small helpers build
 * transfer progress and take receipts with only the fields a case needs. Most tests walk a table
 * of inputs and expected outputs and stream the input into each failure so the failing row is
 * named. The tables include negatives, NaN, infinity and rounding boundaries. One test switches
 * the process locale to show that number formatting does not follow it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "Dozazediz/Presentation/PhonePairingPresentation.h"

using namespace dz;
using namespace dz::presentation;
namespace window = dz::presentation::PhonePairingPresentation;
namespace banner = dz::presentation::CaptureStatusPresentation;
using capture::TransferState;

namespace {

// The optional arguments default to zero. A zero throughput is what the speed texts treat as still
// measuring, so callers that leave it out get the measuring text.
transport::TransferProgress progress(TransferState state, std::uint64_t verified, std::uint64_t total,
                                     double throughput = 0, std::uint64_t resumed = 0, std::int64_t retries = 0) {
    transport::TransferProgress p;
    p.state = state;
    p.verifiedBytes = verified;
    p.totalBytes = total;
    p.throughputBytesPerSecond = throughput;
    p.resumedBytes = resumed;
    p.retryCount = retries;
    return p;
}

// The timing title set here is what the banner shows as its detail line for a received take.
services::StudioCaptureReceipt receipt(std::string takeName) {
    services::StudioCaptureReceipt r;
    r.takeName = std::move(takeName);
    r.timingTitle = "Check timing";
    return r;
}

// A take the phone sent again while the project held it.
services::StudioCaptureReceipt heldReceipt(std::string takeName) {
    // Starts from the plain receipt and then overrides its timing title and sets the held flag,
    // which switches the banner title to the already-in-project wording.
    services::StudioCaptureReceipt r = receipt(std::move(takeName));
    r.timingTitle = "Received and synchronized";
    r.alreadyInProject = true;
    return r;
}

}  // namespace

TEST(PhonePairingPresentation, MetronomeSummary) {
    struct Case {
        bool on;
        std::int64_t bpm;
        double volume;
        bool locked;
        const char* text;
    };
    // Volume percentages round halves away from zero: 0.125 gives 13% and 0.005 gives 1%. When the
    // metronome is off, only the locked flag picks between the two texts, and the BPM and volume
    // are dropped.
    const Case cases[] = {
        {true, 120, 0.5, false, "Metronome on \u00B7 120 BPM \u00B7 50% volume \u00B7 editable for first take"},
        {true, 96, 0.125, true, "Metronome on \u00B7 96 BPM \u00B7 13% volume \u00B7 locked"},
        {true, 300, 0.005, false, "Metronome on \u00B7 300 BPM \u00B7 1% volume \u00B7 editable for first take"},
        {true, 30, 0, false, "Metronome on \u00B7 30 BPM \u00B7 0% volume \u00B7 editable for first take"},
        {false, 120, 0.5, true, "Metronome off \u00B7 locked after the first real take"},
        {false, 120, 0.5, false, "Metronome off for the first iPhone take"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window::metronomeSummary(domain::MetronomeSettings(c.on, c.bpm, c.volume), c.locked), c.text);
}

TEST(PhonePairingPresentation, PercentagesRoundHalvesAwayFromZero) {
    // The fraction is scaled by 100 and rounded halves away from zero: 0.995 gives 99.5 and then
    // 100. A negative fraction or NaN yields 0; -0.001 scales to -0.1 and still reads 0.
    const std::pair<double, std::int64_t> cases[] = {
        {0, 0}, {0.004, 0}, {0.005, 1}, {0.125, 13}, {0.994, 99}, {0.995, 100}, {1, 100}, {-0.001, 0},
        {std::nan(""), 0},
    };
    for (const auto& [fraction, percent] : cases) EXPECT_EQ(window::percentage(fraction), percent) << fraction;
}

TEST(PhonePairingPresentation, RemainingTime) {
    // Seconds round up to whole seconds with a floor of 1s, so 0, negatives and NaN all read 1s.
    // 59.01 rounds up to 60 and reads 1m, and 3599.5 reads 1h. A zero seconds part is omitted, as
    // in 60 giving 1m. Hours drop the minutes: 7199 reads 1h.
    const std::pair<double, const char*> cases[] = {
        {0, "about 1s left"},       {0.3, "about 1s left"},      {1, "about 1s left"},
        {59, "about 59s left"},     {59.01, "about 1m left"},    {59.2, "about 1m left"},
        {60, "about 1m left"},      {61, "about 1m 1s left"},    {3599, "about 59m 59s left"},
        {3599.5, "about 1h left"},  {3600, "about 1h left"},     {7199, "about 1h left"},
        {7200, "about 2h left"},    {-4, "about 1s left"},       {std::nan(""), "about 1s left"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(window::etaText(seconds), text) << seconds;
}

TEST(PhonePairingPresentation, ElapsedImportTime) {
    // A fixed start keeps the cases independent of the clock. The text is minutes:seconds with
    // fractions truncated (59.9 gives 00:59). Minutes never roll into hours, so 3600 gives 60:00
    // and 6000 gives 100:00.
    const Date start = Date::fromUnixSeconds(1'800'000'000);
    const std::pair<double, const char*> cases[] = {
        {-5, "00:00"}, {0, "00:00"}, {59.9, "00:59"}, {60, "01:00"}, {3600, "60:00"}, {6000, "100:00"},
    };
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(window::elapsedImportText(start, start.adding(elapsed)), text) << elapsed;
    // A missing start time reads as no elapsed time rather than measuring from some default.
    EXPECT_EQ(window::elapsedImportText(std::nullopt, start), "00:00");
}

TEST(PhonePairingPresentation, ReviewCount) {
    // Zero and negative counts both give the no-warnings text; only exactly 1 takes the singular
    // wording.
    const std::pair<std::int64_t, const char*> cases[] = {
        {-1, "No capture warnings"}, {0, "No capture warnings"}, {1, "1 item needs review"},
        {2, "2 items need review"},  {12, "12 items need review"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(window::reviewCountText(count), text) << count;
}

TEST(PhonePairingPresentation, SpeedTextsDifferOnlyInTheCaseOfMeasuring) {
    // A rate that is zero, negative or NaN shows the measuring text, capitalised in the window and
    // lowercase in the banner. 999.9 is truncated to 999 bytes/s, and 1,250,000.7 shows as 1.3
    // MB/s, so units step by 1000. Infinity still yields a finite figure.
    const std::tuple<double, const char*, const char*> cases[] = {
        {0, "Measuring speed", "measuring speed"},
        {-3, "Measuring speed", "measuring speed"},
        {std::nan(""), "Measuring speed", "measuring speed"},
        {999.9, "999 bytes/s", "999 bytes/s"},
        {1'250'000.7, "1.3 MB/s", "1.3 MB/s"},
        {std::numeric_limits<double>::infinity(), "18.45 EB/s", "18.45 EB/s"},
    };
    for (const auto& [rate, windowText, bannerText] : cases) {
        EXPECT_EQ(window::speedText(rate), windowText) << rate;
        EXPECT_EQ(banner::speedText(rate), bannerText) << rate;
    }
}

TEST(PhonePairingPresentation, NumbersIgnoreTheProcessLocale) {
    // The locale name is copied into a string because the pointer setlocale returns may be
    // overwritten by the later setlocale calls.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        // Locales not installed on the machine are skipped, so where none exist the loop checks
        // nothing.
        if (!std::setlocale(LC_ALL, name)) continue;
        EXPECT_EQ(window::speedText(1'250'000), "1.3 MB/s") << name;
        EXPECT_EQ(window::reviewCountText(1234), "1234 items need review") << name;
    }
    // Restores the saved locale so later tests in the same process format under the original
    // setting.
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(PhonePairingPresentation, TransferStatusAndDetails) {
    // While receiving, the percentage is verified over total bytes: 125 of 1000 gives 13%.
    EXPECT_EQ(window::transferStatusText(progress(TransferState::receiving, 125, 1000), false),
              "Receiving take \u00B7 13%");
    EXPECT_EQ(window::transferStatusText(progress(TransferState::receiving, 1000, 1000), false),
              "Receiving take \u00B7 100%");
    // In the verifying state the byte counts are not shown.
    EXPECT_EQ(window::transferStatusText(progress(TransferState::verifying, 10, 1000), false),
              "Verifying take in Zavazu\u2026");
    // The paused flag replaces the state text with the Wi‑Fi wait, even in the verifying state.
    EXPECT_EQ(window::transferStatusText(progress(TransferState::verifying, 10, 1000), true),
              "Transfer paused \u00B7 waiting for local Wi\u2011Fi\u2026");

    // With no throughput there is only the measuring part and no time estimate.
    EXPECT_EQ(window::transferDetailParts(progress(TransferState::receiving, 0, 1000)),
              std::vector<std::string>{"Measuring speed"});
    // 5,000,000 bytes left at 1,000,000 B/s gives 5s. Each part after the first carries its own
    // leading separator, so callers can join the parts with spaces.
    EXPECT_EQ(window::transferDetailParts(progress(TransferState::receiving, 0, 5'000'000, 1'000'000, 2'500'000, 3)),
              (std::vector<std::string>{"1 MB/s", "\u00B7 about 5s left", "\u00B7 resumed 2.5 MB",
                                        "\u00B7 retried 3"}));
}

TEST(PhonePairingPresentation, TheStateAreaShowsTheFirstThatHolds) {
    using window::StateArea;
    // The arguments are checked in order: the first true one picks spinner, then pairing row, then
    // error panel, and empty when none hold.
    EXPECT_EQ(window::stateArea(true, true, true), StateArea::spinner);
    EXPECT_EQ(window::stateArea(true, false, true), StateArea::spinner) << "spinner over error";
    EXPECT_EQ(window::stateArea(false, true, true), StateArea::pairingRow) << "pairing row over error";
    EXPECT_EQ(window::stateArea(false, false, true), StateArea::errorPanel);
    EXPECT_EQ(window::stateArea(false, false, false), StateArea::empty);
}

TEST(CaptureStatusPresentation, EachValueTakesTheFirstConditionOfItsOwnOrder) {
    struct Case {
        const char* what;
        CaptureStatus status;
        const char* icon;
        PairingTone tone;
        const char* title;
        std::string detail;
        bool bar;
    };
    // The sending progress is 12.5%, shown as 13%, with zero rate. The verifying progress has
    // every byte verified.
    const auto sending = progress(TransferState::receiving, 125, 1000, 0);
    const auto verifying = progress(TransferState::verifying, 1000, 1000, 0);
    const std::string reconnection = "Connection ended. A fresh one-time code is ready.";
    // The rows follow precedence: a receipt beats everything, then errors, recovering, a
    // reconnection, importing, verifying, sending, connected, and nothing. Green marks receipts,
    // orange marks errors and connection trouble, and accent marks the rest. Only the
    // reconnection-while-sending, verifying and sending rows show the bar.
    const Case cases[] = {
        {"receipt over everything", {receipt("Take 2"), "broken", true, reconnection, false, sending, true},
         "checkmark.circle.fill", PairingTone::green, "Take received by Zavazu \u00B7 Take 2", "Check timing", false},
        {"receipt without a name", {receipt(""), {}, false, {}, false, {}, false}, "checkmark.circle.fill",
         PairingTone::green, "Take received by Zavazu", "Check timing", false},
        {"a take sent again", {heldReceipt("Take 5"), {}, false, {}, false, verifying, true}, "checkmark.circle.fill",
         PairingTone::green, "Take already in this project \u00B7 Take 5", "Received and synchronized", false},
        {"a take without a name sent again", {heldReceipt(""), {}, false, {}, false, {}, true},
         "checkmark.circle.fill", PairingTone::green, "Take already in this project", "Received and synchronized",
         false},
        // A failure shows no progress, however far the sending had come.
        {"import error", {{}, "The video could not be read.", true, {}, false, sending, true},
         "exclamationmark.triangle.fill", PairingTone::orange, "Take reached Zavazu but needs attention",
         "The video could not be read.", false},
        {"a take that could not be received, all sent",
         {{}, "Could not receive that take: the package is damaged.", false, {}, false, verifying, true},
         "exclamationmark.triangle.fill", PairingTone::orange, "Take reached Zavazu but needs attention",
         "Could not receive that take: the package is damaged.", false},
        {"a take that could not be received, after a reconnection",
         {{}, "Could not receive that take: the disk is full.", false, reconnection, false, sending, false},
         "exclamationmark.triangle.fill", PairingTone::orange, "Take reached Zavazu but needs attention",
         "Could not receive that take: the disk is full.", false},
        {"recovering", {{}, {}, true, reconnection, true, sending, true}, "wifi.exclamationmark",
         PairingTone::orange, "Zavazu connection recovering\u2026",
         "Transfer paused safely while local Wi\u2011Fi recovers. The saved take remains on the iPhone.", false},
        {"reconnection while sending", {{}, {}, false, reconnection, false, sending, false}, "arrow.up.circle",
         PairingTone::orange, "Zavazu connection ended", reconnection, true},
        {"importing after a reconnection", {{}, {}, false, reconnection, true, sending, false}, "arrow.down.circle",
         PairingTone::orange, "Adding take to the project\u2026", reconnection, false},
        {"importing", {{}, {}, false, {}, true, verifying, true}, "arrow.down.circle", PairingTone::accent,
         "Adding take to the project\u2026", "Zavazu is validating the saved package and adding it to the stack.",
         false},
        {"verifying", {{}, {}, false, {}, false, verifying, true}, "arrow.up.circle", PairingTone::accent,
         "Verifying take in Zavazu\u2026",
         "The file transfer is complete; Zavazu is validating and adding the take.", true},
        {"sending without a rate", {{}, {}, false, {}, false, sending, true}, "arrow.up.circle",
         PairingTone::accent, "Sending take to Zavazu \u00B7 13%", "measuring speed", true},
        {"connected", {{}, {}, false, {}, false, {}, true}, "iphone.gen3.radiowaves.left.and.right",
         PairingTone::accent, "iPhone connected",
         "You can hide the pairing window; the connection and any transfer remain active.", false},
        {"nothing", {}, "wifi.exclamationmark", PairingTone::accent, "Zavazu connection ended",
         "Scan the fresh one-time code on the iPhone to resume the saved take.", false},
    };
    // Each banner value comes from its own function, so every one is checked separately for every
    // row.
    for (const Case& c : cases) {
        EXPECT_EQ(banner::statusIcon(c.status), c.icon) << c.what;
        EXPECT_EQ(banner::statusColor(c.status), c.tone) << c.what;
        EXPECT_EQ(banner::statusTitle(c.status), c.title) << c.what;
        EXPECT_EQ(banner::statusDetail(c.status), c.detail) << c.what;
        EXPECT_EQ(banner::showsProgressBar(c.status), c.bar) << c.what;
        // The accessibility label always joins a fixed prefix, the title and the detail, so it
        // changes whenever either of those does.
        EXPECT_EQ(banner::accessibilityLabel(c.status),
                  std::string("iPhone capture status: ") + c.title + ". " + c.detail)
            << c.what;
    }
}

TEST(CaptureStatusPresentation, TheSendingDetailJoinsSpeedEstimateAndResumedBytes) {
    // A default status with only transfer progress set falls through to the sending case.
    CaptureStatus status;
    // A speed of 1,250,000 B/s shows as 1.3 MB/s. 3,000,000 resumed bytes show as 3 MB, with no
    // trailing decimal.
    status.transferProgress = progress(TransferState::receiving, 0, 5'250'000, 1'250'000, 3'000'000, 4);
    // 4.2 s remain, rounded up to 5 s; the retry count is not part of the banner.
    EXPECT_EQ(banner::statusDetail(status), "1.3 MB/s \u00B7 about 5s left \u00B7 resumed 3 MB");
}

TEST(CaptureStatusPresentation, TonesAreTheThemesOrTheDesktopsStatusColours) {
    // The three theme tones map straight onto the editor theme colours. Green and orange are only
    // checked to differ from each other.
    EXPECT_EQ(pairingToneColor(PairingTone::accent), EditorTheme::accent);
    EXPECT_EQ(pairingToneColor(PairingTone::accentText), EditorTheme::accentText);
    EXPECT_EQ(pairingToneColor(PairingTone::muted), EditorTheme::mutedText);
    EXPECT_NE(pairingToneColor(PairingTone::green), pairingToneColor(PairingTone::orange));
}
