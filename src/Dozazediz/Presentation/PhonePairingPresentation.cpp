/*
 * Formats the pairing sheet's and the capture status's texts, icons and colours from transfer
 * progress, metronome settings and status flags. Helpers in the anonymous namespace write
 * locale-free integers, saturate truncation and format byte rates, while percentage and etaText
 * are reused by the status texts. Each CaptureStatus function walks the fields in a fixed
 * precedence, starting with a received take, so that icon, colour, title and detail describe one
 * status. The detail checks reconnectionMessage before isImportingTake, whereas the title checks
 * it after.
 */
#include "Dozazediz/Presentation/PhonePairingPresentation.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Platform/Text/Text.h"

namespace dz::presentation {

ThemeColor pairingToneColor(PairingTone tone) {
    switch (tone) {
    case PairingTone::green: return EditorTheme::systemGreen;
    case PairingTone::orange: return EditorTheme::systemOrange;
    case PairingTone::accent: return EditorTheme::accent;
    case PairingTone::accentText: return EditorTheme::accentText;
    case PairingTone::muted: return EditorTheme::mutedText;
    }
    // Reached only for a value outside the named tones.
    return EditorTheme::accent;
}

namespace {

std::string decimal(std::int64_t value) {
    // Twenty-four characters hold any 64-bit integer in decimal, which is at most 20 characters
    // with the sign, so to_chars always fits.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Two digits at least, as "%02d" writes a non-negative number.
std::string twoDigits(std::int64_t value) {
    std::string text = decimal(value);
    // Only one-digit non-negative values are padded; -5 is already two characters and stays "-5".
    return text.size() < 2 ? "0" + text : text;
}

// A double held to the 64-bit range, truncated toward zero; not a number gives 0.
std::int64_t truncated(double value) {
    if (!(value == value)) return 0;
    // The 9.2e18 thresholds sit just under the int64 limit of about 9.22e18, so the cast that
    // follows stays in range.
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::string rateText(double bytesPerSecond, std::string_view noRate) {
    // Zero, negative and NaN rates all read the no-rate text.
    if (!(bytesPerSecond > 0)) return std::string(noRate);
    // The 1.8e19 threshold sits just under the uint64 limit of about 1.84e19.
    const std::uint64_t bytes = bytesPerSecond >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                                         : static_cast<std::uint64_t>(bytesPerSecond);
    return text::formatByteCount(bytes) + "/s";
}

bool isVerifying(const transport::TransferProgress& progress) {
    return progress.state == capture::TransferState::verifying;
}

}  // namespace

namespace PhonePairingPresentation {

std::string metronomeSummary(const domain::MetronomeSettings& metronome, bool metronomeLocked) {
    if (!metronome.isEnabled()) {
        return metronomeLocked ? "Metronome off \u00B7 locked after the first real take"
                               : "Metronome off for the first iPhone take";
    }
    const std::int64_t volume = percentage(metronome.volume());
    return "Metronome on \u00B7 " + decimal(metronome.bpm()) + " BPM \u00B7 " + decimal(volume) + "% volume" +
           (metronomeLocked ? " \u00B7 locked" : " \u00B7 editable for first take");
}

std::int64_t percentage(double fraction) {
    const double scaled = fraction * 100;
    if (!(scaled == scaled)) return 0;
    // Very large negative values give 0 rather than the lower limit, unlike truncated.
    if (std::fabs(scaled) >= 9.2e18) return scaled > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    const std::int64_t rounded = std::llround(scaled);
    return rounded == 0 ? 0 : rounded;
}

std::string speedText(double bytesPerSecond) { return rateText(bytesPerSecond, "Measuring speed"); }

std::string etaText(double secondsRemaining) {
    // Rounds up before splitting: 59.2 gives 60, which reads "about 1m left", and 3599.5 gives
    // 3600, which reads "about 1h left".
    const double ceiling = std::ceil(secondsRemaining);
    // Zero, negative and NaN times fail this test and read "about 1s left", as does 0.3 once it
    // rounds up to 1.
    if (!(ceiling >= 1)) return "about 1s left";
    const std::int64_t s = truncated(ceiling);
    if (s < 60) return "about " + decimal(s) + "s left";
    if (s < 3600) {
        if (s % 60 == 0) return "about " + decimal(s / 60) + "m left";
        return "about " + decimal(s / 60) + "m " + decimal(s % 60) + "s left";
    }
    // Past an hour the minutes are dropped: 5400 reads "about 1h left".
    return "about " + decimal(s / 3600) + "h left";
}

std::string elapsedImportText(const std::optional<Date>& since, Date now) {
    if (!since) return "00:00";
    // A now earlier than since clamps to 0; minutes are not wrapped into hours, so 3725 seconds
    // reads "62:05".
    std::int64_t elapsed = truncated(now.secondsSince2001 - since->secondsSince2001);
    if (elapsed < 0) elapsed = 0;
    return twoDigits(elapsed / 60) + ":" + twoDigits(elapsed % 60);
}

std::string reviewCountText(std::int64_t warningCount) {
    // Zero and negative counts both read as no warnings.
    if (warningCount < 1) return "No capture warnings";
    if (warningCount == 1) return "1 item needs review";
    return decimal(warningCount) + " items need review";
}

std::string transferStatusText(const transport::TransferProgress& progress, bool isConnectionRecovering) {
    // Recovery outranks verifying and progress, so a paused transfer never shows a percentage.
    if (isConnectionRecovering) return "Transfer paused \u00B7 waiting for local Wi\u2011Fi\u2026";
    if (isVerifying(progress)) return "Verifying take in Zavazu\u2026";
    return "Receiving take \u00B7 " + decimal(percentage(progress.fractionCompleted())) + "%";
}

std::vector<std::string> transferDetailParts(const transport::TransferProgress& progress) {
    std::vector<std::string> parts{speedText(progress.throughputBytesPerSecond)};
    // Each part after the speed starts with its own middle-dot separator.
    if (const auto remaining = progress.estimatedSecondsRemaining()) parts.push_back("\u00B7 " + etaText(*remaining));
    // Resumed bytes are listed only when non-zero, and retries only from one upward.
    if (progress.resumedBytes != 0) parts.push_back("\u00B7 resumed " + text::formatByteCount(progress.resumedBytes));
    if (progress.retryCount >= 1) parts.push_back("\u00B7 retried " + decimal(progress.retryCount));
    return parts;
}

// Starting wins over a display state, which in turn wins over an error.
StateArea stateArea(bool isStarting, bool hasDisplayState, bool hasErrorMessage) {
    if (isStarting) return StateArea::spinner;
    if (hasDisplayState) return StateArea::pairingRow;
    if (hasErrorMessage) return StateArea::errorPanel;
    return StateArea::empty;
}

}  // namespace PhonePairingPresentation

namespace CaptureStatusPresentation {

std::string_view statusIcon(const CaptureStatus& s) {
    if (s.receivedTake) return "checkmark.circle.fill";
    if (s.importErrorMessage) return "exclamationmark.triangle.fill";
    if (s.isConnectionRecovering) return "wifi.exclamationmark";
    if (s.isImportingTake) return "arrow.down.circle";
    if (s.transferProgress) return "arrow.up.circle";
    if (s.hasConnectedDevice) return "iphone.gen3.radiowaves.left.and.right";
    // With no device and nothing in flight, the icon is the same as the recovering one.
    return "wifi.exclamationmark";
}

PairingTone statusColor(const CaptureStatus& s) {
    if (s.receivedTake) return PairingTone::green;
    // A reconnection message turns the colour orange even though the icon does not check it.
    if (s.importErrorMessage || s.isConnectionRecovering || s.reconnectionMessage) return PairingTone::orange;
    return PairingTone::accent;
}

std::string statusTitle(const CaptureStatus& s) {
    if (s.receivedTake) {
        const std::string& name = s.receivedTake->takeName;
        // A take sent again is not a new take.
        const std::string title =
            s.receivedTake->alreadyInProject ? "Take already in this project" : "Take received by Zavazu";
        // An empty take name leaves the title as is; otherwise the name follows a middle dot.
        return name.empty() ? title : title + " \u00B7 " + name;
    }
    if (s.importErrorMessage) return "Take reached Zavazu but needs attention";
    if (s.isConnectionRecovering) return "Zavazu connection recovering\u2026";
    if (s.isImportingTake) return "Adding take to the project\u2026";
    if (s.reconnectionMessage) return "Zavazu connection ended";
    if (s.transferProgress) {
        if (isVerifying(*s.transferProgress)) return "Verifying take in Zavazu\u2026";
        return "Sending take to Zavazu \u00B7 " +
               decimal(PhonePairingPresentation::percentage(s.transferProgress->fractionCompleted())) + "%";
    }
    if (s.hasConnectedDevice) return "iPhone connected";
    // The same title as a reconnection message: with no device and nothing else pending, the
    // connection reads as ended.
    return "Zavazu connection ended";
}

std::string statusDetail(const CaptureStatus& s) {
    if (s.receivedTake) return s.receivedTake->timingTitle;
    if (s.importErrorMessage) return *s.importErrorMessage;
    if (s.isConnectionRecovering)
        return "Transfer paused safely while local Wi\u2011Fi recovers. The saved take remains on the iPhone.";
    if (s.reconnectionMessage) return *s.reconnectionMessage;
    if (s.isImportingTake) return "Zavazu is validating the saved package and adding it to the stack.";
    if (s.transferProgress) {
        const auto& progress = *s.transferProgress;
        if (isVerifying(progress)) return "The file transfer is complete; Zavazu is validating and adding the take.";
        // Unlike transferDetailParts, this leaves out the retry count and builds a single string
        // joined by middle dots.
        std::string detail = speedText(progress.throughputBytesPerSecond);
        if (const auto remaining = progress.estimatedSecondsRemaining())
            detail += " \u00B7 " + PhonePairingPresentation::etaText(*remaining);
        if (progress.resumedBytes != 0) detail += " \u00B7 resumed " + text::formatByteCount(progress.resumedBytes);
        return detail;
    }
    if (s.hasConnectedDevice) return "You can hide the pairing window; the connection and any transfer remain active.";
    return "Scan the fresh one-time code on the iPhone to resume the saved take.";
}

bool showsProgressBar(const CaptureStatus& s) {
    // A take that could not be received shows no progress: a full bar beside the failure
    // would read as a take that came in.
    return s.transferProgress && !s.isImportingTake && !s.receivedTake && !s.importErrorMessage;
}

// Matches the pairing sheet's speed text but with a lower-case fallback; statusDetail above calls
// this one through unqualified lookup in this namespace.
std::string speedText(double bytesPerSecond) { return rateText(bytesPerSecond, "measuring speed"); }

std::string accessibilityLabel(const CaptureStatus& s) {
    // Title and detail are joined with a full stop, so the spoken label follows the same
    // precedence as the visible texts.
    return "iPhone capture status: " + statusTitle(s) + ". " + statusDetail(s);
}

}  // namespace CaptureStatusPresentation

}  // namespace dz::presentation
