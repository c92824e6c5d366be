// The desktop services against a private D-Bus daemon with stand-in screen saver and file
// manager services, and the clipboard of the offscreen application.

#include "Dozazediz/Views/DesktopServices.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

#include "fixtures/TemporaryFolder.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::views;

namespace {

// A bus of our own, so the tests neither need nor touch the desktop's session bus.
class PrivateBus {
public:
    // Each early return leaves address_ empty, which the tests take as the sign to skip.
    PrivateBus() {
        const QString program = "/usr/bin/dbus-daemon";
        if (!QFile::exists(program)) return;
        const fs::path config = folder_ / "bus.conf";
        QFile file(QString::fromStdString(config.string()));
        if (!file.open(QIODevice::WriteOnly)) return;
        // The daemon listens on a Unix socket inside the temporary folder and its default policy
        // lets any user own, send to and receive from any name.
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\"/>"
                       "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(QString::fromStdString(folder_.path().string()))
                       .toUtf8());
        file.close();
        // With --nofork the daemon stays this QProcess's child, so the destructor can kill it, and
        // --print-address=1 writes the bus address to standard output.
        daemon_.start(program, {"--nofork", "--print-address=1",
                                "--config-file=" + QString::fromStdString(config.string())});
        if (!daemon_.waitForStarted(10000)) return;
        // The daemon prints its address once it listens.
        if (!QTest::qWaitFor([&] { return daemon_.canReadLine(); }, 10000)) return;
        // trimmed drops the newline that ends the printed address.
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // Waits after the kill so the process has exited before the members are destroyed.
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    const QString& address() const { return address_; }

private:
    // Declared first, so it is destroyed last, after the daemon using its socket and config has
    // been stopped.
    dz::testing::TemporaryFolder folder_;
    QProcess daemon_;
    QString address_;
};

// A service object that records each call and answers it.
class StandInService final : public QDBusVirtualObject {
public:
    struct Call {
        QString member;
        QList<QVariant> arguments;
    };

    // The call is recorded before the reply goes out, so a test polling calls sees it no later
    // than its caller gets an answer; returning true marks the message as handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back({message.member(), message.arguments()});
        // Only Inhibit gets a value, the current cookie; every other member gets an empty reply.
        QDBusMessage reply = message.member() == "Inhibit" ? message.createReply(QVariant::fromValue(cookie))
                                                           : message.createReply();
        QDBusConnection(connection).send(reply);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::vector<Call> calls;
    // Tests may change this between calls, and each Inhibit reply carries whatever value it holds
    // then.
    quint32 cookie = 4242;
};

// Registers a stand-in under a well-known name on its own connection to the bus.
struct StandIn {
    StandIn(const QString& address, const QString& service, const QString& path)
        : connection(QDBusConnection::connectToBus(address, "stand-in-" + service)) {
        connection.registerVirtualObject(path, &object);
        // Only the name claim is checked; registered stays false if another connection already
        // owns the name.
        registered = connection.registerService(service);
    }
    // The destructor body unregisters the object before the members are destroyed, and the
    // disconnect drops the name, so later calls in a test find no owner.
    ~StandIn() {
        connection.unregisterObject("/", QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(connection.name());
    }
    QDBusConnection connection;
    StandInService object;
    bool registered = false;
};

const char* const kReason = "Keep the local Rivazezir ezariva session available";

}  // namespace

TEST(ScreenSaverKeepAwake, InhibitsWithTheReasonAndReleasesWithTheCookie) {
    PrivateBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon on this machine";
    StandIn screenSaver(bus.address(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
    ASSERT_TRUE(screenSaver.registered);
    auto& calls = screenSaver.object.calls;
    ScreenSaverKeepAwake keepAwake(bus.address());

    const auto first = keepAwake.begin(kReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 1; }, 10000));
    EXPECT_EQ(calls[0].member, "Inhibit");
    EXPECT_EQ(calls[0].arguments, (QList<QVariant>{"Dozazediz", kReason}));
    // The token counts as inhibiting only after the cookie reply has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keepAwake.isInhibiting(first); }, 10000));
    keepAwake.end(first);
    // end clears the state at once, before UnInhibit reaches the service.
    EXPECT_FALSE(keepAwake.isInhibiting(first));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, 10000));
    EXPECT_EQ(calls[1].member, "UnInhibit");
    EXPECT_EQ(calls[1].arguments, QList<QVariant>{QVariant::fromValue(quint32(4242))});

    // Ended before the cookie came back: released as soon as it does.
    screenSaver.object.cookie = 7;
    const auto second = keepAwake.begin(kReason);
    keepAwake.end(second);
    // Calls 2 and 3 are the Inhibit of the second token and the UnInhibit sent once cookie 7 came
    // back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 4; }, 10000));
    EXPECT_EQ(calls[3].member, "UnInhibit");
    EXPECT_EQ(calls[3].arguments, QList<QVariant>{QVariant::fromValue(quint32(7))});
    EXPECT_FALSE(keepAwake.isInhibiting(second));
    keepAwake.end(second);  // a second end does nothing
    keepAwake.end(999);
    const auto third = keepAwake.begin(kReason);  // a later call arrives after anything sent before it
    // Because calls on one connection arrive in order, a fifth call that is Inhibit shows the
    // repeated end and end(999) sent nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 5; }, 10000));
    EXPECT_EQ(calls[4].member, "Inhibit");
    EXPECT_TRUE(QTest::qWaitFor([&] { return keepAwake.isInhibiting(third); }, 10000));
}

