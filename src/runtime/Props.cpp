/*
 * Resolves scripted property access by name. Each class describes its properties in a table
 * chained to its base's, and a host's reads and writes look there first, through the virtual
 * properties(). Only a name no table declares falls through to the per-object map, and only on
 * dynamic hosts. The status-returning calls do the work; get and set turn a failed status into an
 * exception.
 */
#include "runtime/Props.h"

#include <stdexcept>

#include "runtime/Display.h"

namespace rt {

// The base is held as a bare pointer, so it must outlive this table; function-local statics do.
PropTable::PropTable(const PropTable* base, std::vector<Prop> props) : _base(base), _props(std::move(props)) {}

const Prop* PropTable::find(std::string_view name) const {
    // Own entries come before the base's, so a class can redeclare an inherited name and win.
    for (auto& p : _props)
        if (p.name == name) return &p;
    return _base ? _base->find(name) : nullptr;
}

// Base names come first; a redeclared name is listed twice.
std::vector<std::string> PropTable::names() const {
    std::vector<std::string> out = _base ? _base->names() : std::vector<std::string>{};
    for (auto& p : _props) out.push_back(p.name);
    return out;
}

const PropTable& PropertyHost::properties() const {
    static const PropTable empty(nullptr, {});
    return empty;
}

PropStatus PropertyHost::getProperty(std::string_view name, Value& out) const {
    if (const Prop* p = properties().find(name)) {
        if (!p->get) return PropStatus::NotReadable;
        out = p->get(*this);
        return PropStatus::Ok;
    }
    if (isDynamic()) {
        auto it = _dynamicProps.find(name);
        // An unset name on a dynamic host reads as a default Value with Ok, so get() does not
        // throw for it.
        out = it == _dynamicProps.end() ? Value() : it->second;
        return PropStatus::Ok;
    }
    return PropStatus::Missing;
}

PropStatus PropertyHost::setProperty(std::string_view name, const Value& v) {
    if (const Prop* p = properties().find(name)) {
        if (!p->set) return PropStatus::NotWritable;
        Value plain = v;
        if (plain.isNone() && p->type != ValueType::None) {
            switch (p->type) {
                case ValueType::Bool: plain = Value(false); break;
                // A none written to a Text property arrives as the four letters "null", not as an
                // empty string.
                case ValueType::Text: plain = Value("null"); break;
                case ValueType::Number: plain = Value(0.0); break;
                case ValueType::Int: plain = Value(int32_t(0)); break;
                default: break;
            }
        }
        p->set(*this, plain);
        return PropStatus::Ok;
    }
    if (isDynamic()) {
        _dynamicProps[std::string(name)] = v;
        return PropStatus::Ok;
    }
    return PropStatus::Missing;
}

std::shared_ptr<DisplayObject> PropertyHost::getObjectProperty(std::string_view name) {
    if (const Prop* p = properties().find(name))
        if (p->object) return p->object(*this);
    return nullptr;
}

// Goes through the virtual getObjectProperty, so a subclass that overrides that one is honoured
// here too.
std::shared_ptr<PropertyHost> PropertyHost::getHostProperty(std::string_view name) { return getObjectProperty(name); }

// Looks at declared properties only: a name stored on a dynamic host still gives false.
bool PropertyHost::hasProperty(std::string_view name) const { return properties().find(name) != nullptr; }

Value PropertyHost::get(std::string_view name) const {
    Value v;
    if (getProperty(name, v) != PropStatus::Ok)
        throw std::logic_error("Property " + std::string(name) + " not found on " + className());
    return v;
}

void PropertyHost::set(std::string_view name, const Value& v) {
    PropStatus s = setProperty(name, v);
    if (s == PropStatus::NotWritable)
        throw std::logic_error("Property " + std::string(name) + " is read-only on " + className());
    if (s != PropStatus::Ok)
        throw std::logic_error("Property " + std::string(name) + " not found on " + className());
}

}  // namespace rt
