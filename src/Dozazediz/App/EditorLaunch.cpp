/*
 * Decides whether a process runs a command-line request or the editor, and runs the editor. It
 * takes the instance lock; when another editor holds it, it sends this process's videos to that
 * editor through the socket and returns 0. With the lock, it installs a message handler around the
 * construction of the QApplication, so that a missing display ends with a note and status 1. It
 * then builds the services, the shell and the window and runs Qt's loop. The services and the
 * shell live in an inner scope, so they are destroyed before the application object.
 */
#include "Dozazediz/App/EditorLaunch.h"

#include <QApplication>
#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Dozazediz/App/CommandLine.h"
#include "Dozazediz/App/EditorServices.h"
#include "Dozazediz/App/InstanceHandOver.h"
#include "Dozazediz/App/InstanceLock.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Platform/Files/ApplicationFolders.h"

namespace dz::app {

namespace fs = std::filesystem;

namespace {

// Qt ends the process with a fatal message when no display can be reached while the
// application object connects to it. Say what to do instead, and end with a status
// rather than the abort that would follow.
std::atomic<bool> connectingToDisplay{false};
// The handler that was installed before launchMessageHandler; every message except the display
// failure is passed on to it.
QtMessageHandler qtDefaultHandler = nullptr;

void launchMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Only a fatal message during the QApplication constructor counts as failing to reach the
    // display; any other fatal message goes to the previous handler.
    if (type == QtFatalMsg && connectingToDisplay.load()) {
        std::fprintf(stderr, "%s\n%s", kNeedsDisplay, commandLineUsage());
        std::fflush(stderr);
        // _Exit skips atexit handlers and static destructors, so nothing runs after the note and
        // the status is 1 instead of an abort.
        std::_Exit(1);
    }
    if (qtDefaultHandler) qtDefaultHandler(type, context, message);
}

// Qt keeps pointers to the arguments for the life of the application object.
struct ArgumentVector {
    // The arguments are copied, so the char pointers given to Qt stay valid for this object's
    // life. With no arguments a program name is supplied so that the count is at least 1, and the
    // pointer list ends with a null, as argv does.
    explicit ArgumentVector(const std::vector<std::string>& arguments) : strings(arguments) {
        if (strings.empty()) strings.emplace_back("dozazediz");
        for (auto& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
        count = static_cast<int>(strings.size());
    }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    int count = 0;
};

// Runs when another editor holds the lock. A QCoreApplication, which needs no display, exists
// while the socket is used. The result is 0 whether or not the running editor answered, and
// nothing is sent when the application folder cannot be found.
int handOver(const std::vector<std::string>& arguments, const LaunchPlan& plan) {
    ArgumentVector argv(arguments);
    QCoreApplication application(argv.count, argv.pointers.data());
    fs::path socket;
    try {
        socket = files::applicationSupportDirectory() / kInstanceSocketFileName;
    } catch (const std::exception&) {
        return 0;
    }
    if (!handOverToRunningEditor(socket, plan.videos)) {
        std::fprintf(stderr, "Dozazediz is already open, but it did not answer.\n");
    }
    return 0;
}

}  // namespace

int runEditor(const std::vector<std::string>& arguments, const LaunchPlan& plan, const EditorShell::RootView& rootView) {
    std::string whyNot;
    // No lock with an empty whyNot means another editor holds it, so the videos are handed over.
    // No lock with a reason means the lock could not be tried, and the process ends with status 1.
    std::optional<DozazedizInstanceLock> lock = DozazedizInstanceLock::acquire(std::nullopt, &whyNot);
    if (!lock) {
        if (!whyNot.empty()) {
            std::fprintf(stderr, "%s\n", whyNot.c_str());
            return 1;
        }
        return handOver(arguments, plan);
    }

    ArgumentVector argv(arguments);
    // Installed before the QApplication is constructed, and connectingToDisplay is set for exactly
    // that constructor call, so only a fatal error raised while connecting to the display reaches
    // the display branch.
    qtDefaultHandler = qInstallMessageHandler(launchMessageHandler);
    connectingToDisplay = true;
    QApplication application(argv.count, argv.pointers.data());
    connectingToDisplay = false;
    QApplication::setApplicationName("Dozazediz");
    // Closing the window does not stop Qt by itself; the shell's ended signal exits the loop once
    // the content agrees to end.
    QApplication::setQuitOnLastWindowClosed(false);
    views::applyEditorAppearance(application);

    int status = 0;
    {
        // The services are declared before the shell, so the shell is destroyed first, and both
        // are gone before the QApplication is destroyed at the end of the function.
        EditorServices services;
        EditorShell shell(services.store(), rootView);
        std::string noHandOver;
        // The socket sits beside the lock file. Failing to listen only loses hand-overs, so the
        // editor still runs.
        if (!shell.listenForHandOver(lock->path().parent_path() / kInstanceSocketFileName, &noHandOver)) {
            std::fprintf(stderr, "Other editors cannot hand videos to this one: %s\n", noHandOver.c_str());
        }
        QObject::connect(&shell, &EditorShell::ended, &application, [] { QCoreApplication::exit(0); });
        shell.finishLaunching(plan.videos);
        // The panels get the window as their parent only after finishLaunching has created it.
        services.panels().setParentWindow(shell.window());
        status = QApplication::exec();
    }
    return status;
}

// Each request is parsed on the raw arguments before any Qt object exists, export first; arguments
// that neither parser accepts open the editor.
int runApplication(const std::vector<std::string>& arguments, const EditorShell::RootView& rootView) {
    if (const auto request = CommandLineExportRequest::parse(arguments)) return runCommandLineExport(*request);
    if (const auto request = CommandLineDemoMediaRequest::parse(arguments)) return runCommandLineDemoMedia(*request);
    return runEditor(arguments, planLaunch(arguments, currentWorkingDirectory()), rootView);
}

}  // namespace dz::app
