/*
 * Checks how the app presents its commands and mail drafts: the six menu commands with their
 * titles and shortcuts, the mailto URLs for feedback and export reports, the percent encoder for
 * query values, and the launch-offer web pages. A local decoder splits a mailto URL back into its
 * query items. Each draft can then be compared, item by item, with the subject and body it was
 * built from.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Dozazediz/Presentation/AppCommandPresentation.h"

namespace dz::presentation {
namespace {

// The query items of a mail URL, decoded, in order.
std::vector<std::pair<std::string, std::string>> queryItems(const std::string& url) {
    std::vector<std::pair<std::string, std::string>> items;
    const auto question = url.find('?');
    if (question == std::string::npos) return items;
    // Only %XX escapes are turned back into bytes, and a '+' stays a plus, so a draft that encoded
    // spaces as '+' would not decode back to its text here. A '%' without two characters after it
    // is kept as it is.
    const auto decode = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    // Everything after the first '?' is split on '&', and each item is split on its first '='. A
    // URL with no '?' gives an empty list.
    std::string_view rest = std::string_view(url).substr(question + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        const auto eq = item.find('=');
        items.emplace_back(decode(item.substr(0, eq)), decode(item.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

TEST(AppCommandPresentation, TheCommandTable) {
    // all() lists the six commands in menu order. item() must return a reference into that same
    // list, which the address comparison below checks.
    const auto& all = AppCommandPresentation::all();
    ASSERT_EQ(all.size(), 6u);
    const struct {
        AppCommand command;
        const char* title;
        char key;
        AppCommandModifiers modifiers;
        const char* label;
    } table[] = {
        {AppCommand::openProject, "Open Project...", 'o', {.command = true}, "Command-O"},
        {AppCommand::saveProject, "Save Project", 's', {.command = true}, "Command-S"},
        {AppCommand::saveProjectAs, "Save Project As...", 's', {.command = true, .shift = true}, "Shift-Command-S"},
        {AppCommand::exportVerticalVideo, "Export Vertical Video...", 'e', {.command = true, .shift = true},
         "Shift-Command-E"},
        {AppCommand::playPause, "Play/Pause", ' ', {}, "Space"},
        {AppCommand::stop, "Stop", '.', {}, "."},
    };
    // The rows are walked by index so that table[i] lines up with all()[i], which makes the order
    // of the table part of what is tested.
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& item = AppCommandPresentation::item(table[i].command);
        EXPECT_EQ(&item, &all[i]);
        EXPECT_EQ(item.title, table[i].title);
        EXPECT_EQ(item.shortcut.keyEquivalent(), table[i].key) << item.title;
        EXPECT_EQ(item.shortcut.modifiers, table[i].modifiers) << item.title;
        EXPECT_EQ(item.shortcut.label, table[i].label);
    }
    // Play/Pause stores no key text, yet its key equivalent is a space, so keyEquivalent()
    // supplies the space itself.
    EXPECT_TRUE(AppCommandPresentation::item(AppCommand::playPause).shortcut.key.empty());
}

TEST(AppCommandPresentation, MailDraftsCarrySubjectThenBody) {
    const struct {
        std::string url;
        std::string subject;
        std::string body;
    } drafts[] = {
        {FeedbackRequestPresentation::mailtoURL(), "Dozazediz feedback", std::string(FeedbackRequestPresentation::body)},
        {ExportReportPresentation::mailtoURL(), "Dozazediz export report", ExportReportPresentation::body()},
    };
    // Each draft must start with the feedback address followed by '?'. It must decode to exactly
    // two items, subject and then body, and it must hold no raw space or newline, either of which
    // would break the URL.
    for (const auto& d : drafts) {
        EXPECT_EQ(d.url.rfind("mailto:" + std::string(LaunchOfferPresentation::feedbackMailAddress) + "?", 0), 0u);
        const auto items = queryItems(d.url);
        ASSERT_EQ(items.size(), 2u) << d.url;
        EXPECT_EQ(items[0], (std::pair<std::string, std::string>{"subject", d.subject}));
        EXPECT_EQ(items[1], (std::pair<std::string, std::string>{"body", d.body}));
        EXPECT_EQ(d.url.find(' '), std::string::npos);
        EXPECT_EQ(d.url.find('\n'), std::string::npos);
    }
    // Spaces are written as %20, not '+', and the subject item comes before the body item.
    EXPECT_NE(ExportReportPresentation::mailtoURL().find("subject=Dozazediz%20export%20report&body=What%20did"),
              std::string::npos);
    const std::string& body = ExportReportPresentation::body();
    EXPECT_TRUE(body.starts_with("What did you export? (solo cover, duet, choir/class, worship/team, other)\n\n"));
    EXPECT_TRUE(body.ends_with("public use?\n\nNo media or telemetry is sent automatically. Do not attach source "
                               "videos unless you explicitly want to share them."));
}

TEST(AppCommandPresentation, QueryValuesNeverEndEarly) {
    // Space, newline and the characters that end or split a query value (& = + # %) are escaped,
    // while ( / ; ? ) stay literal. Non-ASCII text is escaped byte by byte in UTF-8, so é becomes
    // %C3%A9.
    EXPECT_EQ(percentEncodeQueryValue("a b\nc"), "a%20b%0Ac");
    EXPECT_EQ(percentEncodeQueryValue("x&y=z+w#v%"), "x%26y%3Dz%2Bw%23v%25");
    EXPECT_EQ(percentEncodeQueryValue("(yes/no; what?)"), "(yes/no;%20what?)");
    EXPECT_EQ(percentEncodeQueryValue("caf\u00E9"), "caf%C3%A9");
    // A round trip through mailtoURL: values that hold &, = and % come back whole, so no value
    // ends early.
    const auto items = queryItems(mailtoURL("a@b.example", "1 & 2 = 3", "50% + more #1"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].second, "1 & 2 = 3");
    EXPECT_EQ(items[1].second, "50% + more #1");
}

TEST(LaunchOfferPresentation, FiveWebPagesEachWithItsEntry) {
    const MakerPage* pages[] = {&LaunchOfferPresentation::offer1(), &LaunchOfferPresentation::offer2(),
                                &LaunchOfferPresentation::offer3(), &LaunchOfferPresentation::programPage(),
                                &LaunchOfferPresentation::purchaseHelp()};
    for (const auto* page : pages) {
        // Every page, the purchase help page included, must be an https link with a title and a
        // status line.
        EXPECT_TRUE(page->url.starts_with("https://")) << page->url;
        EXPECT_FALSE(page->title.empty());
        EXPECT_FALSE(page->statusLine.empty());
    }
    // The second checkout URL is the same string as the link of the second offer page.
    EXPECT_EQ(LaunchOfferPresentation::offerCheckoutURL2(), LaunchOfferPresentation::offer2().url);
}

}  // namespace
}  // namespace dz::presentation
