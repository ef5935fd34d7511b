/*
 * Gives the gate tests a clean runtime, one ParentGate and helpers that work it by pointer, as a
 * player does. Taps go through the stage to the middle of a child's bounds, so they also test what
 * lies on top at that point.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "gate/ParentGate.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"

// A fresh runtime with the gate's clip library and a seeded random source.
struct GateFixture : ::testing::Test {
    rt::LogCapture log;
    std::shared_ptr<gate::ParentGate> gate;

    void SetUp() override {
        rt::Runtime::reset();
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(rt::assetPath("art"));
        gate::registerGateClasses(lib);
        lib.load(rt::assetPath("library/gate.json"));
        seed(11);
        gate = gate::ParentGate::create();
    }
    void TearDown() override {
        // The gate is let go before the runtime and library it was built from are reset.
        gate.reset();
        rt::Runtime::reset();
        rt::ClipLibrary::instance().reset();
    }
    static void seed(uint64_t s) { rt::Runtime::instance().setRandom(std::make_unique<rt::SeededRandom>(s)); }
    rt::Stage& stage() { return *rt::Runtime::instance().stage(); }
    void tapAt(double x, double y) {
        stage().pointerDown(x, y);
        stage().pointerUp(x, y);
    }
    void tap(const rt::DisplayObject& o) {
        rt::Rect b = o.getBounds(nullptr);
        tapAt(b.x + b.width / 2, b.y + b.height / 2);
    }
    void tapChild(const char* name) {
        auto c = gate->getChildByName(name);
        // A failed ASSERT leaves just this helper; the calling test runs on.
        ASSERT_TRUE(c) << name;
        tap(*c);
    }
    void tapDigit(int d) { tapChild(("k" + std::to_string(d)).c_str()); }
    // Types a two-digit number on the keys, as a grown-up would.
    void type(int n) {
        // 56 taps k5, then k6; a number below ten would get a leading 0.
        tapDigit(n / 10);
        tapDigit(n % 10);
    }
    // Stays at two digits: 42 gives 43, but 99 gives 98, as 100 does not fit type().
    int wrongFor(int answer) const { return answer == 99 ? 98 : answer + 1; }
};
