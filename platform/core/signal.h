#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sp {

// Identifies one listener of a Signal. Adding a listener under a key that is
// already present replaces nothing and adds nothing: listening twice with the
// same handler counts once.
using ListenerKey = std::uintptr_t;

// Makes a key from any address (a module, a member, a handler object).
inline ListenerKey key_of(void const* p) { return reinterpret_cast<ListenerKey>(p); }

// An ordered list of listeners. Emitting is safe while listeners add or remove
// listeners (also themselves): a listener removed during an emit is not called
// afterwards, one added during an emit is called from the next emit on.
template <typename... Args> class Signal {
public:
    using Handler = std::function<void(Args...)>;

    // Adds a listener under its key; returns false when the key is already there.
    bool add(ListenerKey key, Handler handler)
    {
        if (has(key))
            return false;
        m_entries.push_back(std::make_shared<Entry>(Entry { key, std::move(handler), true }));
        return true;
    }

    // Adds a listener under a fresh key and returns that key.
    ListenerKey add(Handler handler)
    {
        ListenerKey key = next_fresh_key();
        add(key, std::move(handler));
        return key;
    }

    // Removes the listener with this key; returns false when there was none.
    bool remove(ListenerKey key)
    {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](auto& e) { return e->key == key; });
        if (it == m_entries.end())
            return false;
        (*it)->live = false;
        m_entries.erase(it);
        return true;
    }

    bool has(ListenerKey key) const
    {
        return std::any_of(m_entries.begin(), m_entries.end(), [&](auto& e) { return e->key == key; });
    }

    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    void clear()
    {
        for (auto& e : m_entries)
            e->live = false;
        m_entries.clear();
    }

    // Calls every listener present when the emit starts, in the order added.
    void emit(Args... args) const
    {
        auto snapshot = m_entries;
        for (auto& e : snapshot) {
            if (e->live)
                e->handler(args...);
        }
    }

private:
    struct Entry {
        ListenerKey key;
        Handler handler;
        bool live;
    };

    static ListenerKey next_fresh_key()
    {
        // Fresh keys are odd numbers counting down from the top of the range,
        // where no object address lives.
        static ListenerKey counter = ~ListenerKey(0);
        counter -= 2;
        return counter;
    }

    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace sp
