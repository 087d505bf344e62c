/*
 * Checks how AudioDeviceManager turns a fake platform device list into the input devices it
 * offers, and how it resolves a chosen UID to a device ID. The tests fill the fake list and read
 * the manager back, through the static enumeration or through an instance that listens for
 * changes. The last test covers the text form of a device's rate and channel count.
 */
#include "audio/AudioDeviceManager.h"

#include "support/FakeAudioDeviceList.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using platform::AudioDeviceProperties;

// The fields run ID, input channel count, name, UID and rate, with nullopt for a value that could
// not be read. An unreadable channel count drops the device just as zero does; an unreadable name,
// UID or rate does not.
std::vector<AudioDeviceProperties> sampleDevices() {
    return {
        {1, 2, QStringLiteral("Built-in Mic"), QStringLiteral("mic-uid"), 48000.0},
        {2, 0, QStringLiteral("Speakers"), QStringLiteral("out-uid"), 48000.0}, // output only
        {3, std::nullopt, QStringLiteral("Broken"), QStringLiteral("bad-uid"),
         44100.0},                                        // unreadable
        {4, 1, std::nullopt, std::nullopt, std::nullopt}, // nameless
        {5, 4, QStringLiteral("system_default"), QStringLiteral("system_default"), 800.0},
    };
}

TEST(AudioDeviceManager, ListsInputsOnlyWithDefaultsForUnreadableValues) {
    test::FakeAudioDeviceList list;
    list.setDevices(sampleDevices());
    const QList<AudioInputDevice> devices = AudioDeviceManager::enumerateInputDevices(list);
    const QList<AudioInputDevice> expected = {
        {1, QStringLiteral("mic-uid"), QStringLiteral("Built-in Mic"), 48000.0, 2},
        {4, QString(), QString(), 0.0, 1},
        {5, QStringLiteral("system_default"), QStringLiteral("system_default"), 800.0, 4},
    };
    EXPECT_EQ(devices, expected);

    // A list that cannot be read at all gives an empty result.
    list.setDevices(std::nullopt);
    EXPECT_TRUE(AudioDeviceManager::enumerateInputDevices(list).isEmpty());
}

TEST(AudioDeviceManager, SelectedDeviceIDFollowsTheUID) {
    auto list = std::make_shared<test::FakeAudioDeviceList>();
    list->setDevices(sampleDevices());
    AudioDeviceManager manager(list);
    EXPECT_EQ(manager.selectedDeviceUID(), QStringLiteral("system_default"));
    struct Case {
        const char* uid;
        std::optional<platform::AudioDeviceId> id;
    };
    // Device 5 is a real input whose UID is system_default, yet that UID resolves to no ID: the
    // reserved meaning wins over a match in the list.
    for (const Case c : {Case{"system_default", std::nullopt}, Case{"mic-uid", 1u},
                         Case{"out-uid", std::nullopt}, Case{"gone", std::nullopt}}) {
        manager.setSelectedDeviceUID(QString::fromUtf8(c.uid));
        EXPECT_EQ(manager.selectedDeviceID(), c.id) << c.uid;
    }
}

TEST(AudioDeviceManager, ListenersRefreshTheListAndAreRemovedWithTheManager) {
    auto list = std::make_shared<test::FakeAudioDeviceList>();
    {
        AudioDeviceManager manager(list);
        EXPECT_EQ(list->listenerCount(), 2);
        EXPECT_TRUE(manager.inputDevices().isEmpty());
        manager.setSelectedDeviceUID(QStringLiteral("mic-uid"));

        int changed = 0;
        QObject::connect(&manager, &AudioDeviceManager::inputDevicesChanged, &manager,
                         [&] { ++changed; });
        list->setDevices(sampleDevices());
        ASSERT_TRUE(test::waitUntil([&] { return changed >= 1; }));
        EXPECT_EQ(manager.inputDevices().size(), 3);
        EXPECT_EQ(manager.selectedDeviceID(), 1u);

        // The chosen device goes away: the selection stays, the system default is used.
        list->setDevices(std::vector<AudioDeviceProperties>{});
        list->changeDefaultInput();
        // The counter runs on from the first refresh, so it has to reach three: first list,
        // emptied list, default input change.
        ASSERT_TRUE(test::waitUntil([&] { return changed >= 3; }));
        EXPECT_TRUE(manager.inputDevices().isEmpty());
        EXPECT_EQ(manager.selectedDeviceUID(), QStringLiteral("mic-uid"));
        EXPECT_EQ(manager.selectedDeviceID(), std::nullopt);
    }
    EXPECT_EQ(list->listenerCount(), 0);
}

TEST(AudioInputDevice, FormatSummary) {
    struct Case {
        double rate;
        int channels;
        const char* text;
    };
    // Below 1000 the rate is shown in Hz, otherwise in kHz, and decimals are cut, so 999.9 gives
    // 999Hz and not 1kHz.
    for (const Case c :
         {Case{16000, 2, "16kHz, Stereo"}, Case{800, 4, "800Hz, 4ch"}, Case{0, 1, "0Hz, Mono"},
          Case{44100, 1, "44kHz, Mono"}, Case{999.9, 2, "999Hz, Stereo"}}) {
        AudioInputDevice device{1, {}, {}, c.rate, c.channels};
        EXPECT_EQ(device.formatSummary(), QString::fromUtf8(c.text)) << c.text;
    }
}

} // namespace
} // namespace voxlet
