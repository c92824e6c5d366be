/*
 * Builds the take inspector: a header with the take's role and name, a tab picker and three tabs
 * (Sync, Video, Audio), of which setActiveTab shows one. All three tabs read the take through one
 * ShownTake callback, which returns the store's selected take or else the clip_ copy. Edits go
 * back to the store: video ones as deferred visual edits on the selected take, audio ones through
 * updateSelectedMix or the exclusive-solo toggle. Store changes to the selection or project update
 * clip_ and may switch tabs; refresh then updates the header and only the active tab.
 */
#include "Dozazediz/Views/ClipInspectorView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

#include "Dozazediz/Views/ClipSyncTab.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"
#include "Dozazediz/Views/InspectorView.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace visual = presentation::VisualControlPresentation;
namespace mix = presentation::ClipMixControlPresentation;
using Property = stores::ProjectStore::Property;
using presentation::InspectorTab;

namespace {

// A tab's controls: a left-aligned column, 10 apart, in the callout size.
QWidget* controlColumn(QVBoxLayout** layout) {
    // Returned without a parent: the caller places it in a section.
    auto* column = new QWidget;
    column->setFont(editorFont(TextStyle::callout));
    *layout = new QVBoxLayout(column);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(10);
    return column;
}

void setChecked(QCheckBox* box, bool checked) {
    // The blocker restores the box's signals when it goes out of scope, so a value written from
    // the model emits none of the box's signals.
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

}  // namespace

// ---- ClipVideoTab

ClipVideoTab::ClipVideoTab(stores::ProjectStore& store, ShownTake shownTake, QWidget* parent)
    : InspectorSection(toQString(visual::sectionTitle), toQString(visual::sectionSubtitle), nullptr, parent),
      store_(store), shownTake_(std::move(shownTake)) {
    QVBoxLayout* column = nullptr;
    QWidget* body = controlColumn(&column);
    const auto addSlider = [this](const presentation::VisualSliderControl& control, QVBoxLayout* into) {
        auto* row = new InspectorSliderRow(toQString(control.title), control.range);
        // Rows are stored by the control id's numeric value; refresh reads them back through
        // slider().
        sliders_[static_cast<std::size_t>(control.id)] = row;
        into->addWidget(row);
        const auto id = control.id;
        connect(row, &InspectorSliderRow::valueEdited, this, [this, id](double value) {
            // Each edited value becomes an edit of the selected take's layout, applied through
            // editSelected.
            editSelected([id, value](models::StackClip& clip) { visual::updateValue(clip.visualLayout, id, value); });
        });
    };
    for (const auto& control : visual::defaultSliders) addSlider(control, column);

    advanced_ = new DisclosureGroup(toQString(visual::advancedTitle));
    advanced_->contentLayout()->setSpacing(10);
    for (const auto& control : visual::advancedSliders) addSlider(control, advanced_->contentLayout());
    layer_ = new Stepper;
    advanced_->contentLayout()->addWidget(layer_);
    connect(layer_, &Stepper::stepped, this, [this](int delta) {
        // The delta is added to the shown take's layer and clamped: a take on layer 3 stepped by
        // +1 asks clampedLayer for 4.
        const std::int64_t next = visual::clampedLayer(shownTake_().visualLayout.zIndex + delta);
        editSelected([next](models::StackClip& clip) { clip.visualLayout.zIndex = next; });
    });
    column->addWidget(advanced_);
    setContent(body);
}

void ClipVideoTab::editSelected(const stores::ProjectStore::ClipEdit& edit) {
    // Picture edits act on the store's selected take only: without one nothing changes.
    const auto& id = store_.selectedClipID();
    if (!id) return;
    store_.updateClipVisualDeferredPreview(*id, edit);
}

void ClipVideoTab::refresh() {
    const models::StackClip take = shownTake_();
    const models::ClipVisualLayout& layout = take.visualLayout;
    for (const auto& control : visual::sliders) {
        InspectorSliderRow* row = slider(control.id);
        // The range is recomputed from the project canvas on each refresh, so a canvas change
        // reaches the sliders.
        row->setRange(visual::range(control, store_.project().canvas));
        row->setValue(visual::value(layout, control.id));
        row->setValueText(toQString(visual::valueText(layout, control.id)));
    }
    layer_->setText(toQString(visual::layerText(layout.zIndex)));
}

// ---- ClipAudioTab

ClipAudioTab::ClipAudioTab(StoreBridge& bridge, ShownTake shownTake, QWidget* parent)
    : QWidget(parent), store_(bridge.store()), shownTake_(std::move(shownTake)) {
    // Stacks the mix section over the master bus view, with no margins or spacing.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    QVBoxLayout* column = nullptr;
    QWidget* body = controlColumn(&column);
    mute_ = makeToggle(mix::muteTitle);
    mute_->setObjectName(QStringLiteral("mix-mute"));
    solo_ = makeToggle(mix::soloTitle);
    solo_->setObjectName(QStringLiteral("mix-solo"));
    // The first entries of the two control lists become volume and pan; refresh reads them back by
    // the volume and pan ids.
    const auto& volumeControl = mix::sliders[0];
    const auto& panControl = mix::advancedSliders[0];
    volume_ = new InspectorSliderRow(toQString(volumeControl.title), volumeControl.range);
    moreSound_ = new DisclosureGroup(toQString(mix::advancedTitle));
    moreSound_->contentLayout()->setSpacing(10);
    pan_ = new InspectorSliderRow(toQString(panControl.title), panControl.range);
    moreSound_->contentLayout()->addWidget(pan_);
    for (QWidget* w : std::initializer_list<QWidget*>{mute_, solo_, volume_, moreSound_}) column->addWidget(w);
    section_ = new InspectorSection(toQString(mix::sectionTitle), toQString(mix::sectionSubtitle), body);
    masterBus_ = new MasterBusView(bridge);
    outer->addWidget(section_);
    outer->addWidget(masterBus_);

    // Mute is written straight into the selected take's audio settings.
    connect(mute_, &QCheckBox::clicked, this, [this](bool on) {
        store_.updateSelectedMix([on](models::StackClip& clip) { clip.audioSettings.mute = on; });
    });
    connect(solo_, &QCheckBox::clicked, this, [this](bool on) {
        // Solo changes only through the store's hear-only rule, and only when it really changes.
        const models::StackClip take = shownTake_();
        if (on != take.audioSettings.solo) store_.toggleExclusiveSolo(take.id);
        else setChecked(solo_, take.audioSettings.solo);
    });
    for (const auto& [row, control] : {std::pair{volume_, volumeControl}, std::pair{pan_, panControl}}) {
        const auto id = control.id;
        // Each row captures its own control id, so one handler shape serves both volume and pan.
        connect(row, &InspectorSliderRow::valueEdited, this, [this, id](double value) {
            store_.updateSelectedMix(
                [id, value](models::StackClip& clip) { mix::updateValue(clip.audioSettings, id, value); });
        });
    }
}

void ClipAudioTab::refresh() {
    const models::StackClip take = shownTake_();
    const models::ClipAudioSettings& sound = take.audioSettings;
    setChecked(mute_, sound.mute);
    setChecked(solo_, sound.solo);
    // Values and their texts come from the shown take, the selected one if any.
    for (const auto& [row, id] : {std::pair{volume_, presentation::ClipMixSliderControlID::volume},
                                  std::pair{pan_, presentation::ClipMixSliderControlID::pan}}) {
        row->setValue(mix::value(sound, id));
        row->setValueText(toQString(mix::valueText(sound, id)));
    }
}

// ---- ClipInspectorView

ClipInspectorView::ClipInspectorView(StoreBridge& bridge, const models::StackClip& clip, InspectorTab initialTab,
                                     QWidget* parent)
    : QWidget(parent), store_(bridge.store()), clip_(clip), activeTab_(initialTab),
      hadDraftPlan_(store_.project().draftPlan.has_value()) {
    // hadDraftPlan_ above records whether a draft plan existed at construction, so only a later
    // appearance counts as a draft being built.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 16, 16, 10);
    headerColumn->setSpacing(8);
    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(7);
    // Created empty; refresh sets the symbol and caption for guide or ordinary takes.
    headerSymbol_ = makeSymbolLabel({}, {}, 0);
    headerCaption_ = makeLabel({}, editorFont(TextStyle::caption2, QFont::DemiBold), theme::mutedText);
    captionRow->addWidget(headerSymbol_);
    captionRow->addWidget(headerCaption_);
    captionRow->addStretch(1);
    headerColumn->addLayout(captionRow);
    // At most two lines, the second shortened: a long take name is never cut through.
    name_ = makeElidedLabel(Qt::ElideRight, systemFont(16, QFont::DemiBold), theme::primaryText);
    name_->setMaximumLines(2);
    headerColumn->addWidget(name_);
    column->addWidget(header);

    picker_ = new InspectorTabPicker;
    column->addWidget(picker_);

    // One callback for all three tabs, so they always show the same take.
    const ShownTake shown = [this] { return shownTake(); };
    sync_ = new ClipSyncTab(bridge, shown, [this] { return isGuide(); });
    video_ = new ClipVideoTab(store_, shown);
    audio_ = new ClipAudioTab(bridge, shown);
    // All tabs go into the column; setActiveTab leaves one visible.
    for (QWidget* tab : std::initializer_list<QWidget*>{sync_, video_, audio_}) column->addWidget(tab);

    connect(picker_, &InspectorTabPicker::tabChosen, this, [this](InspectorTab tab) { setActiveTab(tab); });
    connect(&bridge, &StoreBridge::storeChanged, this, [this](Property p) { storeChanged(p); });
    connect(&bridge, &StoreBridge::playerChanged, this, [this](engines::TimelinePlayer::Property p) {
        // Time changes reach only the Sync tab, and only while it is the active tab.
        if (p == engines::TimelinePlayer::Property::currentTime && activeTab_ == InspectorTab::sync) sync_->refresh();
    });
    // Runs the first refresh, filling the header and the initial tab.
    setActiveTab(activeTab_);
}

ClipInspectorView::~ClipInspectorView() = default;

models::StackClip ClipInspectorView::shownTake() const {
    const models::StackClip* selected = store_.selectedClip();
    // Without a selection in the store, the take the inspector was opened with is shown.
    return selected ? *selected : clip_;
}

// Compares clip_, which storeChanged keeps in step with the selected take.
bool ClipInspectorView::isGuide() const { return clip_.id == store_.project().referenceClipID(); }

void ClipInspectorView::setActiveTab(InspectorTab tab) {
    activeTab_ = tab;
    picker_->setSelection(tab);
    sync_->setVisible(tab == InspectorTab::sync);
    video_->setVisible(tab == InspectorTab::video);
    audio_->setVisible(tab == InspectorTab::audio);
    // Only the now active tab is refreshed; hidden tabs are refreshed when they are chosen.
    refresh();
}

void ClipInspectorView::storeChanged(Property property) {
    if (property == Property::selectedClipID) {
        // The column hands the inspector the newly selected take; before the first draft a
        // new selection starts over on Sync.
        if (const models::StackClip* selected = store_.selectedClip()) clip_ = *selected;
        if (!store_.project().draftPlan) {
            // setActiveTab refreshes, so returning avoids a second refresh.
            setActiveTab(InspectorTab::sync);
            return;
        }
        refresh();
    } else if (property == Property::project) {
        if (const models::StackClip* selected = store_.selectedClip()) clip_ = *selected;
        const bool hasDraftPlan = store_.project().draftPlan.has_value();
        // True only on the change from no plan to a plan: hadDraftPlan_ false and a plan now
        // present switches to Video once. Later project changes only refresh; if the plan is
        // removed, a new one switches again.
        const bool draftBuilt = hasDraftPlan && !hadDraftPlan_;
        hadDraftPlan_ = hasDraftPlan;
        if (draftBuilt) {
            setActiveTab(InspectorTab::video);
            return;
        }
        refresh();
    }
}

void ClipInspectorView::refresh() {
    const models::StackClip take = shownTake();
    const bool guide = isGuide();
    showSymbol(headerSymbol_, guide ? "mappin.and.ellipse" : "video",
               toQColor(guide ? theme::accent : theme::mutedText), symbolSize(headerCaption_->font()));
    headerCaption_->setText(toQString(guide ? presentation::SyncTabPresentation::guideTakeCaption
                                            : presentation::SyncTabPresentation::selectedTakeCaption));
    setForeground(headerCaption_, guide ? theme::accentText : theme::mutedText);
    name_->setFullText(toQString(take.name));
    // Hidden tabs are skipped; setActiveTab refreshes a tab when it is shown.
    switch (activeTab_) {
    case InspectorTab::sync: sync_->refresh(); break;
    case InspectorTab::video: video_->refresh(); break;
    case InspectorTab::audio: audio_->refresh(); break;
    }
}

}  // namespace dz::views
