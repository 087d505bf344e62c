#pragma once

#include <memory>

namespace voxlet::platform {

// Tells a coroutine whether the object that started it still exists: what QPointer does for a
// QObject, for any class. The owner holds a Lifetime member; its coroutines take a watch()
// before their first suspension and check it after every co_await before touching the owner.
// Used on the owner's thread.
class Lifetime {
public:
    class Watch {
    public:
        bool alive() const { return !m_token.expired(); }
        explicit operator bool() const { return alive(); }

    private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<const int> token) : m_token(std::move(token)) {}
        std::weak_ptr<const int> m_token;
    };

    Lifetime() = default;
    // A copy is a new object: watches of the original don't follow it.
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) { return *this; }

    Watch watch() const { return Watch(m_token); }

private:
    std::shared_ptr<const int> m_token = std::make_shared<const int>(0);
};

} // namespace voxlet::platform
