/*
 * Wires the store-backed inspector panels to the ProjectStore reached through StoreBridge. The
 * layout buttons call applyPreset directly. The master bus view copies the project, changes one
 * masterBus field, writes the project back, then schedules either a preview refresh or a live mix
 * update; it redraws its controls whenever the bridge reports a project change. InspectorView
 * stacks these panels in a scrolling column. On each selection or project change it creates or
 * tears down the clip inspector at the top of the column and hides the three panels while a take
 * is selected.
 */
#include "Dozazediz/Views/InspectorView.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>

#include "Dozazediz/Presentation/InspectorPanelPresentation.h"
#include "Dozazediz/Views/ClipInspectorView.h"
#include "Dozazediz/Views/EditorStyle.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace bus = presentation::MasterBusControlPresentation;
namespace presets = presentation::LayoutPresetPresentation;
using Property = stores::ProjectStore::Property;

// ---- LayoutPresetView

LayoutPresetView::LayoutPresetView(StoreBridge& bridge, QWidget* parent)
    : InspectorSection(toQString(presets::sectionTitle), toQString(presets::sectionSubtitle), nullptr, parent) {
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(8);
    stores::ProjectStore& store = bridge.store();
    // The four colour placeholders are filled in order: the fill, the text, the border and the
    // pressed fill.
    const QString look = QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                        " border-radius: 6px; padding: 7px 10px; }"
                                        "QPushButton:pressed { background: %4; }")
                             .arg(cssColour(theme::railElevated), cssColour(theme::primaryText),
                                  cssColour(theme::separator), cssColour(theme::canvasFrame));
    for (std::size_t i = 0; i < presets::controls.size(); ++i) {
        const presentation::LayoutPresetControl& control = presets::controls[i];
        QPushButton* button = makeButton(control.systemImage, toQString(control.title), ButtonLook::standard);
        button->setFont(editorFont(TextStyle::caption, QFont::DemiBold));
        button->setStyleSheet(look);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Expanding width with a 10-point minimum lets the grid columns narrow below the button
        // text's width rather than widening the inspector.
        button->setMinimumWidth(10);
        button->setObjectName(toQString(presets::accessibilityID(control)));
        button->setAccessibleName(toQString(presets::accessibilityLabel(control)));
        const models::LayoutPreset preset = control.preset;
        // The store is captured by reference, so it must outlive these buttons. The preset is
        // copied per iteration, so each button keeps its own.
        connect(button, &QPushButton::clicked, this, [&store, preset] { store.applyPreset(preset, true); });
        // Four in a grid of two columns, the last across the whole width below.
        if (i < 4) grid->addWidget(button, static_cast<int>(i / 2), static_cast<int>(i % 2));
        else grid->addWidget(button, 2, 0, 1, 2);
        buttons_[i] = button;
    }
    setContent(body);
}

// ---- MasterBusView

MasterBusView::MasterBusView(StoreBridge& bridge, QWidget* parent)
    : InspectorSection(toQString(bus::sectionTitle), toQString(bus::sectionSubtitle), nullptr, parent),
      store_(bridge.store()) {
    auto* body = new QWidget;
    body->setFont(editorFont(TextStyle::callout));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The rows and toggles are created without a parent; adding them to the column reparents them
    // into body.
    volume_ = new MasterBusSliderRow(toQString(bus::volumeTitle), bus::volumeRange);
    blendTakes_ = makeToggle(bus::blendTakesTitle);
    blend_ = new MasterBusSliderRow(toQString(bus::blendTitle), bus::blendRange);
    outputGain_ = new MasterBusSliderRow(toQString(bus::outputGainTitle), bus::outputGainRange);
    protect_ = makeToggle(bus::protectTitle);
    for (QWidget* w : std::initializer_list<QWidget*>{volume_, blendTakes_, blend_, outputGain_, protect_})
        column->addWidget(w);
    setContent(body);

    // Each control writes exactly one masterBus field. The toggles listen to clicked, which
    // setChecked does not emit, so only user clicks reach edit.
    connect(volume_, &InspectorSliderRow::valueEdited, this,
            [this](double v) { edit([v](models::MasterBusSettings& m) { m.gainDB = v; }); });
    connect(blendTakes_, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](models::MasterBusSettings& m) { m.compressorEnabled = on; }); });
    connect(blend_, &InspectorSliderRow::valueEdited, this,
            [this](double v) { edit([v](models::MasterBusSettings& m) { m.glueCompressionAmount = v; }); });
    connect(outputGain_, &InspectorSliderRow::valueEdited, this,
            [this](double v) { edit([v](models::MasterBusSettings& m) { m.glueCompressionMakeupDB = v; }); });
    connect(protect_, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](models::MasterBusSettings& m) { m.limiterEnabled = on; }); });
    // Only a project change can alter the master bus, so other store properties are ignored.
    connect(&bridge, &StoreBridge::storeChanged, this, [this](Property p) {
        if (p == Property::project) refresh();
    });
    refresh();
}

