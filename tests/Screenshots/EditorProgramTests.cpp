// The real program on a real X server (Xvfb, started by xvfb-run with a 1600 x 1000
// screen): its one window, where it opens and what it shows at a named pixel, a second
// start handing its video over to the first without a window of its own, and Ctrl+Q and
// Ctrl+O (typed by xdotool) asking about unsaved work and work under way, or going on at
// once, and a question left unanswered while the work it names ends.
//
// Each step waits for what shows it happened: a window of a name, the keyboard's window,
// a file written or gone, a line the editor logs. The time given to each is only a guard
// against hanging, far above what a loaded machine of two cores needs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Dozazediz/Presentation/EditorTheme.h"
#include "Screenshots/ScreenText.h"
#include "fixtures/ColourClips.h"
#include "fixtures/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// How long a step of the user interface (a window, a question, a panel) may take.
constexpr int kPatience = 60000;
// How long an import or an export of the tests' takes may take.
constexpr int kLongWork = 240000;
// Started with this option and a path, the program writes the long take there and ends.
constexpr const char* kWriteLongTake = "--write-long-take";

bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QThread::msleep(50);
    }
    return true;
}

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The editor's top-level windows as the X server lists them: named `title` and of the
// program's window class (Qt's hidden helper windows carry the name but no class).
std::vector<WindowGeometry> windowsNamed(const QString& title) {
    QProcess tree;
    tree.start("xwininfo", {"-root", "-children"});
    tree.waitForFinished(5000);
    const QString listing = QString::fromUtf8(tree.readAllStandardOutput());
    const QRegularExpression line("\"" + QRegularExpression::escape(title) +
                                  "\": \\(\"[^\"]+\" \"[^\"]+\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)");
    std::vector<WindowGeometry> found;
    for (auto it = line.globalMatch(listing); it.hasNext();) {
        const auto match = it.next();
        found.push_back(WindowGeometry{match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
                                       match.captured(2).toInt()});
    }
    return found;
}

std::optional<WindowGeometry> windowGeometry(const QString& title) {
    const auto windows = windowsNamed(title);
    if (windows.empty()) return std::nullopt;
    return windows.front();
}

// The window that has the X server's keyboard, by its name and size.
QString focusedWindowName();
std::pair<int, int> focusedWindowSize();

