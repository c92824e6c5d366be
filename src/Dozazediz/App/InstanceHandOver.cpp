/*
 * Carries file paths from a second editor to the running one over a local socket. The sender ends
 * each path with a NUL, retries connecting for a limited time, writes everything and disconnects.
 * The server collects each connection's bytes until the peer disconnects, then emits handedOver
 * with the decoded paths. A message that grows past kMaximumMessage aborts its connection and is
 * never emitted.
 */
#include "Dozazediz/App/InstanceHandOver.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include <memory>

namespace dz::app {

namespace {

// A hand-over names at most eight videos; anything far beyond is not one of ours.
constexpr qint64 kMaximumMessage = 1 << 20;

}  // namespace

// Splits on NUL bytes, skipping empty pieces and dropping the text after the last NUL; for example
// "a\0\0b\0c" gives {"a", "b"}.
std::vector<std::string> decodeHandOver(const std::string& message) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    for (std::size_t end = message.find('\0'); end != std::string::npos; end = message.find('\0', start)) {
        if (end > start) paths.push_back(message.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

InstanceHandOverServer::InstanceHandOverServer(QObject* parent) : QObject(parent) {
    // UserAccessOption lets only the same user connect.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceHandOverServer::accept);
}

bool InstanceHandOverServer::listen(const std::filesystem::path& socketPath, std::string* whyNot) {
    const QString name = QString::fromStdString(socketPath.string());
    // We hold the instance lock, so a socket already there belongs to an editor that
    // ended without removing it.
    QLocalServer::removeServer(name);
    // When listening fails the server stays idle, and the reason is passed back so the caller can
    // run without it.
    if (server_.listen(name)) return true;
    if (whyNot) *whyNot = server_.errorString().toStdString();
    return false;
}

void InstanceHandOverServer::accept() {
    // Takes every pending connection in one go, since a single newConnection may stand for
    // several.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        struct Message {
            std::string bytes;
            bool refused = false;
        };
        // The buffer is shared by the read and disconnect handlers and lives as long as either of
        // them holds it.
        auto message = std::make_shared<Message>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, message] {
            const QByteArray bytes = socket->readAll();
            // The size is checked before appending, so the buffer never exceeds kMaximumMessage.
            // Once refused, the disconnect after the abort emits nothing.
            if (static_cast<qint64>(message->bytes.size()) + bytes.size() > kMaximumMessage) {
                message->refused = true;
                socket->abort();
                return;
            }
            message->bytes.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        });
        // The context is this server, so the handler is dropped if the server is destroyed first.
        // The socket is deleted later from the event loop, not inside its own signal.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, message] {
            socket->deleteLater();
            if (!message->refused) emit handedOver(decodeHandOver(message->bytes));
        });
        // An error that leaves the socket unconnected schedules its deletion.
        connect(socket, &QLocalSocket::errorOccurred, socket, [socket](QLocalSocket::LocalSocketError) {
            if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
        });
    }
}

// Each path is written as its bytes followed by a NUL, so an empty list sends an empty message
// that only asks for the window.
bool handOverToRunningEditor(const std::filesystem::path& socketPath, const std::vector<std::filesystem::path>& paths,
                             std::chrono::milliseconds patience) {
    QByteArray message;
    for (const auto& path : paths) {
        message.append(path.string().c_str(), static_cast<qsizetype>(path.string().size()));
        message.append('\0');
    }
    QElapsedTimer elapsed;
    elapsed.start();
    QLocalSocket socket;
    // Each attempt waits up to 100 ms, then pauses 50 ms. With the default patience of 2 s, it
    // gives up after the first failed attempt that ends with at least 2000 ms elapsed.
    while (true) {
        socket.connectToServer(QString::fromStdString(socketPath.string()));
        if (socket.waitForConnected(100)) break;
        socket.abort();
        if (elapsed.elapsed() >= patience.count()) return false;
        QThread::msleep(50);  // the running editor may still be starting to listen
    }
    qint64 written = 0;
    // Writes until all the bytes are out. A negative write, or bytes still pending after a 2 s
    // wait, counts as not delivered.
    while (written < message.size()) {
        const qint64 n = socket.write(message.constData() + written, message.size() - written);
        if (n < 0) return false;
        written += n;
        if (!socket.waitForBytesWritten(2000) && socket.bytesToWrite() > 0) return false;
    }
    // The disconnect is what makes the server emit the message, so it is made, and waited for up
    // to 2 s, before returning true.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
    return true;
}

}  // namespace dz::app
