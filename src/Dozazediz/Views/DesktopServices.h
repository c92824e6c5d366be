#pragma once
// The desktop services of the pairing window on a Linux desktop: keeping the session awake
// and showing a file in the file manager over D-Bus (the freedesktop.org interfaces), and
// the clipboard through Qt. All live on the GUI thread. Without a session bus, or without a
// service that answers, they do nothing and report nothing.

#include <QString>

#include <functional>
#include <memory>

#include "Dozazediz/Presentation/DesktopIntegration.h"

namespace dz::views {

// org.freedesktop.ScreenSaver: Inhibit with the application's name and the reason, and
// UnInhibit with the cookie it answered. The calls do not block: a token ended before its
// cookie arrives is released as soon as the cookie does.
class ScreenSaverKeepAwake final : public presentation::KeepAwake {
public:
    // `busAddress` empty: the session bus.
    explicit ScreenSaverKeepAwake(const QString& busAddress = {}, QString applicationName = "Dozazediz");
    ~ScreenSaverKeepAwake() override;

    Token begin(std::string_view reason) override;
    void end(Token token) override;
    // The screen saver answered for the token and it has not ended.
    bool isInhibiting(Token token) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// org.freedesktop.FileManager1 ShowItems with the file's URI; when the bus or the file
// manager does not answer, the file's folder is opened instead. The file itself is never
// opened.
class FileManagerRevealer final : public presentation::FileRevealer {
public:
    using OpenFolder = std::function<void(const std::filesystem::path& folder)>;

    // `busAddress` empty: the session bus. `openFolder` empty: the desktop's default
    // handler for the folder's URL.
    explicit FileManagerRevealer(const QString& busAddress = {}, OpenFolder openFolder = {});
    ~FileManagerRevealer() override;

    void reveal(const std::filesystem::path& file) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Links through QDesktopServices: the mail program for "mailto:", the browser for web pages.
// The link is handed over with its percent-escapes as written.
class DesktopLinkOpener final : public presentation::LinkOpener {
public:
    void open(const std::string& url) override;
};

// The application's clipboard as plain text.
class ClipboardPasteboard final : public presentation::Pasteboard {
public:
    std::optional<std::string> plainText() const override;
    bool replaceContents(const std::string& text) override;
};

}  // namespace dz::views
