#pragma once
// Whether a take row's badges can really be read: a badge laid out outside its row, or
// given a sliver of height, is clipped away on screen while still counting as shown.

#include <QApplication>
#include <QRect>
#include <QRegion>
#include <QScrollArea>
#include <QWidget>

#include <string>

#include "Dozazediz/Views/ClipsListView.h"
#include "Dozazediz/Views/EditorControls.h"

namespace dz::testing {

// What keeps `badge` of `row` from being seen whole once the list has scrolled the row into
// view; empty when it shows whole.
inline std::string badgeCutOff(views::CapsuleLabel* badge, views::ClipRowView* row, QScrollArea* list) {
    list->ensureWidgetVisible(row, 0, 0);
    QApplication::processEvents();
    const std::string what = "\"" + badge->text().toStdString() + "\" ";
    if (!badge->isVisibleTo(row)) return what + "is hidden";
    if (badge->height() < badge->sizeHint().height())
        return what + "is " + std::to_string(badge->height()) + " px high of " + std::to_string(badge->sizeHint().height());
    const QWidget* line = badge->parentWidget();
    if (!line->rect().contains(badge->geometry()))
        return what + "lies outside its line, at y " + std::to_string(badge->y()) + " of " + std::to_string(line->height());
    const QRect inRow(badge->mapTo(row, QPoint(0, 0)), badge->size());
    if (!row->rect().contains(inRow))
        return what + "lies outside its row, at y " + std::to_string(inRow.y()) + " of " + std::to_string(row->height());
    if (badge->visibleRegion() != QRegion(badge->rect()))
        return what + "shows only " + std::to_string(badge->visibleRegion().boundingRect().height()) + " px of " +
               std::to_string(badge->height());
    return {};
}

}  // namespace dz::testing
