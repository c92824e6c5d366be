#pragma once
// Removing the selected take from the window (the Delete key, a row's "Delete Take"): a
// take goes at once; the guide only once the user has agreed, in a question that names it
// and the take that becomes the guide instead. The question is named
// "remove-guide-question", its buttons "remove-guide-confirm" and "remove-guide-cancel".

#include <QWidget>

#include "Dozazediz/Stores/ProjectStore.h"

namespace dz::views {

void removeSelectedTakeAsking(QWidget* parent, stores::ProjectStore& store);

}  // namespace dz::views
