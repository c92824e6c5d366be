/*
 * Copies argv into strings and runs the program, with a ContentView parented by the editor window
 * as that window's content.
 */
#include <string>
#include <vector>

#include "Dozazediz/App/EditorLaunch.h"
#include "Dozazediz/Views/ContentView.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return dz::app::runApplication(arguments, [](dz::stores::ProjectStore& store, QWidget* window) {
        return new dz::views::ContentView(store, window);
    });
}
