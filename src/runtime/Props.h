#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Value.h"

namespace rt {

class DisplayObject;
class PropertyHost;

// One scriptable property of a class: a typed value, or an object (a child clip, an artwork clip).
struct Prop {
    std::string name;
    ValueType type = ValueType::None;  // None for object-valued properties
    std::function<Value(const PropertyHost&)> get;                    // empty: not readable
    std::function<void(PropertyHost&, const Value&)> set;             // empty: not writable
    std::function<std::shared_ptr<DisplayObject>(PropertyHost&)> object;  // object-valued
};

// A class's property table, chained to its base class's table.
class PropTable {
public:
    PropTable(const PropTable* base, std::vector<Prop> props);
    const Prop* find(std::string_view name) const;
    std::vector<std::string> names() const;

    // Builders for the common case of a member reached through a getter and a setter.
    template <class T, class G>
    static Prop readOnly(std::string name, ValueType t, G g) {
        return Prop{std::move(name), t, [g](const PropertyHost& h) { return Value(g(static_cast<const T&>(h))); },
                    nullptr, nullptr};
    }
    template <class T, class G, class S>
    static Prop readWrite(std::string name, ValueType t, G g, S s) {
        return Prop{std::move(name), t, [g](const PropertyHost& h) { return Value(g(static_cast<const T&>(h))); },
                    [s, t](PropertyHost& h, const Value& v) { s(static_cast<T&>(h), v.as(t)); }, nullptr};
    }

private:
    const PropTable* _base;
    std::vector<Prop> _props;
};

enum class PropStatus { Ok, Missing, NotReadable, NotWritable };

// Every class that scripts can reach. Sealed classes fail on unknown names; dynamic ones
// (library clips) store any name. Children are reachable by instance name (containers).
class PropertyHost {
public:
    virtual ~PropertyHost() = default;
    virtual const PropTable& properties() const;
    virtual bool isDynamic() const { return false; }

    PropStatus getProperty(std::string_view name, Value& out) const;
    // The value is converted to the property's type; a none becomes the type's plain value.
    PropStatus setProperty(std::string_view name, const Value& v);
    // An object-valued property or a child by instance name; nullptr if there is none.
    virtual std::shared_ptr<DisplayObject> getObjectProperty(std::string_view name);
    // Any object property, display object or not (a service such as an event source that its
    // owner publishes); nullptr if there is none.
    virtual std::shared_ptr<PropertyHost> getHostProperty(std::string_view name);
    bool hasProperty(std::string_view name) const;

    // Convenience: throws std::logic_error naming the class and the property when it fails.
    Value get(std::string_view name) const;
    void set(std::string_view name, const Value& v);

    virtual std::string className() const { return "Object"; }

protected:
    std::map<std::string, Value, std::less<>> _dynamicProps;
};

}  // namespace rt
