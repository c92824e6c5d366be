// One application for every screen of the screenshot program, in the editor's appearance.

#include <gtest/gtest.h>

#include <QApplication>

#include "Dozazediz/Views/EditorStyle.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    dz::views::applyEditorAppearance(app);
    return RUN_ALL_TESTS();
}