void MasterBusView::edit(const std::function<void(models::MasterBusSettings&)>& change) {
    models::StackProject project = store_.project();
    // The bus is copied before and after the change so editNeedsPreviewRefresh can compare the two
    // and choose between a preview refresh and a live mix update.
    const models::MasterBusSettings before = project.masterBus;
    change(project.masterBus);
    const models::MasterBusSettings after = project.masterBus;
    store_.setProject(std::move(project));
    if (bus::editNeedsPreviewRefresh(before, after))
        store_.schedulePreviewDirtyPreservingPlayback();
    else
        store_.scheduleLiveAudioMixUpdate(false);
}

void MasterBusView::refresh() {
    const models::MasterBusSettings& m = store_.project().masterBus;
    volume_->setValue(m.gainDB);
    volume_->setValueText(toQString(bus::decibelText(m.gainDB)));
    {
        // The blocker stops this refresh from emitting the toggle's signals while it syncs the
        // checkbox to the store.
        const QSignalBlocker blocker(blendTakes_);
        blendTakes_->setChecked(m.compressorEnabled);
    }
    blend_->setValue(m.glueCompressionAmount);
    blend_->setValueText(toQString(bus::percentText(m.glueCompressionAmount)));
    outputGain_->setValue(m.glueCompressionMakeupDB);
    outputGain_->setValueText(toQString(bus::decibelText(m.glueCompressionMakeupDB)));
    {
        const QSignalBlocker blocker(protect_);
        protect_->setChecked(m.limiterEnabled);
    }
    // A limiter left on stays on while its toggle is hidden.
    for (QWidget* w : std::initializer_list<QWidget*>{blend_, outputGain_, protect_})
        w->setVisible(m.compressorEnabled);
}

// ---- InspectorView

InspectorView::InspectorView(StoreBridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scrollArea_ = new QScrollArea;
    scrollArea_->setFrameShape(QFrame::NoFrame);
    // A resizable widget makes the content follow the area's width. A scroll bar that is always
    // shown keeps that width steady as the column grows past the visible height.
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scrollArea_);

    auto* content = new ThemeBackground(theme::rail);
    setForeground(content, theme::primaryText);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    layoutPresets_ = new LayoutPresetView(bridge);
    noSelection_ = new NoSelectionView;
    masterBus_ = new MasterBusView(bridge);
    for (QWidget* w : std::initializer_list<QWidget*>{layoutPresets_, noSelection_, masterBus_}) column_->addWidget(w);
    // The trailing stretch keeps the panels packed at the top.
    column_->addStretch(1);
    scrollArea_->setWidget(content);
    // Under the content too, where the column is shorter than the area.
    QPalette palette = scrollArea_->viewport()->palette();
    // The viewport's Window colour is set to the rail so the area below a short column matches the
    // content's background.
    palette.setColor(QPalette::Window, toQColor(theme::rail));
    scrollArea_->viewport()->setPalette(palette);

    connect(&bridge, &StoreBridge::storeChanged, this, [this](Property p) {
        if (p == Property::selectedClipID || p == Property::project) refresh();
    });
    refresh();
}

void InspectorView::refresh() {
    const models::StackClip* selected = bridge_.store().selectedClip();
    // The clip inspector is built only when a selection first appears, on the tab the project
    // suggests. A later change to another take keeps the same instance, which is inserted at index
    // 0 above the hidden panels.
    if (selected && !clipInspector_) {
        clipInspector_ = new ClipInspectorView(bridge_, *selected,
                                               presentation::InspectorTabPresentation::initial(bridge_.store().project()));
        column_->insertWidget(0, clipInspector_);
        clipInspector_->show();
    } else if (!selected && clipInspector_) {
        // It may be in the middle of one of its own actions: it goes once that has returned.
        clipInspector_->hide();
        // Dropping every bridge connection to the inspector stops further storeChanged calls
        // reaching it before deleteLater destroys it.
        bridge_.disconnect(clipInspector_);
        column_->removeWidget(clipInspector_);
        clipInspector_->deleteLater();
        // Clearing the pointer makes the next selection build a fresh inspector.
        clipInspector_ = nullptr;
    }
    // The three panels are hidden while any take is selected and shown when none is.
    for (QWidget* w : std::initializer_list<QWidget*>{layoutPresets_, noSelection_, masterBus_}) w->setVisible(!selected);
}

}  // namespace dz::views