// Waits until the window named `title` of the program's class is on the screen and has
// the keyboard, so that keys typed next reach it.
bool windowHasKeyboard(const QString& title, int milliseconds = kPatience) {
    return waitFor(
        [&] {
            const auto windows = windowsNamed(title);
            return windows.size() == 1 && focusedWindowName() == title &&
                   focusedWindowSize() == std::pair(windows.front().width, windows.front().height);
        },
        milliseconds);
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether a project snapshot under `folder` names `path` (JSON writes "/" as "\\/").
bool someProjectNames(const fs::path& folder, const fs::path& path) {
    std::string needle;
    for (const char c : path.string()) needle += c == '/' ? std::string("\\/") : std::string(1, c);
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->path().filename() == "project.json" && fileText(it->path()).find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Runs xdotool (keys and clicks as the X server's own input) and waits for it.
bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start("xdotool", arguments);
    return tool.waitForFinished(5000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The name of the window that has the X server's keyboard focus.
QString focusedWindowName() {
    QProcess tool;
    tool.start("xdotool", {"getwindowfocus", "getwindowname"});
    tool.waitForFinished(5000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QImage screenImage() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

bool near(const QColor& c, int red, int green, int blue, int tolerance) {
    return std::abs(c.red() - red) <= tolerance && std::abs(c.green() - green) <= tolerance &&
           std::abs(c.blue() - blue) <= tolerance;
}
int channel(double value) { return static_cast<int>(std::lround(value * 255)); }

// Where `colour`, laid over `under` at `opacity`, fills `area` of the screen (empty when it
// does not).
QRect areaOfColour(const QImage& screen, const QRect& area, const dz::presentation::ThemeColor& colour, double opacity,
                   const dz::presentation::ThemeColor& under) {
    const auto mix = [&](double a, double b) { return channel(a * opacity + b * (1 - opacity)); };
    const int red = mix(colour.red, under.red), green = mix(colour.green, under.green),
              blue = mix(colour.blue, under.blue);
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(screen.pixelColor(x, y), red, green, blue, 3)) found |= QRect(x, y, 1, 1);
        }
    }
    return found;
}

// The takes a saved project names, of `takes`.
std::vector<std::string> takesNamed(const fs::path& projectFile, const std::vector<fs::path>& takes) {
    std::vector<std::string> named;
    const std::string text = fileText(projectFile);
    for (const fs::path& take : takes) {
        std::string needle;
        for (const char c : take.string()) needle += c == '/' ? std::string("\\/") : std::string(1, c);
        if (text.find(needle) != std::string::npos) named.push_back(take.filename().string());
    }
    return named;
}

// Types keys into the focused window of the X server, as a person would.
bool typeKeys(const QString& keys) {
    QProcess xdotool;
    xdotool.start("xdotool", {"key", keys});
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

// The program's windows other than the editor's own: its question, once asked.
std::vector<WindowGeometry> questionWindows() {
    std::vector<WindowGeometry> found;
    for (const auto& window : windowsNamed("Dozazediz")) {
        if (window.width != 1180 || window.height != 812) found.push_back(window);
    }
    return found;
}

// The width and height of the window that has the X server's keyboard focus.
std::pair<int, int> focusedWindowSize() {
    QProcess tool;
    tool.start("xdotool", {"getwindowfocus", "getwindowgeometry", "--shell"});
    tool.waitForFinished(5000);
    const QString shell = QString::fromUtf8(tool.readAllStandardOutput());
    const auto value = [&](const char* name) {
        const auto match = QRegularExpression(QString("%1=(\\d+)").arg(name)).match(shell);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    return {value("WIDTH"), value("HEIGHT")};
}

// Waits for the question: the only window of the program's name that is not the editor's
// own, and the one that has the keyboard, so that a key typed next answers it as it would
// a person.
bool questionShows() {
    return waitFor(
        [] {
            const auto questions = questionWindows();
            return questions.size() == 1 &&
                   focusedWindowSize() == std::pair(questions.front().width, questions.front().height);
        },
        kPatience);
}

// Whether the question lies over the editor's window: the X server lists the top-level
// windows from the top down.
bool questionAboveEditor() {
    QProcess tree;
    tree.start("xwininfo", {"-root", "-children"});
    tree.waitForFinished(5000);
    const QString listing = QString::fromUtf8(tree.readAllStandardOutput());
    const auto questions = questionWindows();
    if (questions.size() != 1) return false;
    const QString question = QString("%1x%2+").arg(questions.front().width).arg(questions.front().height);
    const qsizetype questionAt = listing.indexOf(QRegularExpression("\"Dozazediz\": \\(\"[^\"]+\" \"[^\"]+\"\\)\\s+" +
                                                                    QRegularExpression::escape(question)));
    const qsizetype editorAt =
        listing.indexOf(QRegularExpression("\"Dozazediz\": \\(\"[^\"]+\" \"[^\"]+\"\\)\\s+1180x812\\+"));
    return questionAt >= 0 && editorAt >= 0 && questionAt < editorAt;
}

// The files in `folder` (hidden unfinished ones too), by name.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    return names;
}

// A finished export in `folder`: an MP4 that is no hidden file being written.
bool finishedExportIn(const fs::path& folder) {
    for (const std::string& name : filesIn(folder)) {
        if (!name.starts_with(".") && fs::path(name).extension() == ".mp4") return true;
    }
    return false;
}

// An export being written in `folder`: its hidden unfinished file.
bool unfinishedExportIn(const fs::path& folder) {
    for (const std::string& name : filesIn(folder)) {
        if (name.starts_with(".") && fs::path(name).extension() == ".partial") return true;
    }
    return false;
}

// How long a question left unanswered is watched once the work it named has ended, as a
// person may take to read it and answer.
constexpr int kUnanswered = 4000;

// Whether `holds` stays true, checked over and over, for `milliseconds`.
bool staysFor(const std::function<bool()>& holds, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (!holds()) return false;
        QThread::msleep(50);
    }
    return holds();
}

// The question on the screen as the pointer and the keys find it: its place and size, and
// what its row of buttons shows (the lowest part of it; its words are above).
struct QuestionSeen {
    WindowGeometry window;
    QImage buttons;
};
std::optional<QuestionSeen> questionSeen() {
    const auto questions = questionWindows();
    if (questions.size() != 1) return std::nullopt;
    const WindowGeometry& q = questions.front();
    const int row = std::min(36, q.height);
    return QuestionSeen{q, screenImage().copy(q.x, q.y + q.height - row, q.width, row)};
}
bool sameQuestion(const std::optional<QuestionSeen>& a, const std::optional<QuestionSeen>& b) {
    return a && b && a->window.x == b->window.x && a->window.y == b->window.y && a->window.width == b->window.width &&
           a->window.height == b->window.height && a->buttons == b->buttons;
}
// What the question says: all of it above its buttons.
QImage questionWords(const WindowGeometry& q) { return screenImage().copy(q.x, q.y, q.width, q.height - 36); }
// Something is drawn in `image`: it is not all of one colour.
bool drawn(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, 0)) return true;
        }
    }
    return false;
}

