#pragma once

#include <QObject>
#include <QPointer>

#include <concepts>
#include <typeindex>
#include <unordered_map>

namespace quillmere {

// Holds one instance of each store, found by type. Putting a store in runs its start hook
// (`onRegistered()`) when it has one. The registry does not own what it holds; each
// application root (and each test fixture) has its own.
class ControllerRegistry {
public:
    template <typename T>
    T *put(T *controller) {
        m_entries[std::type_index(typeid(T))] = controller;
        if constexpr (requires(T *c) { c->onRegistered(); })
            controller->onRegistered();
        return controller;
    }

    // The registered instance, or nullptr when none of that type is registered.
    template <typename T>
    T *find() const {
        const auto it = m_entries.find(std::type_index(typeid(T)));
        if (it == m_entries.end())
            return nullptr;
        return static_cast<T *>(it->second.data());
    }

    template <typename T>
    bool contains() const {
        return find<T>() != nullptr;
    }

    // Forgets every entry.
    void clear() { m_entries.clear(); }

private:
    std::unordered_map<std::type_index, QPointer<QObject>> m_entries;
};

} // namespace quillmere
