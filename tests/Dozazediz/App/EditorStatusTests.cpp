// The status bar of the editor's window at its usual size, as a person reads it: the line
// about a take that waits in Sync Mode, failures too long for their row, and a project file
// handed over as if it were a video. The real shell, content and menus on the test store.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Dozazediz/Stores/StoreMovies.h"
#include "Dozazediz/Views/EditorControls.h"
#include "EditorWindowFixture.h"

namespace dz::app {
namespace {

namespace fs = std::filesystem;

struct EditorStatusTest : testing::EditorWindowTest {
    fs::path media = tmp / "Media";

    EditorStatusTest() { fs::create_directories(media); }

    template <class T>
    T* find(const char* name) const {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool shown(const char* name) const { return find<QWidget>(name)->isVisibleTo(window); }
    QString messageRow() const { return find<views::ElidedLabel>("status-message")->fullText(); }
    // Qt's turns and the store's until `done`; the time given only guards against hanging.
    bool settleUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 120000) return false;
            settle();
            loop.advance(std::chrono::milliseconds(20));
        }
        settle();
        return true;
    }
    QPushButton* buttonNamed(const QString& accessibleName) const {
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->accessibleName() == accessibleName && button->isVisibleTo(window)) return button;
        }
        ADD_FAILURE() << accessibleName.toStdString();
        return nullptr;
    }
};

TEST_F(EditorStatusTest, ATakeSentToReviewIsSaidUnderSyncModeUntilItIsLinedUp) {
    // A guide and a take whose clock ran slow, handed over together as the desktop does.
    const fs::path guide = testing::writeMovie(media / "guide.mov", testing::performance(11, 0, 14));
    const fs::path take = testing::writeMovie(media / "bass-late-7.mov", testing::driftingPerformance(11, 3, 9, 3000));
    shell->openFiles({guide.string(), take.string()});
    const std::string review = "Audio match for bass-late-7.mov needs review in Sync Mode.";
    ASSERT_TRUE(settleUntil([&] { return store.syncModeClipID() && store.importingVideoNames().empty(); }));
    EXPECT_EQ(store.statusMessage(), review);
    EXPECT_TRUE(shown("status-bar"));
    ASSERT_TRUE(shown("status-message"));
    EXPECT_EQ(messageRow().toStdString(), review);

    // Once the work the import started has ended (Sync Mode's waveforms, the preview), and a
    // while later, the line is still there to read.
    ASSERT_TRUE(settleUntil([&] {
        return store.clipWaveforms().size() == 2 && !store.timelinePlayer().isBuildingPreview();
    }));
    for (int second = 0; second < 5; ++second) {
        loop.advance(std::chrono::seconds(1));
        settle();
        ASSERT_TRUE(shown("status-bar")) << second;
        ASSERT_TRUE(shown("status-message")) << second;
        EXPECT_EQ(messageRow().toStdString(), review) << second;
    }

    // Nudged in Sync Mode, the take no longer waits for review: the line and the bar go.
    QPushButton* later = buttonNamed("Later 40 ms");
    ASSERT_NE(later, nullptr);
    QTest::mouseClick(later, Qt::LeftButton);
    settle();
    EXPECT_EQ(store.statusMessage(), "");
    EXPECT_FALSE(shown("status-bar"));
}

TEST_F(EditorStatusTest, AFailureTooLongForItsRowIsReadWholeUnderDetails) {
    ASSERT_EQ(window->width(), 1180);
    const struct {
        const char* name;
        std::function<void()> fail;
        // A part of the line that its shortened row hides.
        std::string hidden;
    } cases[] = {
        {"a save into a folder that is not there",
         [&] {
             harness.panels.saveAnswer =
                 tmp / "Takes from the long summer sessions at the studio by the lake" / "Untitled Dozazediz.dozazediz.json";
             press(Qt::Key_S, Qt::ControlModifier);
         },
         "studio by the lake"},
        {"an export whose folder cannot be made",
         [&] {
             std::ofstream(tmp / "Videos") << "a file where the videos folder would be";
             store.setProject(testing::projectWith({testing::solidTake(tmp.path(), "Guide", testing::kRed, 0.5)}));
             press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
         },
         "Videos/Dozazediz Exports"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fail();
        ASSERT_TRUE(store.statusFailure());
        const std::string line = store.statusFailure()->message;
        ASSERT_NE(line.find(c.hidden), std::string::npos) << line;
        auto* row = find<views::ElidedLabel>("status-failure-message");
        ASSERT_TRUE(settleUntil([&] { return row->isVisibleTo(window) && row->width() > 0; }));
        ASSERT_EQ(row->fullText().toStdString(), line);
        ASSERT_NE(row->text(), row->fullText()) << "too long for its row at the window's usual width";
        EXPECT_FALSE(row->text().contains(QString::fromStdString(c.hidden)));

        // The whole line is one click away.
        auto* details = find<QPushButton>("status-failure-details");
        ASSERT_TRUE(details->isVisibleTo(window));
        EXPECT_FALSE(shown("status-failure-details-text"));
        QTest::mouseClick(details, Qt::LeftButton);
        settle();
        auto* whole = find<QLabel>("status-failure-details-text");
        ASSERT_TRUE(whole->isVisibleTo(window));
        EXPECT_EQ(whole->text().toStdString(), line);
        // Over as many lines as it needs, within the window as it was.
        EXPECT_LE(whole->minimumSizeHint().width(), whole->width());
        EXPECT_GT(whole->height(), whole->fontMetrics().lineSpacing() * 3 / 2) << "more than one line";
        EXPECT_EQ(window->width(), 1180);
        QTest::mouseClick(details, Qt::LeftButton);
        settle();
        EXPECT_FALSE(whole->isVisibleTo(window));
        QTest::mouseClick(find<QPushButton>("status-failure-dismiss"), Qt::LeftButton);
        settle();
    }

    // A line that fits needs no Details.
    store.reportFailure("Could not save Duet: the disk failed.");
    settle();
    EXPECT_TRUE(shown("status-failure"));
    EXPECT_FALSE(shown("status-failure-details"));
}

TEST_F(EditorStatusTest, AProjectFileOpenedWithTheEditorIsToldAsNoVideo) {
    const fs::path mine = tmp / "Mine.dozazediz.json";
    models::writeProjectDocument(testing::projectWith({testing::takeAt("Solo", 5)}, true, "Mine"), mine);
    const std::string told =
        "Mine.dozazediz.json is not a video and was not added. To open a project, use Project > Open Project "
        "(Ctrl+O).";
    // As the desktop's "Open with" or a second editor hands it over.
    shell->openFiles({mine.string()});
    ASSERT_TRUE(settleUntil([&] { return store.statusFailure().has_value(); }));
    EXPECT_EQ(store.statusFailure()->message, told);
    EXPECT_TRUE(store.project().clips().empty()) << "nothing added, nothing opened";
    EXPECT_FALSE(store.currentProjectURL());
    ASSERT_TRUE(shown("status-failure"));
    EXPECT_EQ(find<views::ElidedLabel>("status-failure-message")->fullText().toStdString(), told);

    // It stays while a video comes in after it.
    shell->openFiles({testing::writeMovie(media / "guide.mov", testing::quiet(1)).string()});
    ASSERT_TRUE(settleUntil([&] { return store.project().clips().size() == 1 && store.importingVideoNames().empty(); }));
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message, told);
    EXPECT_TRUE(shown("status-failure"));
}

}  // namespace
}  // namespace dz::app