class EditorProgram : public ::testing::Test {
protected:
    dz::testing::TemporaryFolder tmp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::vector<std::unique_ptr<QProcess>> editors;
    // What each editor started with a log wrote so far.
    std::map<const QProcess*, QByteArray> logs;

    EditorProgram() {
        environment.insert("XDG_DATA_HOME", QString::fromStdString((tmp.path() / "data").string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((tmp.path() / "config").string()));
        environment.insert("HOME", QString::fromStdString(tmp.path().string()));
        fs::create_directories(tmp.path() / "runtime");
        fs::permissions(tmp.path() / "runtime", fs::perms::owner_all);
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((tmp.path() / "runtime").string()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
    }
    ~EditorProgram() override {
        for (auto& editor : editors) {
            editor->kill();
            editor->waitForFinished(5000);
            if (logs.count(editor.get())) readLog(*editor);
        }
    }

    // With `logged`, what the editor writes is kept for loggedLine() (and still shown).
    QProcess* start(const QStringList& arguments, const fs::path& folder, bool logged = false) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(QString::fromStdString(folder.string()));
        process->setProcessChannelMode(logged ? QProcess::MergedChannels : QProcess::ForwardedChannels);
        process->start(DZ_DOZAZEDIZ_BINARY, arguments);
        process->waitForStarted(5000);
        if (logged) logs[process.get()];
        editors.push_back(std::move(process));
        return editors.back().get();
    }
    int runToEnd(const QStringList& arguments, const fs::path& folder, int milliseconds, bool* inTime = nullptr) {
        QProcess* process = start(arguments, folder);
        const bool finished = process->waitForFinished(milliseconds);
        if (inTime) *inTime = finished;
        return finished && process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }
    void readLog(QProcess& editor) {
        const QByteArray more = editor.readAll();
        std::fwrite(more.constData(), 1, static_cast<std::size_t>(more.size()), stderr);
        logs[&editor] += more;
    }
    // Waits until the editor (started with a log) has written `line`.
    bool loggedLine(QProcess& editor, const QByteArray& line) {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            readLog(editor);
            if (logs[&editor].contains(line)) return true;
            if (timer.elapsed() > kPatience) return false;
            editor.waitForReadyRead(50);
        }
    }
    // The editor's window is up and has the keyboard.
    bool editorHasKeyboard() { return windowHasKeyboard("Dozazediz"); }
    // Saves the project through the save panel, once it has the keyboard, as `file`; the
    // keyboard is back with the editor afterwards.
    void saveThroughThePanel(const fs::path& file) {
        ASSERT_TRUE(typeKeys("ctrl+s"));
        ASSERT_TRUE(windowHasKeyboard("Save As")) << "the save panel";
        ASSERT_TRUE(xdotool({"type", "--delay", "5", QString::fromStdString(file.string())}));
        ASSERT_TRUE(typeKeys("Return"));
        ASSERT_TRUE(waitFor([&] { return fs::exists(file); }, kPatience)) << "saved";
        ASSERT_TRUE(editorHasKeyboard());
    }
};

