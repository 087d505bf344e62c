/*
 * Reads Qt's audio inputs afresh on each request and turns Qt's one change signal into notices for
 * two kinds of listener. The id of the last known default input is kept, so that a signal can be
 * recognised as a moved default. Users share one instance, which lives as long as somebody holds
 * it.
 */
#include "platform/audio/AudioDeviceList.h"
#include "platform/audio/QtAudioDevices.h"

#include <QMediaDevices>
#include <QObject>

#include <algorithm>

namespace voxlet::platform {

namespace {

class QtAudioDeviceList final : public AudioDeviceList {
public:
    QtAudioDeviceList() {
        m_defaultId = QMediaDevices::defaultAudioInput().id();
        QObject::connect(&m_devices, &QMediaDevices::audioInputsChanged, &m_devices,
                         [this] { onInputsChanged(); });
    }

    std::optional<std::vector<AudioDeviceProperties>> devices() const override {
        std::vector<AudioDeviceProperties> result;
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
            const QAudioFormat format = device.preferredFormat();
            AudioDeviceProperties entry;
            entry.id = qtaudio::deviceIdFor(device.id());
            // Without a valid preferred format the device's maximum channel count stands in, and
            // the sample rate below stays absent.
            entry.inputChannels =
                format.isValid() ? format.channelCount() : device.maximumChannelCount();
            entry.name = device.description();
            entry.uid = QString::fromUtf8(device.id());
            if (format.isValid())
                entry.nominalSampleRate = format.sampleRate();
            result.push_back(std::move(entry));
        }
        return result;
    }

    Token addListener(Property property, Listener listener) override {
        auto entry = std::make_shared<Entry>(Entry{property, std::move(listener)});
        m_listeners.push_back(entry);
        // The token is the registered entry itself, so removeListener() finds it by pointer
        // identity.
        return entry;
    }

    void removeListener(const Token& token) override {
        std::erase_if(m_listeners, [&](const auto& entry) { return entry == token; });
    }

private:
    struct Entry {
        Property property;
        Listener listener;
    };

    void onInputsChanged() {
        const QByteArray defaultId = QMediaDevices::defaultAudioInput().id();
        // Plugging in a second microphone while the default stays put calls the Devices listeners
        // alone; if the default moves with it, the DefaultInput listeners are called too. The new
        // id is stored before the calls, so the next signal is compared with it.
        const bool defaultChanged = defaultId != m_defaultId;
        m_defaultId = defaultId;
        // A listener may remove itself or another one: each is called only while registered.
        const auto listeners = m_listeners;
        for (const auto& entry : listeners) {
            const bool wanted = entry->property == Property::Devices ||
                                (defaultChanged && entry->property == Property::DefaultInput);
            if (wanted && std::ranges::find(m_listeners, entry) != m_listeners.end())
                entry->listener();
        }
    }

    QMediaDevices m_devices;
    QByteArray m_defaultId;
    std::vector<std::shared_ptr<Entry>> m_listeners;
};

} // namespace

std::shared_ptr<AudioDeviceList> AudioDeviceList::live() {
    // A weak pointer: the list goes with its last user, and a later call builds a new one with no
    // listeners.
    static std::weak_ptr<AudioDeviceList> shared;
    auto list = shared.lock();
    if (!list) {
        list = std::make_shared<QtAudioDeviceList>();
        shared = list;
    }
    return list;
}

} // namespace voxlet::platform
