#pragma once
#include <memory>
#include <optional>

namespace rt {
class Stores;
class KeyValueStore;
}  // namespace rt

namespace game {

// Where the reached level lives between runs: the store "FrostLane", key "gameLevel".
class LevelStore {
public:
    virtual ~LevelStore() = default;
    // The saved level, or nothing when none (or nothing usable) is stored.
    virtual std::optional<int> load() = 0;
    virtual void save(int level) = 0;
    // Puts the saved level on disk now; a failure leaves the stored level as it was.
    virtual void flush() = 0;
};

// Keeps the level in memory only (tests, and a program that has no stores).
class MemoryLevelStore : public LevelStore {
public:
    std::optional<int> load() override { return saved; }
    void save(int level) override { pending = level; }
    void flush() override {
        if (pending) saved = pending;
        ++flushes;
    }
    std::optional<int> saved, pending;
    int flushes = 0;
};

// The level in the app's named key-value stores. The store is opened on the first load and kept.
class StoresLevelStore : public LevelStore {
public:
    explicit StoresLevelStore(std::shared_ptr<rt::Stores> stores) : _stores(std::move(stores)) {}
    std::optional<int> load() override;
    void save(int level) override;
    void flush() override;

    static constexpr const char* STORE_NAME = "FrostLane";
    static constexpr const char* KEY = "gameLevel";

private:
    rt::KeyValueStore& store();
    std::shared_ptr<rt::Stores> _stores;
    rt::KeyValueStore* _store = nullptr;
};

}  // namespace game
