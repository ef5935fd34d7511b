#pragma once
#include <string>
#include <vector>

namespace rt {

// Process-wide state (a singleton, a current engine, a subsystem's environment) registers how to
// drop itself when it is created or filled. Registering a reset that is listed already changes
// nothing: the first registration keeps its place.
void onReset(const char* what, void (*reset)());

// Runs every registered reset, the latest registered first, so state goes before what it was built
// on, and empties the list. State that a reset creates anew registers for the next resetAll().
// Tests call it between cases; the program calls it once at its end.
void resetAll();

// The names of the registered resets in the order resetAll() would run them.
std::vector<std::string> resetOrder();

}  // namespace rt
