/*
 * Keeps a device list and its listeners in memory; each edit by the test calls the listeners of
 * the matching property before it returns.
 */
#include "support/FakeAudioDeviceList.h"

#include <algorithm>

namespace voxlet::test {

void FakeAudioDeviceList::setDevices(
    std::optional<std::vector<platform::AudioDeviceProperties>> devices) {
    m_devices = std::move(devices);
    notify(Property::Devices);
}

void FakeAudioDeviceList::changeDefaultInput() {
    notify(Property::DefaultInput);
}

platform::AudioDeviceList::Token FakeAudioDeviceList::addListener(Property property,
                                                                  Listener listener) {
    // The shared entry is itself the token, so removeListener() finds it by pointer identity.
    auto entry = std::make_shared<Entry>(Entry{property, std::move(listener)});
    m_listeners.push_back(entry);
    return entry;
}

void FakeAudioDeviceList::removeListener(const Token& token) {
    std::erase_if(m_listeners, [&](const auto& entry) { return entry == token; });
}

// Walks a copy, so a listener may add or remove listeners meanwhile; one added during the round
// waits for the next.
void FakeAudioDeviceList::notify(Property property) {
    // Each listener is called only while registered, as by the live list.
    const auto listeners = m_listeners;
    for (const auto& entry : listeners) {
        if (entry->property == property &&
            std::ranges::find(m_listeners, entry) != m_listeners.end())
            entry->listener();
    }
}

} // namespace voxlet::test