// Keys typed with xdotool while the menu bar's menu and a take's context menu are open, and
// after they close.
TEST_F(EditorProgram, OpenMenusKeepTheirKeysAndTheWindowGetsThemBackWhenTheyClose) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    namespace theme = dz::presentation::EditorTheme;
    ASSERT_EQ(runToEnd({"--create-demo-media", "demo"}, tmp.path(), kLongWork), 0);
    const fs::path demo = tmp.path() / "demo";
    const fs::path projectFile = demo / "Dozazediz Demo Quartet.dozazediz.json";
    const std::vector<fs::path> takes = {demo / "01 Guide.mov", demo / "02 Harmony.mov", demo / "03 Guitar.mov",
                                         demo / "04 Percussion.mov"};
    ASSERT_EQ(takesNamed(projectFile, takes).size(), 4u);

    start({}, tmp.path());
    ASSERT_TRUE(waitFor([] { return windowGeometry("Dozazediz").has_value(); }, kPatience)) << "the editor's window";
    const WindowGeometry window = *windowGeometry("Dozazediz");
    const auto at = [&](int x, int y) { return QStringList{QString::number(window.x + x), QString::number(window.y + y)}; };
    const auto key = [&](const char* keys) { ASSERT_TRUE(xdotool({"key", "--clearmodifiers", keys})) << keys; };
    const auto click = [&](int x, int y, int button) {
        ASSERT_TRUE(xdotool(QStringList{"mousemove"} + at(x, y) + QStringList{"click", QString::number(button)}));
    };
    // The selected take's row in the clips rail (none until a project with takes is open).
    const QRect rail(window.x, window.y + 60, 300, window.height - 60);
    const auto selectedRow = [&] {
        return areaOfColour(screenImage(), rail, theme::accentSelection, 0.86, theme::rail).translated(-window.x, -window.y);
    };
    // Opens a popup with `open` over `area` of the window, presses `keys` once it shows
    // and closes it with Escape.
    const auto inPopup = [&](const QRect& area, const std::function<void()>& open, const QStringList& keys) {
        const QRect onScreen = area.translated(window.x, window.y);
        const QImage before = screenImage().copy(onScreen);
        open();
        ASSERT_TRUE(waitFor([&] { return screenImage().copy(onScreen) != before; }, kPatience)) << "the popup shows";
        for (const QString& k : keys) key(k.toUtf8().constData());
        key("Escape");
        ASSERT_TRUE(waitFor([&] { return screenImage().copy(onScreen) == before; }, kPatience)) << "the popup closes";
    };
    const auto saved = [&] {
        const auto before = fs::last_write_time(projectFile);
        key("ctrl+s");
        return waitFor([&] { return fs::last_write_time(projectFile) != before; }, kPatience);
    };
    ASSERT_TRUE(editorHasKeyboard()) << "the window has the keyboard";

    // Open the demo project through the file dialog: its keys, and the window's after it.
    key("ctrl+o");
    ASSERT_TRUE(windowHasKeyboard("Open")) << "the open dialog, taking the keys";
    ASSERT_TRUE(xdotool({"type", "--delay", "5", QString::fromStdString(projectFile.string())}));
    key("Return");
    ASSERT_TRUE(waitFor([] { return windowsNamed("Open").empty(); }, kPatience));
    // With no window manager to hand it back, the editor takes the keyboard again itself.
    ASSERT_TRUE(editorHasKeyboard()) << "the window has the keyboard";
    ASSERT_TRUE(waitFor([&] { return !selectedRow().isEmpty(); }, kPatience)) << "the demo's takes in the rail";

    // Select the second take with a click on its row, just under the first.
    const QRect first = selectedRow();
    click(first.center().x(), first.bottom() + 6 + first.height() / 2, 1);
    ASSERT_TRUE(waitFor([&] { return selectedRow().top() > first.bottom(); }, kPatience)) << "the second take selected";
    const QRect second = selectedRow();

    // Delete and Backspace while the menu bar's Project menu is open, then Escape; the same
    // in the take's context menu.
    inPopup(QRect(0, 20, 340, 160), [&] { click(30, 8, 1); }, {"Delete", "BackSpace"});
    inPopup(QRect(second.center(), QSize(150, 60)), [&] { click(second.center().x(), second.center().y(), 3); },
            {"Delete", "BackSpace"});

    // Space plays once the menus have closed: the transport's play button changes.
    const QRect lowerQuarter(window.x, window.y + window.height * 3 / 4, window.width, window.height / 4);
    const QRect playButton = areaOfColour(screenImage(), lowerQuarter, theme::accent, 1, theme::accent);
    ASSERT_FALSE(playButton.isEmpty()) << "the transport's play button";
    const QImage before = screenImage().copy(playButton);
    key("space");
    EXPECT_TRUE(waitFor([&] { return screenImage().copy(playButton) != before; }, kPatience)) << "the preview plays";
    const QImage shown = screenImage();
    if (const char* folder = std::getenv("DZ_TEST_TMP")) shown.save(QString::fromUtf8(folder) + "/editor-keys.png");

    // Saved with Ctrl+S: every take is still there.
    ASSERT_TRUE(saved()) << "the project saved";
    EXPECT_EQ(takesNamed(projectFile, takes).size(), 4u) << "no take was deleted while a menu was open";
    // With no menu open, Delete removes the selected take.
    key("Delete");
    ASSERT_TRUE(saved());
    EXPECT_EQ(takesNamed(projectFile, takes),
              (std::vector<std::string>{"01 Guide.mov", "03 Guitar.mov", "04 Percussion.mov"}));
}

