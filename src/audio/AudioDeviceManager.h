#pragma once

#include "platform/audio/AudioDeviceList.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace voxlet {

// One audio input of the system.
struct AudioInputDevice {
    platform::AudioDeviceId id = 0;
    QString uid;
    QString name;
    double sampleRate = 0;
    int channelCount = 0;

    bool operator==(const AudioInputDevice&) const = default;

    // "48kHz, Stereo", "800Hz, 4ch", "0Hz, Mono".
    QString formatSummary() const;
};

size_t qHash(const AudioInputDevice& device, size_t seed = 0);

// Keeps the list of input devices current and turns the chosen device UID into the device id
// the recorder selects. Main thread only.
class AudioDeviceManager final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* systemDefaultUID = "system_default";

    explicit AudioDeviceManager(
        std::shared_ptr<platform::AudioDeviceList> devices = platform::AudioDeviceList::live(),
        QObject* parent = nullptr);
    ~AudioDeviceManager() override;

    static QList<AudioInputDevice> enumerateInputDevices(const platform::AudioDeviceList& devices);
    static QList<AudioInputDevice> enumerateInputDevices();
    // A fresh enumeration of this manager's device list.
    QList<AudioInputDevice> enumerateOwnInputDevices() const {
        return enumerateInputDevices(*m_devices);
    }

    const QList<AudioInputDevice>& inputDevices() const { return m_inputDevices; }
    void setInputDevices(const QList<AudioInputDevice>& devices);

    const QString& selectedDeviceUID() const { return m_selectedDeviceUID; }
    void setSelectedDeviceUID(const QString& uid);

    // None for "system_default" or a UID no listed device has.
    std::optional<platform::AudioDeviceId> selectedDeviceID() const;

signals:
    void inputDevicesChanged(const QList<voxlet::AudioInputDevice>& devices);
    void selectedDeviceUIDChanged(const QString& uid);

private:
    void scheduleRefresh();

    std::shared_ptr<platform::AudioDeviceList> m_devices;
    QList<AudioInputDevice> m_inputDevices;
    QString m_selectedDeviceUID;
    platform::AudioDeviceList::Token m_deviceListListener;
    platform::AudioDeviceList::Token m_defaultDeviceListener;
};

} // namespace voxlet
