/*
 * Keeps a list of audio inputs that follows the system and resolves the chosen UID against it. The
 * constructor fills the list, then listens for changes of the devices and of the default input;
 * either one queues a full new enumeration, which replaces the list and emits
 * inputDevicesChanged(). The selection is stored separately as a UID, so a refresh doesn't alter
 * it.
 */
#include "audio/AudioDeviceManager.h"

#include <QHashFunctions>
#include <QPointer>

namespace voxlet {

QString AudioInputDevice::formatSummary() const {
    // The cast drops the fraction: 44100 gives "44kHz", while 800 stays in hertz as "800Hz".
    QString text = sampleRate >= 1000
                       ? QString::number(qint64(sampleRate / 1000)) + QStringLiteral("kHz")
                       : QString::number(qint64(sampleRate)) + QStringLiteral("Hz");
    text += QStringLiteral(", ");
    if (channelCount == 1)
        text += QStringLiteral("Mono");
    else if (channelCount == 2)
        text += QStringLiteral("Stereo");
    else
        text += QString::number(channelCount) + QStringLiteral("ch");
    return text;
}

size_t qHash(const AudioInputDevice& d, size_t seed) {
    return qHashMulti(seed, d.id, d.uid, d.name, d.sampleRate, d.channelCount);
}

AudioDeviceManager::AudioDeviceManager(std::shared_ptr<platform::AudioDeviceList> devices,
                                       QObject* parent)
    : QObject(parent), m_devices(std::move(devices)),
      m_selectedDeviceUID(QString::fromUtf8(systemDefaultUID)) {
    m_inputDevices = enumerateInputDevices(*m_devices);
    using Property = platform::AudioDeviceList::Property;
    m_deviceListListener = m_devices->addListener(Property::Devices, [this] { scheduleRefresh(); });
    m_defaultDeviceListener =
        m_devices->addListener(Property::DefaultInput, [this] { scheduleRefresh(); });
}

AudioDeviceManager::~AudioDeviceManager() {
    m_devices->removeListener(m_deviceListListener);
    m_devices->removeListener(m_defaultDeviceListener);
}

QList<AudioInputDevice>
AudioDeviceManager::enumerateInputDevices(const platform::AudioDeviceList& devices) {
    QList<AudioInputDevice> result;
    const auto listed = devices.devices();
    // A failed listing and a system without inputs both give an empty list.
    if (!listed)
        return result;
    for (const platform::AudioDeviceProperties& device : *listed) {
        // Needs a known, positive input channel count, which leaves out output-only devices; other
        // unknown properties become empty text or 0.
        if (!device.inputChannels || *device.inputChannels <= 0)
            continue;
        result.append(AudioInputDevice{
            device.id, device.uid.value_or(QString()), device.name.value_or(QString()),
            device.nominalSampleRate.value_or(0), *device.inputChannels});
    }
    return result;
}

QList<AudioInputDevice> AudioDeviceManager::enumerateInputDevices() {
    return enumerateInputDevices(*platform::AudioDeviceList::live());
}

void AudioDeviceManager::setInputDevices(const QList<AudioInputDevice>& devices) {
    m_inputDevices = devices;
    emit inputDevicesChanged(m_inputDevices);
}

void AudioDeviceManager::setSelectedDeviceUID(const QString& uid) {
    m_selectedDeviceUID = uid;
    emit selectedDeviceUIDChanged(m_selectedDeviceUID);
}

std::optional<platform::AudioDeviceId> AudioDeviceManager::selectedDeviceID() const {
    if (m_selectedDeviceUID == QLatin1String(systemDefaultUID))
        return std::nullopt;
    for (const AudioInputDevice& device : m_inputDevices) {
        if (device.uid == m_selectedDeviceUID)
            return device.id;
    }
    // A UID whose device is gone gives none, but it stays selected and resolves again once the
    // device is listed.
    return std::nullopt;
}

void AudioDeviceManager::scheduleRefresh() {
    // Queued, so the listener returns before the enumeration and the signal run in this object's
    // thread; Qt drops the call if the object is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { setInputDevices(enumerateInputDevices(*m_devices)); }, Qt::QueuedConnection);
}

} // namespace voxlet