TEST(ScreenSaverKeepAwake, WithoutABusNothingHappens) {
    // No daemon exists at this path, so begin and end must return without a bus.
    ScreenSaverKeepAwake keepAwake("unix:path=/nonexistent/dozazediz-bus");
    const auto token = keepAwake.begin(kReason);
    keepAwake.end(token);
    keepAwake.end(token);
}

TEST(FileManagerRevealer, AsksTheFileManagerToShowTheFileAndFallsBackToItsFolder) {
    PrivateBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon on this machine";
    std::vector<fs::path> opened;
    const auto openFolder = [&](const fs::path& folder) { opened.push_back(folder); };
    // The space in the path checks that the URI is percent-encoded.
    const fs::path file = "/tmp/Dozazediz Projects/Diagnostics/ABC-import.json";
    {
        StandIn fileManager(bus.address(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1");
        ASSERT_TRUE(fileManager.registered);
        FileManagerRevealer revealer(bus.address(), openFolder);
        revealer.reveal(file);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fileManager.object.calls.size() == 1; }, 10000));
        EXPECT_EQ(fileManager.object.calls[0].member, "ShowItems");
        // ShowItems gets a one-element list of file URIs and an empty startup id.
        EXPECT_EQ(fileManager.object.calls[0].arguments,
                  (QList<QVariant>{QStringList{"file:///tmp/Dozazediz%20Projects/Diagnostics/ABC-import.json"},
                                   QString()}));
        // The answer comes before that of a later call: still no folder opened by then.
        revealer.reveal(file);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fileManager.object.calls.size() == 2; }, 10000));
        // A file manager that answers means no fallback folder is opened.
        EXPECT_TRUE(opened.empty());
    }
    FileManagerRevealer withoutFileManager(bus.address(), openFolder);
    withoutFileManager.reveal(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
    EXPECT_EQ(opened, std::vector<fs::path>{"/tmp/Dozazediz Projects/Diagnostics"});

    FileManagerRevealer withoutBus("unix:path=/nonexistent/dozazediz-bus", openFolder);
    withoutBus.reveal(file);
    // Checked without waiting, so without a bus the fallback runs within reveal itself, giving the
    // second entry.
    EXPECT_EQ(opened.size(), 2u);
}

TEST(ClipboardPasteboard, ReplacesAndReadsPlainText) {
    ClipboardPasteboard pasteboard;
    // The second replacement must overwrite the first, not append to it.
    ASSERT_TRUE(pasteboard.replaceContents("dozazediz://pair/abc"));
    EXPECT_EQ(pasteboard.plainText(), "dozazediz://pair/abc");
    ASSERT_TRUE(pasteboard.replaceContents("notes"));
    EXPECT_EQ(pasteboard.plainText(), "notes");
}
