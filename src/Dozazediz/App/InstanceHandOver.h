#pragma once
// Linux's way to bring the running editor forward: the editor that holds the instance
// lock listens on a local socket beside it ("studio-instance.socket"); a second editor
// that cannot take the lock sends it the videos it was given and quits without a window.
// The running editor shows and raises its window and imports them as if opened through
// the desktop.
//
// The message is the absolute paths, each ended by a NUL byte; an empty message only
// asks for the window. The socket is the user's alone.

#include <QLocalServer>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace dz::app {

inline constexpr const char* kInstanceSocketFileName = "studio-instance.socket";

class InstanceHandOverServer final : public QObject {
    Q_OBJECT
public:
    explicit InstanceHandOverServer(QObject* parent = nullptr);

    // Listens at `socketPath`, removing a socket left by an editor that died first.
    // False (with the reason) when it cannot listen; the editor then runs without.
    bool listen(const std::filesystem::path& socketPath, std::string* whyNot = nullptr);

signals:
    // Another editor was started; `paths` are the files it was given (maybe none).
    void handedOver(const std::vector<std::string>& paths);

private:
    void accept();
    QLocalServer server_;
};

// Sends `paths` (absolute) to the editor listening at `socketPath`, trying to connect for
// up to `patience` while that editor may still be starting. True once delivered.
bool handOverToRunningEditor(const std::filesystem::path& socketPath, const std::vector<std::filesystem::path>& paths,
                             std::chrono::milliseconds patience = std::chrono::seconds(2));

// The paths of one message; the text after the last NUL, if any, is not a whole path.
std::vector<std::string> decodeHandOver(const std::string& message);

}  // namespace dz::app
