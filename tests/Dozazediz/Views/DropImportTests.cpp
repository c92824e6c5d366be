/*
 * Tests how drag-and-drop turns a drag's MIME data into video imports. First, a table of payloads
 * is checked against two free functions: droppedVideoFiles lists the local video paths, and
 * acceptsDrop decides whether the drag is welcome at all. A fixture then sends real enter, move,
 * leave and drop events to a window holding a DropImportTarget and its DropImportOverlay. The
 * outcome is read back from the store that the bridge wraps, after the event loop has run, because
 * clips appear only once that later work is done.
 */
#include "Dozazediz/Views/DropImport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>

#include "fixtures/ColourClips.h"
#include "fixtures/StoreHarness.h"

namespace dz::views {
namespace {

namespace fs = std::filesystem;

// Each path becomes a local-file URL in the order given, with duplicates kept, so the cases can
// check that the import collapses them.
std::unique_ptr<QMimeData> urls(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const QString& path : paths) list.append(QUrl::fromLocalFile(path));
    data->setUrls(list);
    return data;
}

// Text only, with no URL list, so acceptance must come from the text alone.
std::unique_ptr<QMimeData> text(const QString& content) {
    auto data = std::make_unique<QMimeData>();
    data->setText(content);
    return data;
}

// Bytes under a video MIME type, with no URLs and no text. The explicit length keeps the leading
// zero bytes, where a C-string conversion would stop at the first one.
std::unique_ptr<QMimeData> movieBytes() {
    auto data = std::make_unique<QMimeData>();
    data->setData("video/quicktime", QByteArray("\0\0\0\x14" "ftypqt  ", 12));
    return data;
}

// The table shows that a file list and acceptance are decided apart. A file URL given as text
// yields a path yet is refused. Raw movie bytes are accepted yet yield no path. Extensions match
// regardless of case, and .avi is not among them.
TEST(DroppedFiles, EachLocalVideoOnceAndNothingElse) {
    // The files are expected in drop order, once each; accepted is what acceptsDrop must answer
    // for the same data.
    const struct {
        const char* name;
        std::unique_ptr<QMimeData> data;
        std::vector<fs::path> files;
        bool accepted;
    } cases[] = {
        {"videos, a note and a folder", urls({"/tmp/a.MOV", "/tmp/a.MOV", "/tmp/notes.txt", "/tmp/folder/"}),
         {"/tmp/a.MOV"}, true},
        {"every video extension", urls({"/v/1.mov", "/v/2.mp4", "/v/3.m4v", "/v/4.hevc", "/v/5.qt", "/v/6.avi"}),
         {"/v/1.mov", "/v/2.mp4", "/v/3.m4v", "/v/4.hevc", "/v/5.qt"}, true},
        {"a file URL as text", text("file:///tmp/a.mov"), {"/tmp/a.mov"}, false},
        {"a web address as text", text("https://example.com/a.mov"), {}, false},
        {"a bare path as text", text("/tmp/a.mov"), {}, false},
        {"raw movie data", movieBytes(), {}, true},
        {"a web address in the URL list",
         [] {
             // Built by hand because urls() would turn the web address into a local-file URL.
             auto data = std::make_unique<QMimeData>();
             data->setUrls({QUrl("https://example.com/a.mov")});
             return data;
         }(),
         {}, false},
    };
    // The case name is streamed into each failure so a broken row can be told from the others.
    for (const auto& c : cases) {
        EXPECT_EQ(droppedVideoFiles(*c.data), c.files) << c.name;
        EXPECT_EQ(acceptsDrop(*c.data), c.accepted) << c.name;
    }
}

// Members are built in declaration order: the bridge over the fixture's store, then the window,
// then the overlay and target parented to it, so the window's destruction deletes both.
struct DropTargetTest : testing::StoreTest {
    std::unique_ptr<StoreBridge> bridge = std::make_unique<StoreBridge>(store);
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    DropImportOverlay* overlay = new DropImportOverlay(window.get());
    DropImportTarget* target = new DropImportTarget(*bridge, window.get(), overlay);

