/*
 * Builds the Project, Transport and Support menus on a menu bar and connects each entry's
 * triggered signal to a lambda. The lambda calls the project store, the editor end guard, the
 * clipboard or the link opener. Entries that name an AppCommand take their title and shortcut from
 * the presentation table, and the others take a literal title. The lambdas keep references to the
 * store, the services and the menu bar, so those must outlive the menus.
 */
#include "Dozazediz/App/ApplicationMenus.h"

#include <QKeySequence>
#include <QMenu>

#include "Dozazediz/Presentation/AppCommandPresentation.h"
#include "Dozazediz/Stores/TaskSlot.h"
#include "Dozazediz/Views/DesktopServices.h"
#include "Dozazediz/Views/MainWindowActions.h"

namespace dz::app {

namespace {

using presentation::AppCommand;

// The table's key equivalent as Qt writes it: Command is Ctrl, Option Alt, Control Meta.
QKeySequence keySequence(const presentation::AppCommandShortcutPresentation& shortcut) {
    // An empty key gives an empty sequence, which leaves the action with no shortcut.
    if (shortcut.key.empty()) return {};
    QString text;
    // Modifiers are written in a fixed order, Meta, Alt, Shift, Ctrl. For example, command with
    // shift and key "s" gives "Shift+Ctrl+S", which PortableText parses.
    if (shortcut.modifiers.control) text += "Meta+";
    if (shortcut.modifiers.option) text += "Alt+";
    if (shortcut.modifiers.shift) text += "Shift+";
    if (shortcut.modifiers.command) text += "Ctrl+";
    text += QString::fromStdString(shortcut.key).toUpper();
    return QKeySequence(text, QKeySequence::PortableText);
}

QAction* addCommand(QMenu& menu, AppCommand command, std::function<void()> action) {
    const auto& item = presentation::AppCommandPresentation::item(command);
    QAction* entry = menu.addAction(QString::fromStdString(item.title));
    // The Space key belongs to the window's own key handling, so Play/Pause has none here.
    if (command != AppCommand::playPause) entry->setShortcut(keySequence(item.shortcut));
    // With the menu as the context object, the connection is dropped when the menu is destroyed.
    QObject::connect(entry, &QAction::triggered, &menu, std::move(action));
    return entry;
}

// For entries outside the command table: the title is read as UTF-8 and no shortcut is set.
QAction* addItem(QMenu& menu, const char* title, std::function<void()> action) {
    QAction* entry = menu.addAction(QString::fromUtf8(title));
    QObject::connect(entry, &QAction::triggered, &menu, std::move(action));
    return entry;
}

}  // namespace

// Function-local statics are created on the first call, and every caller then shares the same
// clipboard and opener. The references in services stay valid for the rest of the process.
MenuServices& desktopMenuServices() {
    static views::ClipboardPasteboard clipboard;
    static views::DesktopLinkOpener links;
    static MenuServices services{clipboard, links};
    return services;
}

void buildApplicationMenus(QMenuBar& menuBar, stores::ProjectStore& store, MenuServices& services,
                           views::EditorEndGuard* guard) {
    using presentation::QuitQuestionPresentation::Ending;
    QMenu* project = menuBar.addMenu("Project");
    project->setObjectName("menu-project");
    // The guard pointer is copied into the lambda. With no guard, the store's panel opens without
    // a question.
    addCommand(*project, AppCommand::openProject, [&store, guard] {
        if (guard) {
            guard->replaceProject(Ending::openProject);
        } else {
            store.openProjectPanel();
        }
    });
    addItem(*project, "Open Demo Project", [&store, guard] {
        if (guard) {
            guard->replaceProject(Ending::openDemoProject);
        } else {
            stores::startDetachedTask(store.createDemoProject(std::nullopt));
        }
    });
    project->addSeparator();
    addCommand(*project, AppCommand::saveProject, [&store] { store.saveProject(); });
    addCommand(*project, AppCommand::saveProjectAs, [&store] { store.saveProjectPanel(); });
    project->addSeparator();
    addCommand(*project, AppCommand::exportVerticalVideo, [&store] { store.exportPanel(); });
    // Quitting is closing the editor's window: the same question about unsaved work, the
    // same end.
    project->addSeparator();
    // close() goes through the window's own close handling, so unsaved work is asked about as when
    // the window is closed directly.
    QAction* quit = addItem(*project, "Quit", [&menuBar] {
        if (QWidget* window = menuBar.window()) window->close();
    });
    // Quit is not in the command table, so its shortcut is set here.
    quit->setShortcut(QKeySequence("Ctrl+Q"));

    QMenu* transport = menuBar.addMenu("Transport");
    transport->setObjectName("menu-transport");
    addCommand(*transport, AppCommand::playPause, [&store] { store.toggleTransport(); });
    addCommand(*transport, AppCommand::stop, [&store] {
        // With no clips the player is not touched, and only the status line answers.
        if (store.project().clips().empty()) {
            store.setStatusMessage("Import videos before stopping playback.");
            return;
        }
        store.timelinePlayer().stop();
        store.setStatusMessage("Preview stopped.");
    });

    QMenu* support = menuBar.addMenu("Support");
    support->setObjectName("menu-support");
    // Later lambdas copy this lambda, and with it the references it holds. So store and services
    // must live as long as the Support menu.
    const auto copy = [&store, &services](const char* text, const char* status) {
        services.pasteboard.replaceContents(text);
        store.setStatusMessage(status);
    };
    addItem(*support, "Send Feedback...",
            [&services] { services.links.open(presentation::FeedbackRequestPresentation::mailtoURL()); });
    addItem(*support, "Copy First Export Checklist", [copy] {
        copy(kFirstExportChecklist, "First export checklist copied. Use it with the demo project or your own takes.");
    });
    addItem(*support, "Send Export Report...",
            [&services] { services.links.open(presentation::ExportReportPresentation::mailtoURL()); });
    addItem(*support, "Copy Post Caption", [copy] { copy(views::MainWindowActions::shareCaption, "Post caption copied."); });
    support->addSeparator();
    using namespace presentation::LaunchOfferPresentation;
    // The title is copied into a std::string to get a NUL-terminated c_str, which addItem turns
    // into a QString during the call. The lambda keeps the page pointer and reads statusLine and
    // url each time it runs.
    for (const presentation::MakerPage* page : {&offer1(), &offer2(), &offer3(), &programPage(), &purchaseHelp()}) {
        const std::string title(page->title);
        addItem(*support, title.c_str(), [&store, &services, page] {
            store.setStatusMessage(std::string(page->statusLine));
            services.links.open(std::string(page->url));
        });
    }
}

}  // namespace dz::app
