#pragma once
#include <chrono>
#include <functional>
#include <thread>

#include "runtime/Runtime.h"

// Drives the runtime's loop in tests: one turn delivers what the sources and posted callbacks have.
namespace testloop {

inline void turn() { rt::Runtime::instance().pollSources(); }
inline void advance(double ms) { rt::Runtime::instance().advanceMs(ms); }  // the virtual clock
inline void reset() { rt::Runtime::reset(); }

// Turns until pred holds or the real-time limit passes (for real traffic on loopback).
inline bool runUntil(const std::function<bool()>& pred, int limitMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Turns for a stretch of real time (to show that something does not arrive).
inline void runFor(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace testloop
