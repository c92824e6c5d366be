#include <string>
#include <vector>

#include "Dozazediz/App/CommandLine.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return dz::app::runApplication(arguments);
}
