/*
 * Checks that a saved level outlives the store object that wrote it and that only whole positive
 * numbers are read back as a level, with each test working in its own temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "game/GameRegistry.h"
#include "game/LevelStore.h"
#include "platform/KeyValueStore.h"

namespace fs = std::filesystem;

namespace {
struct TempFolder {
    fs::path path;
    TempFolder() {
        path = fs::temp_directory_path() / ("game-store-" + std::to_string(std::random_device{}()));
        fs::create_directories(path);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
}  // namespace

TEST(LevelStore, SavedLevelSurvivesInFrostLane) {
    TempFolder dir;
    {
        // The inner block destroys this Stores before a second one opens the same folder, so the
        // second cannot lean on the first object's state.
        rt::Stores stores(dir.path);
        auto s = game::levelStoreOn(stores);
        EXPECT_FALSE(s->load());
        s->save(7);
        s->flush();
    }
    rt::Stores stores(dir.path);
    auto v = stores.open("FrostLane").get("gameLevel");
    ASSERT_TRUE(v);
    EXPECT_EQ(std::get<rt::Value>(*v), rt::Value(int32_t(7)));
    EXPECT_EQ(game::levelStoreOn(stores)->load(), 7);
}

TEST(LevelStore, SomethingThatIsNotALevelReadsAsNone) {
    TempFolder dir;
    rt::Stores stores(dir.path);
    auto& kv = stores.open("FrostLane");
    auto s = game::levelStoreOn(stores);
    for (rt::Value bad : {rt::Value("three"), rt::Value(int32_t(0)), rt::Value(2.5), rt::Value(-4.0)}) {
        kv.set("gameLevel", bad);
        EXPECT_FALSE(s->load()) << bad.toText();
    }
    // A double with a whole value counts as a level, unlike 2.5 above.
    kv.set("gameLevel", rt::Value(3.0));
    EXPECT_EQ(s->load(), 3);
}
