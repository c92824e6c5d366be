/*
 * Offers the editor's desktop services: holding off the screen saver, showing a file in the file
 * manager, opening links and reading or writing clipboard text. The screen saver and file manager
 * services each keep a shared State holding a BusConnection. Their calls go out through callAsync,
 * and each reply reaches the State only through a weak pointer, so a reply that arrives after its
 * service is destroyed is ignored. Without a connected bus, keep-awake hands out tokens that
 * inhibit nothing and the revealer opens the folder instead.
 */
#include "Dozazediz/Views/DesktopServices.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace dz::views {

namespace {

// The session bus, or a private connection to the bus at `address` (closed again by
// BusConnection's destructor), and the calls in flight on it.
struct BusConnection {
    // Each private connection gets its own name, e.g. "dozazediz-1" and then "dozazediz-2",
    // because Qt tells named connections apart by name. An empty address uses the shared session
    // bus and leaves the name empty.
    explicit BusConnection(const QString& address)
        : name(address.isEmpty() ? QString() : QStringLiteral("dozazediz-%1").arg(++counter)),
          bus(address.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection::connectToBus(address, name)) {}
    ~BusConnection() {
        // A call still waiting is given up: no answer reaches its owner any more, and a
        // bus closed with calls in flight never answers them.
        inFlight.reset();
        // Only a private connection is closed; the session bus is shared and stays open.
        if (!name.isEmpty()) QDBusConnection::disconnectFromBus(name);
    }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // Shared by every BusConnection; being atomic, connections made on different threads still get
    // distinct numbers.
    static inline std::atomic<int> counter{0};
    QString name;
    QDBusConnection bus;
    // Parent of the watchers of the calls not answered yet.
    std::unique_ptr<QObject> inFlight = std::make_unique<QObject>();
};

// Calls a method without waiting; `onReply` runs on this thread when the answer (or the
// error) comes, unless the connection has gone by then.
void callAsync(BusConnection& connection, const QDBusMessage& message,
               std::function<void(const QDBusPendingCallWatcher&)> onReply) {
    // Parenting the watcher to inFlight means resetting inFlight deletes every unanswered watcher,
    // and its finished handler with it.
    auto* watcher = new QDBusPendingCallWatcher(connection.bus.asyncCall(message), connection.inFlight.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [onReply = std::move(onReply)](QDBusPendingCallWatcher* w) {
                         // Out of the connection's hands first: the reply may end the
                         // connection's owner, and with it the connection.
                         w->setParent(nullptr);
                         w->deleteLater();
                         // The watcher is still valid here because deleteLater only deletes it
                         // once control returns to the event loop.
                         if (onReply) onReply(*w);
                     });
}

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

}  // namespace

// ---- keep awake ------------------------------------------------------------------------

struct ScreenSaverKeepAwake::State {
    explicit State(const QString& address) : connection(address) {}
    BusConnection connection;
    QString applicationName;
    // Tokens start at 1 and only go up, so a token is never handed out twice.
    Token next = 1;
    std::map<Token, std::optional<quint32>> cookies;  // none yet: Inhibit not answered
    std::set<Token> endedEarly;                        // ended before the cookie came

    void unInhibit(quint32 cookie) {
        auto message =
            QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "UnInhibit");
        message << cookie;
        callAsync(connection, message, {});
    }
};

ScreenSaverKeepAwake::ScreenSaverKeepAwake(const QString& busAddress, QString applicationName)
    : state_(std::make_shared<State>(busAddress)) {
    state_->applicationName = std::move(applicationName);
}

ScreenSaverKeepAwake::~ScreenSaverKeepAwake() = default;

presentation::KeepAwake::Token ScreenSaverKeepAwake::begin(std::string_view reason) {
    // Without a bus the token is never entered in cookies, so end ignores it and isInhibiting
    // reports false.
    const Token token = state_->next++;
    if (!state_->connection.bus.isConnected()) return token;
    auto message = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "Inhibit");
    message << state_->applicationName << QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size()));
    // An empty entry means Inhibit has been sent but not yet answered.
    state_->cookies[token] = std::nullopt;
    std::weak_ptr<State> weak = state_;
    callAsync(state_->connection, message, [weak, token](const QDBusPendingCallWatcher& watcher) {
        auto state = weak.lock();
        if (!state) return;
        const QDBusPendingReply<quint32> reply = watcher;
        // The early-end mark is erased before the error check, so a failed call leaves no record
        // behind.
        const bool endedEarly = state->endedEarly.erase(token) > 0;
        if (reply.isError()) {
            state->cookies.erase(token);
            return;
        }
        // The token ended while the call was out, and end already removed its entry, so the cookie
        // is released at once and never stored.
        if (endedEarly) {
            state->unInhibit(reply.value());
        } else {
            state->cookies[token] = reply.value();
        }
    });
    return token;
}

void ScreenSaverKeepAwake::end(Token token) {
    const auto it = state_->cookies.find(token);
    // Unknown tokens, tokens already ended and tokens handed out without a bus fall through here,
    // so calling end twice does nothing.
    if (it == state_->cookies.end()) return;
    if (it->second) {
        state_->unInhibit(*it->second);
    } else {
        state_->endedEarly.insert(token);
    }
    state_->cookies.erase(it);
}

// A token whose Inhibit is still unanswered counts as not inhibiting.
bool ScreenSaverKeepAwake::isInhibiting(Token token) const {
    const auto it = state_->cookies.find(token);
    return it != state_->cookies.end() && it->second.has_value();
}

// ---- reveal in the file manager ----------------------------------------------------------

struct FileManagerRevealer::State {
    explicit State(const QString& address) : connection(address) {}
    BusConnection connection;
    OpenFolder openFolder;
};

FileManagerRevealer::FileManagerRevealer(const QString& busAddress, OpenFolder openFolder)
    : state_(std::make_shared<State>(busAddress)) {
    // With no handler given, the folder is opened through QDesktopServices as a local file URL.
    state_->openFolder = openFolder ? std::move(openFolder) : [](const std::filesystem::path& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    };
}

FileManagerRevealer::~FileManagerRevealer() = default;

void FileManagerRevealer::reveal(const std::filesystem::path& file) {
    // The parent folder is the fallback, used both when there is no bus and when ShowItems answers
    // with an error.
    const std::filesystem::path folder = file.parent_path();
    if (!state_->connection.bus.isConnected()) {
        state_->openFolder(folder);
        return;
    }
    auto message =
        QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService, "ShowItems");
    // ShowItems takes a list of file URIs and a startup id, which is passed empty here.
    message << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded)}
            << QString();
    std::weak_ptr<State> weak = state_;
    callAsync(state_->connection, message, [weak, folder](const QDBusPendingCallWatcher& watcher) {
        auto state = weak.lock();
        // The folder opens only on an error, and only while the revealer still exists.
        if (state && watcher.isError()) state->openFolder(folder);
    });
}

// ---- clipboard ---------------------------------------------------------------------------

void DesktopLinkOpener::open(const std::string& url) {
    // The string is parsed as already encoded, in strict mode.
    QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode));
}

std::optional<std::string> ClipboardPasteboard::plainText() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // No clipboard data and non-text data both read as no text.
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

bool ClipboardPasteboard::replaceContents(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString value = QString::fromStdString(text);
    clipboard->clear();
    clipboard->setText(value);
    // The text is read back, so the result says whether the clipboard now holds exactly this text.
    return clipboard->text() == value;
}

}  // namespace dz::views
