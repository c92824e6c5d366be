#pragma once
// The texts and addresses shared by the application's menus and the main window: the six
// keyboard commands with their titles and shortcuts, the feedback and export-report mail
// drafts, and the maker's web pages (three purchase offers, the early-user programme and
// the after-purchase help). The maker's addresses, page titles and status sentences are
// placeholders kept here and nowhere else.

#include <array>
#include <string>
#include <string_view>

namespace dz::presentation {

enum class AppCommand { openProject, saveProject, saveProjectAs, exportVerticalVideo, playPause, stop };

struct AppCommandModifiers {
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
    bool empty() const { return !command && !shift && !option && !control; }
    friend bool operator==(const AppCommandModifiers&, const AppCommandModifiers&) = default;
};

struct AppCommandShortcutPresentation {
    // The key of the key equivalent, one lower-case character; empty for a command without one.
    std::string key;
    AppCommandModifiers modifiers;
    std::string label;  // how the shortcut is written for people: "Shift-Command-S"

    // The key's character, or a space (the Space key) when there is no key.
    char keyEquivalent() const { return key.empty() ? ' ' : key.front(); }
    friend bool operator==(const AppCommandShortcutPresentation&, const AppCommandShortcutPresentation&) = default;
};

struct AppCommandItemPresentation {
    AppCommand command;
    std::string title;  // ends in three full stops where it opens a dialog, never an ellipsis
    AppCommandShortcutPresentation shortcut;
    friend bool operator==(const AppCommandItemPresentation&, const AppCommandItemPresentation&) = default;
};

namespace AppCommandPresentation {

const AppCommandItemPresentation& item(AppCommand command);
// All six, in menu order.
const std::array<AppCommandItemPresentation, 6>& all();

}  // namespace AppCommandPresentation

// "mailto:<address>?subject=...&body=...", names and values encoded as a URL query
// (RFC 3986): every byte other than the unreserved characters and the few query
// delimiters that mail programs read literally becomes %XX of its UTF-8 byte, so a space
// is %20, a line break %0A, and "&", "=", "+" and "#" never end a value early.
std::string mailtoURL(std::string_view address, std::string_view subject, std::string_view body);
// One query name or value in that encoding.
std::string percentEncodeQueryValue(std::string_view text);

namespace FeedbackRequestPresentation {

inline constexpr std::string_view subject = "Dozazediz feedback";
inline constexpr std::string_view body =
    "What were you trying to make?\n\nWhere did Dozazediz slow you down?\n\nWhat would make this worth paying "
    "for?\n\nCan I follow up?";
std::string mailtoURL();

}  // namespace FeedbackRequestPresentation

namespace ExportReportPresentation {

inline constexpr std::string_view subject = "Dozazediz export report";
const std::string& body();
std::string mailtoURL();

}  // namespace ExportReportPresentation

// One of the maker's web pages: its address, the title of the entry that opens it, its
// symbol, and the status line set just before it opens.
struct MakerPage {
    std::string_view url;
    std::string_view title;
    std::string_view systemImage;
    std::string_view statusLine;
};

namespace LaunchOfferPresentation {

// The address the two mail drafts go to.
inline constexpr std::string_view feedbackMailAddress = "feedback@dozazediz.example";

const MakerPage& offer1();
const MakerPage& offer2();
const MakerPage& offer3();
const MakerPage& programPage();
const MakerPage& purchaseHelp();

inline std::string_view offerCheckoutURL1() { return offer1().url; }
inline std::string_view offerCheckoutURL2() { return offer2().url; }
inline std::string_view offerCheckoutURL3() { return offer3().url; }
inline std::string_view programPageURL() { return programPage().url; }
inline std::string_view purchaseHelpURL() { return purchaseHelp().url; }

}  // namespace LaunchOfferPresentation

}  // namespace dz::presentation