TEST_F(EditorProgram, OneCentredWindowAndASecondStartHandsItsVideoOver) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    ASSERT_EQ(runToEnd({"--create-demo-media", "demo"}, tmp.path(), kLongWork), 0);
    const fs::path demo = tmp.path() / "demo";
    const fs::path harmony = demo / "02 Harmony.mov";
    ASSERT_TRUE(fs::exists(harmony));

    QProcess* first = start({}, tmp.path(), true);
    ASSERT_TRUE(waitFor([] { return windowGeometry("Dozazediz").has_value(); }, kPatience)) << "the editor's window";
    const WindowGeometry geometry = *windowGeometry("Dozazediz");
    EXPECT_EQ(geometry.width, 1180);
    EXPECT_EQ(geometry.height, 812);
    EXPECT_EQ(geometry.x, 210);
    EXPECT_EQ(geometry.y, 94);

    // The clips rail reaches the window's bottom-left corner.
    QImage screen;
    const dz::presentation::ThemeColor rail = dz::presentation::EditorTheme::rail;
    const auto railAtCorner = [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QColor c = screen.pixelColor(geometry.x + 4, geometry.y + 807);
        return std::abs(c.red() - std::lround(rail.red * 255)) <= 2 &&
               std::abs(c.green() - std::lround(rail.green * 255)) <= 2 &&
               std::abs(c.blue() - std::lround(rail.blue * 255)) <= 2;
    };
    const bool painted = waitFor(railAtCorner, kPatience);
    if (const char* folder = std::getenv("DZ_TEST_TMP")) screen.save(QString::fromUtf8(folder) + "/editor-window.png");
    EXPECT_TRUE(painted) << screen.pixelColor(geometry.x + 4, geometry.y + 807).name().toStdString();

    // A second start in the demo folder hands its video to the first and ends, windowless.
    bool inTime = false;
    EXPECT_EQ(runToEnd({"02 Harmony.mov"}, demo, kPatience, &inTime), 0);
    EXPECT_TRUE(inTime) << "it ends by itself";
    ASSERT_TRUE(loggedLine(*first, "took the files another editor handed over: 02 Harmony.mov"));
    EXPECT_EQ(windowsNamed("Dozazediz").size(), 1u);
    EXPECT_TRUE(waitFor([&] { return someProjectNames(tmp.path() / "data", harmony); }, kLongWork))
        << "the first editor imported and saved it";

    // A killed editor leaves its socket behind; the next one hands over all the same.
    first->kill();
    first->waitForFinished(5000);
    ASSERT_TRUE(waitFor([] { return !windowGeometry("Dozazediz").has_value(); }, kPatience));
    fs::remove_all(tmp.path() / "data" / "Dozazediz" / "Projects");
    QProcess* again = start({}, tmp.path(), true);
    ASSERT_TRUE(waitFor([] { return windowGeometry("Dozazediz").has_value(); }, kPatience));
    EXPECT_EQ(runToEnd({"02 Harmony.mov"}, demo, kPatience), 0);
    ASSERT_TRUE(loggedLine(*again, "took the files another editor handed over: 02 Harmony.mov"));
    EXPECT_EQ(windowsNamed("Dozazediz").size(), 1u);
    EXPECT_TRUE(waitFor([&] { return someProjectNames(tmp.path() / "data", harmony); }, kLongWork));
}

TEST_F(EditorProgram, QuitAsksAboutUnsavedWorkAndOtherwiseEndsAtOnce) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    ASSERT_EQ(runToEnd({"--create-demo-media", "demo"}, tmp.path(), kLongWork), 0);
    const fs::path harmony = tmp.path() / "demo" / "02 Harmony.mov";
    const fs::path guitar = tmp.path() / "demo" / "03 Guitar.mov";

    // An untitled project with a take: its package snapshot is no file the user can open.
    QElapsedTimer importing;
    importing.start();
    QProcess* first = start({QString::fromStdString(harmony.string())}, tmp.path(), true);
    ASSERT_TRUE(editorHasKeyboard()) << "the editor's window";
    ASSERT_TRUE(waitFor([&] { return someProjectNames(tmp.path() / "data", harmony); }, kLongWork)) << "imported";
    // A take of the same kind reaches the project this soon after it is handed over, the
    // editor's start included.
    const int importTook = static_cast<int>(importing.elapsed());
    ASSERT_TRUE(typeKeys("ctrl+q"));
    ASSERT_TRUE(questionShows()) << "the question is on screen";
    EXPECT_EQ(first->state(), QProcess::Running) << "the editor waits for the answer";
    // Another start hands a video over while the question waits: the window comes forward
    // but the question stays in front of it, with the keys.
    EXPECT_EQ(runToEnd({"03 Guitar.mov"}, tmp.path() / "demo", kPatience), 0);
    ASSERT_TRUE(loggedLine(*first, "took the files another editor handed over: 03 Guitar.mov"));
    EXPECT_TRUE(questionAboveEditor()) << "the question is still in front";
    EXPECT_EQ(focusedWindowSize(), std::pair(questionWindows().front().width, questionWindows().front().height))
        << "the question has the keys";
    // Only an answer that keeps the editor lets it in: it is still out of the project well
    // after it would have come in, the question still there.
    EXPECT_TRUE(staysFor([&] { return !someProjectNames(tmp.path() / "data", guitar) && questionWindows().size() == 1; },
                         std::max(kUnanswered, 2 * importTook)))
        << "the video handed over waits for the answer";
    // Cancel (Escape) leaves it as it was.
    ASSERT_TRUE(typeKeys("Escape"));
    EXPECT_TRUE(waitFor([] { return questionWindows().empty(); }, kPatience));
    EXPECT_EQ(windowsNamed("Dozazediz").size(), 1u);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(waitFor([&] { return someProjectNames(tmp.path() / "data", guitar); }, kLongWork))
        << "the video handed over came in once the editor stayed";
    first->kill();
    first->waitForFinished(5000);

    // Nothing unsaved: Ctrl+Q ends the editor without a question (one would wait for ever).
    QProcess* second = start({}, tmp.path());
    ASSERT_TRUE(editorHasKeyboard());
    ASSERT_TRUE(typeKeys("ctrl+q"));
    QElapsedTimer ending;
    ending.start();
    const bool ended = second->waitForFinished(kPatience);
    const qint64 took = ending.elapsed();
    if (const char* folder = std::getenv("DZ_TEST_TMP")) {
        std::ofstream(fs::path(folder) / "editor-quit-ms.txt") << took << "\n";
    }
    ASSERT_TRUE(ended) << "ended by itself";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
}