    void SetUp() override {
        // Every synthetic event is sent at (300, 200), the centre of this size, so it lands inside
        // the window.
        window->resize(600, 400);
        window->show();
    }
    // The window, and the children it parents, go before the bridge they were built from, and both
    // before the store fixture's own teardown.
    void TearDown() override {
        window.reset();
        bridge.reset();
        StoreTest::TearDown();
    }
    // Returns whether the window accepted the drag, which is what a drag source sees.
    bool enter(const QMimeData& data) {
        QDragEnterEvent event(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
        return event.isAccepted();
    }
    bool drop(const QMimeData& data) {
        QDropEvent event(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
        // Lets the work started by the drop run before the caller checks the store.
        loop.runUntilIdle();
        return event.isAccepted();
    }
};

// Plain text is refused and shows nothing. Any file URL is accepted at enter, even a non-video,
// and the overlay then covers the whole window. A leave event hides the overlay again.
TEST_F(DropTargetTest, AnAcceptedDragShowsTheOverlayAndPlainTextDoesNot) {
    EXPECT_FALSE(enter(*text("hello")));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(enter(*urls({"/tmp/notes.txt"})));  // any file
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), window->rect());
    QDragLeaveEvent leave;
    QApplication::sendEvent(window.get(), &leave);
    EXPECT_FALSE(overlay->isVisible());
}

// The drop is still accepted, so that the user gets the store's message, and the store is left
// with no clips.
TEST_F(DropTargetTest, ADropWithoutVideosIsAcceptedAndTheStoreSaysSo) {
    const auto data = urls({"/tmp/notes.txt", "/tmp/folder/"});
    ASSERT_TRUE(enter(*data));
    EXPECT_TRUE(drop(*data));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(store.statusMessage(), "No video files found in that drop.");
    EXPECT_TRUE(store.project().clips().empty());
}

TEST_F(DropTargetTest, FilesOfferedForMovingAreTakenAsCopies) {
    // A file manager proposes Move with Shift held, and deletes its originals when the
    // target agrees.
    const auto data = urls({"/tmp/notes.txt"});
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    const QPoint at(300, 200);
    std::unique_ptr<QDropEvent> events[] = {
        std::make_unique<QDragEnterEvent>(at, offered, data.get(), Qt::LeftButton, Qt::ShiftModifier),
        std::make_unique<QDragMoveEvent>(at, offered, data.get(), Qt::LeftButton, Qt::ShiftModifier),
        std::make_unique<QDropEvent>(QPointF(at), offered, data.get(), Qt::LeftButton, Qt::ShiftModifier),
    };
    // Each of enter, move and drop must be accepted with its action switched to Copy, so the
    // source keeps its originals.
    for (const auto& event : events) {
        ASSERT_EQ(event->proposedAction(), Qt::MoveAction) << event->type();
        QApplication::sendEvent(window.get(), event.get());
        EXPECT_TRUE(event->isAccepted()) << event->type();
        EXPECT_EQ(event->dropAction(), Qt::CopyAction) << event->type();
    }
    loop.runUntilIdle();
    EXPECT_EQ(store.statusMessage(), "No video files found in that drop.");
}

// The same movie dropped twice beside a note must yield exactly one clip pointing at the movie.
TEST_F(DropTargetTest, DroppedVideosBecomeTakesOnce) {
    testing::SolidClipSpec recipe;
    // Writes a real clip with a short audio track so the import can read it.
    recipe.audioSeconds = 0.2;
    const fs::path movie = tmp / "red.MOV";
    testing::writeSolidClip(movie, recipe);
    const QString path = QString::fromStdString(movie.string());
    const auto data = urls({path, path, QString::fromStdString((tmp / "notes.txt").string())});
    ASSERT_TRUE(enter(*data));
    EXPECT_TRUE(drop(*data));
    // Waits for the first clip, then idles so that a second import of the duplicate would have
    // landed before the count is checked.
    ASSERT_TRUE(loop.runUntil([&] { return !store.project().clips().empty(); }));
    loop.runUntilIdle();
    ASSERT_EQ(store.project().clips().size(), 1u);
    EXPECT_EQ(store.project().clips().front().filePath, movie.string());
}

}  // namespace
}  // namespace dz::views
