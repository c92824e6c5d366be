#pragma once
// The few desktop services the windows need, as small interfaces: the views give
// the real ones (D-Bus, the clipboard), tests give fakes. All are used on the loop thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dz::presentation {

// Keeps the machine and its display awake while a phone capture session may run.
class KeepAwake {
public:
    using Token = std::uint64_t;
    virtual ~KeepAwake() = default;
    // Starts keeping awake for `reason`; the token ends it. Never fails: a desktop that
    // cannot keep awake just does nothing.
    virtual Token begin(std::string_view reason) = 0;
    // Ends what begin() started; an unknown or ended token does nothing.
    virtual void end(Token token) = 0;
};

// The desktop's clipboard, plain text only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // The plain text on the clipboard; nothing when it holds none.
    virtual std::optional<std::string> plainText() const = 0;
    // Clears the clipboard and puts `text` on it; true when it holds the text afterwards.
    virtual bool replaceContents(const std::string& text) = 0;
};

// Shows a file selected in the desktop's file viewer; never opens it.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // Reports nothing when the viewer cannot show the file.
    virtual void reveal(const std::filesystem::path& file) = 0;
};

// Opens a link with the desktop's default handler: a mail draft for "mailto:", the web
// browser for a web page.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // Whether the link actually opened is not examined.
    virtual void open(const std::string& url) = 0;
};

}  // namespace dz::presentation
