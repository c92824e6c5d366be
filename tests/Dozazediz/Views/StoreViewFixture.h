#pragma once
// A store on a headless loop with its bridge, for widget tests: the widgets go first, then
// the bridge, then the store (StoreTest). Qt's deferred deletions are run out too.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QString>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Dozazediz/Presentation/ViewPresentationFixtures.h"
#include "Dozazediz/Views/StoreBridge.h"
#include "fixtures/StoreHarness.h"

namespace dz::testing {

inline media::MediaTime at(double seconds) { return media::MediaTime::fromSeconds(seconds, 600); }
inline double seconds(const models::CodableCMTime& time) { return time.time().seconds(); }
// A take of 20 s already lined up with the guide.
inline models::StackClip syncedTakeAt(const std::string& name) {
    auto clip = takeAt(name, 20);
    clip.syncStatus = models::ClipSyncStatus::synced;
    return clip;
}

struct StoreViewTest : StoreTest {
    std::unique_ptr<views::StoreBridge> bridge = std::make_unique<views::StoreBridge>(store);
    // The widget under test, shown in a window of its own.
    std::unique_ptr<QWidget> window;

    template <class View, class... Args>
    View* show(int width, int height, Args&&... args) {
        auto* view = new View(*bridge, std::forward<Args>(args)...);
        window.reset(view);
        view->resize(width, height);
        view->show();
        QApplication::processEvents();
        return view;
    }

    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bridge.reset();
        // The views ask for waveforms: their analyses end while the store and the harness's
        // reader gate are still there.
        store.cancelWaveformAnalysis();
        EXPECT_TRUE(loop.runUntil([&] { return !harness.waveforms.gate().isHeld(); }));
        StoreTest::TearDown();
    }

    // A control by its identifier under the window; fails the test when it is missing.
    template <class T = QAbstractButton>
    T* find(const QString& name) const {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Runs the project's scheduled refreshes and pushes (the 180 ms preview refresh is the longest).
    void settle() { loop.advance(std::chrono::milliseconds(200)); }

    // Two-take duet selected on the take, with stored lengths only.
    void duet(double guideSeconds = 20, double takeSeconds = 20) {
        store.setProject(projectWith({takeAt("Guide", guideSeconds), takeAt("Alto", takeSeconds)}));
    }
    const models::StackClip& clip(std::size_t index) const { return store.project().clips()[index]; }
    // Changes take `index` in a new project handed to the store (as loading one would).
    void editClip(std::size_t index, const std::function<void(models::StackClip&)>& edit) {
        auto project = store.project();
        project.updateClip(clip(index).id, edit);
        store.setProject(project);
    }
};

// The text of the tooltip Qt shows when the pointer rests on `widget`, as the user reads it
// (markup drawn, not spelt out); empty when none shows.
inline QString shownToolTip(QWidget* widget) {
    const QPoint inside(widget->width() / 2, widget->height() / 2);
    QHelpEvent rest(QEvent::ToolTip, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &rest);
    QString shown;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* tip = qobject_cast<QLabel*>(top);
        if (!tip || top->objectName() != "qtooltip_label" || !tip->isVisible()) continue;
        shown = tip->text();
        const bool rich = tip->textFormat() == Qt::RichText ||
                          (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown));
        if (rich) {
            QTextDocument document;
            document.setHtml(shown);
            shown = document.toPlainText();
        }
    }
    QToolTip::hideText();
    return shown;
}

// A decimal comma in C++'s and Qt's default locales for as long as it lives.
class CommaLocales {
public:
    CommaLocales() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~CommaLocales() { QLocale::setDefault(previousQt_); }

private:
    CommaDecimalLocale cpp_;
    QLocale previousQt_;
};

}  // namespace dz::testing
