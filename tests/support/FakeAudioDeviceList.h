#pragma once

#include "platform/audio/AudioDeviceList.h"

namespace voxlet::test {

// A device list that tests edit; listeners run synchronously on the editing (main) thread.
class FakeAudioDeviceList final : public platform::AudioDeviceList {
public:
    // Nothing makes the list unreadable.
    void setDevices(std::optional<std::vector<platform::AudioDeviceProperties>> devices);
    void changeDefaultInput();
    int listenerCount() const { return int(m_listeners.size()); }

    std::optional<std::vector<platform::AudioDeviceProperties>> devices() const override {
        return m_devices;
    }
    Token addListener(Property property, Listener listener) override;
    void removeListener(const Token& token) override;

private:
    struct Entry {
        Property property;
        Listener listener;
    };
    void notify(Property property);

    std::optional<std::vector<platform::AudioDeviceProperties>> m_devices{std::in_place};
    std::vector<std::shared_ptr<Entry>> m_listeners;
};

} // namespace voxlet::test