TEST_F(EditorProgram, OpeningAnotherProjectOverUnsavedWorkAsksFirst) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    ASSERT_EQ(runToEnd({"--create-demo-media", "demo"}, tmp.path(), kLongWork), 0);
    const fs::path harmony = tmp.path() / "demo" / "02 Harmony.mov";
    QProcess* editor = start({QString::fromStdString(harmony.string())}, tmp.path());
    ASSERT_TRUE(editorHasKeyboard()) << "the editor's window";
    ASSERT_TRUE(waitFor([&] { return someProjectNames(tmp.path() / "data", harmony); }, kLongWork)) << "imported";

    // Ctrl+O over the untitled take: the question, not the open panel.
    ASSERT_TRUE(typeKeys("ctrl+o"));
    EXPECT_TRUE(questionShows()) << "asked before the project is replaced";
    EXPECT_TRUE(windowsNamed("Open").empty());
    // Cancel keeps the work: no panel follows, the editor goes on.
    ASSERT_TRUE(typeKeys("Escape"));
    EXPECT_TRUE(waitFor([] { return questionWindows().empty(); }, kPatience));
    ASSERT_TRUE(editorHasKeyboard());
    EXPECT_EQ(editor->state(), QProcess::Running);
    // The work is still there to be asked about. A panel after Cancel would have come
    // before this question, and taken its key.
    ASSERT_TRUE(typeKeys("ctrl+q"));
    EXPECT_TRUE(questionShows());
    EXPECT_TRUE(windowsNamed("Open").empty()) << "no panel after Cancel";
    ASSERT_TRUE(typeKeys("Escape"));
    EXPECT_TRUE(waitFor([] { return questionWindows().empty(); }, kPatience));
}

