/*
 * Runs the app with the command-line arguments, leaving out the program's name.
 */
#include "app/App.h"

int main(int argc, char** argv) { return app::runApp(std::vector<std::string>(argv + 1, argv + argc)); }
