/*
 * Builds the menu commands' titles and shortcuts, the two mail drafts' `mailto:` URLs and the
 * maker's page records. Each table is a function-local static returned by reference, built on the
 * first call and kept for the rest of the program. `item()` indexes `all()` by the enum's value,
 * so the array must list the commands in `AppCommand` declaration order. `mailtoURL`
 * percent-encodes the subject and body but appends the address unchanged.
 */
#include "Dozazediz/Presentation/AppCommandPresentation.h"

#include <cstdint>

namespace dz::presentation {

namespace AppCommandPresentation {

const std::array<AppCommandItemPresentation, 6>& all() {
    // The entries are in `AppCommand` order: openProject at index 0 through stop at index 5.
    // Play/Pause has an empty key, so its `keyEquivalent()` is a space. Adding a command means
    // adding it to the enum, this list and both array sizes of 6.
    static const std::array<AppCommandItemPresentation, 6> items = {{
        {AppCommand::openProject, "Open Project...", {"o", {.command = true}, "Command-O"}},
        {AppCommand::saveProject, "Save Project", {"s", {.command = true}, "Command-S"}},
        {AppCommand::saveProjectAs, "Save Project As...", {"s", {.command = true, .shift = true}, "Shift-Command-S"}},
        {AppCommand::exportVerticalVideo, "Export Vertical Video...",
         {"e", {.command = true, .shift = true}, "Shift-Command-E"}},
        {AppCommand::playPause, "Play/Pause", {"", {}, "Space"}},
        {AppCommand::stop, "Stop", {".", {}, "."}},
    }};
    return items;
}

// Looks up by position: `AppCommand::stop` casts to 5, the last entry. This only holds while the
// array order matches the enum.
const AppCommandItemPresentation& item(AppCommand command) { return all()[static_cast<std::size_t>(command)]; }

}  // namespace AppCommandPresentation

std::string percentEncodeQueryValue(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The input length is only a lower bound, because each encoded byte takes three characters
    // instead of one.
    out.reserve(text.size());
    for (const char c : text) {
        // The byte is read as unsigned, so UTF-8 bytes of 0x80 and above compare and shift as 128
        // to 255 rather than as negative values.
        const auto byte = static_cast<std::uint8_t>(c);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        // Query delimiters that carry no meaning inside a value of a mail URL.
        const bool literal = std::string_view("!$'()*,;:@/?").find(c) != std::string_view::npos;
        if (unreserved || literal) {
            out += c;
        } else {
            out += '%';
            // High nibble, then low nibble. For example, a space (0x20) becomes "%20", and "é"
            // (UTF-8 bytes 0xC3 0xA9) becomes "%C3%A9".
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::string mailtoURL(std::string_view address, std::string_view subject, std::string_view body) {
    // Only the subject and body are encoded. An "&" in the subject becomes %26, so it cannot start
    // a new query field.
    return "mailto:" + std::string(address) + "?subject=" + percentEncodeQueryValue(subject) +
           "&body=" + percentEncodeQueryValue(body);
}

namespace FeedbackRequestPresentation {

std::string mailtoURL() { return presentation::mailtoURL(LaunchOfferPresentation::feedbackMailAddress, subject, body); }

}  // namespace FeedbackRequestPresentation

namespace ExportReportPresentation {

const std::string& body() {
    // The questions and the closing sentences are joined once, on the first call.
    static const std::string text =
        std::string("What did you export? (solo cover, duet, choir/class, worship/team, other)\n\n"
                    "How many takes did you import?\n\n"
                    "Did you open the demo project first? (yes/no)\n\n"
                    "Where did you come from? (Product Hunt, Reddit, forum, YouTube, TikTok, Instagram, "
                    "teacher/choir outreach, direct)\n\n"
                    "Did the export work? (yes/no; what failed?)\n\n"
                    "Did you post it or plan to post it? (TikTok, Reels, Shorts, other)\n\n"
                    "What should change before you would recommend Dozazediz or buy more seats?\n\n"
                    "Can I follow up, or may I quote a comment you approve for public use?\n\n") +
        "No media or telemetry is sent automatically." +
        " Do not attach source videos unless you explicitly want to share them.";
    return text;
}

std::string mailtoURL() { return presentation::mailtoURL(LaunchOfferPresentation::feedbackMailAddress, subject, body()); }

}  // namespace ExportReportPresentation

namespace LaunchOfferPresentation {

// The `string_view` fields point at string literals, which last for the whole program, so the
// returned page never dangles.
const MakerPage& offer1() {
    static const MakerPage page{"https://dozazediz.example/checkout/solo", "Solo license ($19)", "person",
                                "Opening the Solo license checkout: one seat for your own performance videos."};
    return page;
}

const MakerPage& offer2() {
    static const MakerPage page{"https://dozazediz.example/checkout/ensemble", "Ensemble license ($49)", "person.2",
                                "Opening the Ensemble license checkout: seats for a duet, band or small group."};
    return page;
}

const MakerPage& offer3() {
    static const MakerPage page{"https://dozazediz.example/checkout/choir", "Choir and class license ($99)",
                                "person.3",
                                "Opening the Choir and class license checkout: seats for a teacher and singers."};
    return page;
}

const MakerPage& programPage() {
    static const MakerPage page{"https://dozazediz.example/early-users", "Early user programme", "star",
                                "Opening the early user programme: free updates for people who send feedback."};
    return page;
}

const MakerPage& purchaseHelp() {
    static const MakerPage page{
        "https://dozazediz.example/help/after-purchase", "Help after purchase", "questionmark.circle",
        "Opening the after-purchase help page: delivery, installing, exporting, support and refunds."};
    return page;
}

}  // namespace LaunchOfferPresentation

}  // namespace dz::presentation