TEST_F(EditorProgram, QuittingWhileAnExportRunsAsksEvenWithNothingUnsaved) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    ASSERT_EQ(runToEnd({"--create-demo-media", "demo"}, tmp.path(), kLongWork), 0);
    QStringList takes;
    for (const char* name : {"01 Guide.mov", "02 Harmony.mov", "03 Guitar.mov", "04 Percussion.mov"}) {
        if (fs::exists(tmp.path() / "demo" / name)) takes << QString::fromStdString((tmp.path() / "demo" / name).string());
    }
    ASSERT_FALSE(takes.isEmpty());
    QProcess* editor = start(takes, tmp.path());
    ASSERT_TRUE(editorHasKeyboard()) << "the editor's window";
    ASSERT_TRUE(waitFor([&] { return someProjectNames(tmp.path() / "data", takes.back().toStdString()); }, kLongWork))
        << "imported";
    // Saved to a file of the user's: nothing unsaved.
    saveThroughThePanel(tmp.path() / "Performance.dozazediz.json");

    // An export starts; a question asked while it runs stays, unanswered, after it ends.
    const fs::path exports = tmp.path() / "Videos" / "Dozazediz Exports";
    std::size_t exported = 0;
    const auto finishedExports = [&] {
        std::size_t count = 0;
        for (const std::string& name : filesIn(exports)) count += !name.starts_with(".") && name.ends_with(".mp4");
        return count;
    };
    const auto askedAsTheExportEnds = [&](const char* keys) {
        ASSERT_TRUE(typeKeys("ctrl+shift+e"));
        ASSERT_TRUE(waitFor([&] { return unfinishedExportIn(exports); }, kLongWork)) << "exporting";
        ASSERT_TRUE(typeKeys(keys));
        ASSERT_TRUE(questionShows()) << "asked while the export runs";
        ASSERT_TRUE(waitFor(
            [] {
                const auto seen = questionSeen();
                return seen && drawn(seen->buttons) && drawn(questionWords(seen->window));
            },
            kPatience))
            << "the question drawn";
        const std::optional<QuestionSeen> asked = questionSeen();
        ASSERT_TRUE(asked);
        const QImage words = questionWords(asked->window);
        // Nobody answers.
        ASSERT_TRUE(waitFor([&] { return finishedExports() > exported; }, kLongWork)) << "the export finished";
        ++exported;
        // The editor has seen it end once the question says so.
        ASSERT_TRUE(waitFor([&] { return questionWindows().empty() || questionWords(asked->window) != words; },
                            kPatience));
        EXPECT_TRUE(sameQuestion(questionSeen(), asked)) << "the question stays as it was asked";
        EXPECT_TRUE(staysFor(
            [&] {
                return sameQuestion(questionSeen(), asked) && editor->state() == QProcess::Running &&
                       windowsNamed("Open").empty();
            },
            kUnanswered))
            << "still the same question, unanswered, the editor waiting";
    };

    // Ctrl+O, then Cancel: no panel, the editor stays.
    askedAsTheExportEnds("ctrl+o");
    ASSERT_TRUE(typeKeys("Escape"));
    EXPECT_TRUE(waitFor([] { return questionWindows().empty(); }, kPatience));
    ASSERT_TRUE(editorHasKeyboard());
    EXPECT_TRUE(windowsNamed("Open").empty()) << "no panel after Cancel";
    EXPECT_EQ(editor->state(), QProcess::Running);

    // Ctrl+Q, then Quit (left of Cancel, which has the keys): the editor ends, its video kept.
    askedAsTheExportEnds("ctrl+q");
    ASSERT_TRUE(typeKeys("Left"));
    ASSERT_TRUE(typeKeys("space"));
    EXPECT_TRUE(editor->waitForFinished(kPatience)) << "the editor ended";
    EXPECT_EQ(editor->exitCode(), 0);
    EXPECT_EQ(finishedExports(), 2u) << testing::PrintToString(filesIn(exports));
}

// A take long enough that its export outlasts a question and the open panel: a solid
// colour with a quiet tone, 20 seconds at a small size.
void writeLongTake(const fs::path& movie) {
    dz::testing::SolidClipSpec recipe;
    recipe.width = 180;
    recipe.height = 320;
    recipe.frameCount = 20 * recipe.frameRate;
    recipe.audioSeconds = 20;
    dz::testing::writeSolidClip(movie, recipe);
}

// The long take, written by this program started again with kWriteLongTake: its encoder
// starts threads, which ThreadSanitizer does not allow once a process of several threads
// has started a child, as this one has (the editor, the demo media, the X tools).
fs::path longTake(const fs::path& folder) {
    const fs::path movie = folder / "Long.mov";
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QCoreApplication::applicationFilePath(), {kWriteLongTake, QString::fromStdString(movie.string())});
    const bool written = writer.waitForFinished(kLongWork) && writer.exitStatus() == QProcess::NormalExit &&
                         writer.exitCode() == 0 && fs::exists(movie);
    EXPECT_TRUE(written) << "the long take " << movie;
    return movie;
}

TEST_F(EditorProgram, OpeningAnotherProjectWhileAnExportRunsAsksAndEndsTheExport) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    ASSERT_EQ(runToEnd({"--create-demo-media", "demo"}, tmp.path(), kLongWork), 0);
    const fs::path other = tmp.path() / "demo" / "Dozazediz Demo Quartet.dozazediz.json";
    const fs::path take = longTake(tmp.path());
    QProcess* editor = start({QString::fromStdString(take.string())}, tmp.path());
    ASSERT_TRUE(editorHasKeyboard()) << "the editor's window";
    ASSERT_TRUE(waitFor([&] { return someProjectNames(tmp.path() / "data", take); }, kLongWork)) << "imported";
    saveThroughThePanel(tmp.path() / "Long.dozazediz.json");

    const fs::path exports = tmp.path() / "Videos" / "Dozazediz Exports";
    ASSERT_TRUE(typeKeys("ctrl+shift+e"));
    ASSERT_TRUE(waitFor([&] { return unfinishedExportIn(exports); }, kLongWork)) << "exporting";
    // Ctrl+O asks first, naming the export, instead of opening the panel at once.
    ASSERT_TRUE(typeKeys("ctrl+o"));
    ASSERT_TRUE(questionShows()) << "asked while the export runs";
    EXPECT_TRUE(windowsNamed("Open").empty());
    // Open Project (left of Cancel, which has the keys), then the other saved project.
    ASSERT_TRUE(typeKeys("Left"));
    ASSERT_TRUE(typeKeys("space"));
    ASSERT_TRUE(windowHasKeyboard("Open")) << "the open panel follows the answer";
    ASSERT_TRUE(xdotool({"type", "--delay", "5", QString::fromStdString(other.string())}));
    ASSERT_TRUE(typeKeys("Return"));
    ASSERT_TRUE(waitFor([] { return windowsNamed("Open").empty(); }, kPatience));
    ASSERT_TRUE(editorHasKeyboard());

    // The export ended with the project it was made from: its unfinished file went, and no
    // video came of it.
    ASSERT_TRUE(waitFor([&] { return !unfinishedExportIn(exports); }, kLongWork)) << "the export ended";
    EXPECT_FALSE(finishedExportIn(exports)) << testing::PrintToString(filesIn(exports));
    // Nothing is under way and nothing unsaved in the project opened: Ctrl+Q ends at once
    // (a question would wait for ever).
    ASSERT_TRUE(typeKeys("ctrl+q"));
    EXPECT_TRUE(editor->waitForFinished(kPatience)) << "the editor ended";
    EXPECT_EQ(editor->exitCode(), 0);
}

