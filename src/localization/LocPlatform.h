#pragma once
#include <memory>
#include <string>

namespace rt {
class Device;
class KeyValueStore;
class Stores;
}  // namespace rt

namespace localization {

// The two things the language layer needs from the device: where its choice is kept between runs,
// and the phone's language.

// The stored choice of language: a language's short code, or "" when nothing is stored.
class LocChoiceStore {
  public:
    virtual ~LocChoiceStore() = default;
    virtual std::string read() const = 0;
    virtual void write(const std::string& code) = 0;
    // Puts the written choice on disk now.
    virtual void flush() = 0;
};

// The phone's language code as the system gives it ("es_AR", "ar", "en-US", "es_ES.UTF-8").
class LocPhoneLanguage {
  public:
    virtual ~LocPhoneLanguage() = default;
    virtual std::string languageCode() const = 0;
};

// A choice kept in memory only: for tests, and for runs whose stores could not reach the disk.
class MemoryLocChoiceStore : public LocChoiceStore {
  public:
    explicit MemoryLocChoiceStore(std::string stored = "") : value(std::move(stored)) {}
    std::string read() const override { return value; }
    void write(const std::string& code) override {
        value = code;
        ++writes;
    }
    void flush() override { ++flushes; }

    std::string value;
    int writes = 0, flushes = 0;
};

class FixedPhoneLanguage : public LocPhoneLanguage {
  public:
    explicit FixedPhoneLanguage(std::string code) : code(std::move(code)) {}
    std::string languageCode() const override { return code; }
    std::string code;
};

// The platform's named stores: the entry "loc" of the store "localization". The stores must outlive
// the adapter (they live for the whole run).
class StoreLocChoice : public LocChoiceStore {
  public:
    static constexpr const char* STORE_NAME = "localization";
    static constexpr const char* KEY = "loc";

    explicit StoreLocChoice(rt::KeyValueStore& store) : _store(store) {}
    static std::shared_ptr<StoreLocChoice> open(rt::Stores& stores);

    // A stored value that is no text (written by something else) reads as its text form; a map
    // of values reads as nothing stored.
    std::string read() const override;
    void write(const std::string& code) override;
    void flush() override;

  private:
    rt::KeyValueStore& _store;
};

// The device information's language code, read once.
class DevicePhoneLanguage : public LocPhoneLanguage {
  public:
    explicit DevicePhoneLanguage(const rt::Device& device);
    std::string languageCode() const override { return _code; }

  private:
    std::string _code;
};

}  // namespace localization
