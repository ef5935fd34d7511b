// The entry point: hand the arguments after the program's name to app::runApp and return its exit
// code. A host whose system owns the loop opens rt::sdl::LoopTurn instead and calls turn() once per
// frame until it returns false.
#include "app/App.h"

int main(int argc, char** argv) { return app::runApp(std::vector<std::string>(argv + 1, argv + argc)); }