// Started with files it does not add (a project file, as a file manager's "Open with"
// hands one over, or files of other kinds) and handed more by a second start, the editor
// says in its status bar which files were not added and why, in words a person reads
// there, rather than showing an empty editor with nothing said.
TEST_F(EditorProgram, AProjectFileItIsStartedWithIsToldAsNoVideo) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    std::ofstream(tmp.path() / "Mine.dozazediz.json") << "{}";
    for (const char* name : {"clip.avi", "notes.txt", "x.avi"}) std::ofstream(tmp.path() / name) << "not a movie";
    struct Case {
        QStringList arguments;
        // What the status bar must read, in this order.
        std::vector<std::string> words;
        // Then handed over by a second start, and what the status bar reads after it.
        QStringList handedOver;
        std::vector<std::string> wordsAfter;
        const char* screenshot;
    };
    const std::vector<std::string> endings = {"is not a video and was not added", "Dozazediz adds",
                                              ".mov, .mp4, .m4v, .hevc and .qt files"};
    const Case cases[] = {
        {{"Mine.dozazediz.json"},
         {"Mine.dozazediz.json", "is not a video and was not added", "To open a project", "Open Project"},
         {},
         {},
         "project-file"},
        {{"-style", "fusion", "Mine.dozazediz.json", "clip.avi", "notes.txt"},
         {"Could not import 3 files", "Mine.dozazediz.json, clip.avi, notes.txt"},
         {"x.avi"},
         {"x.avi", endings[0], endings[1], endings[2]},
         "other-files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenshot);
        // Each case is a fresh start of the editor.
        for (auto& editor : editors) {
            editor->kill();
            editor->waitForFinished(5000);
        }
        ASSERT_TRUE(waitFor([] { return windowsNamed("Dozazediz").empty(); }, kPatience)) << "the last editor ended";
        start(c.arguments, tmp.path());
        ASSERT_TRUE(waitFor([] { return windowGeometry("Dozazediz").has_value(); }, kPatience)) << "the editor's window";
        const WindowGeometry window = *windowGeometry("Dozazediz");
        // The foot of the centre column, right of the takes rail, where the status bar sits.
        const QRect foot(window.x + 260, window.y + window.height - 44, window.width - 260, 44);
        QImage screen;
        std::string read;
        const auto reads = [&](const std::vector<std::string>& words) {
            return [&] {
                screen = screenImage();
                read = dz::testing::screenText(screen, foot);
                return dz::testing::readsPhrases(read, words);
            };
        };
        bool told = waitFor(reads(c.words), kPatience);
        const auto save = [&](const char* name) {
            if (const char* folder = std::getenv("DZ_TEST_TMP")) {
                screen.save(QString::fromUtf8(folder) + "/" + QString::fromUtf8(name) + ".png");
            }
        };
        save(c.screenshot);
        EXPECT_TRUE(told) << "the status bar reads \"" << read << "\"";
        if (!c.handedOver.isEmpty()) {
            bool inTime = false;
            EXPECT_EQ(runToEnd(c.handedOver, tmp.path(), kPatience, &inTime), 0) << "handed over";
            EXPECT_TRUE(inTime);
            told = waitFor(reads(c.wordsAfter), kPatience);
            save((std::string(c.screenshot) + "-handed-over").c_str());
            EXPECT_TRUE(told) << "after the hand-over the status bar reads \"" << read << "\"";
        }
        EXPECT_FALSE(someProjectNames(tmp.path() / "data", tmp.path() / "Mine.dozazediz.json"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == kWriteLongTake) {
        writeLongTake(argv[2]);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
