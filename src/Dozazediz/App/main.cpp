#include <QWidget>

#include <string>
#include <vector>

#include "Dozazediz/App/EditorLaunch.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return dz::app::runApplication(arguments, [](dz::stores::ProjectStore&, QWidget* window) {
        return new QWidget(window);
    });
}
