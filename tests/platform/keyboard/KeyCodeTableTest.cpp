#include "platform/keyboard/KeyCodeTable.h"

#include <gtest/gtest.h>

namespace voxlet::platform {
namespace {

TEST(KeyCodeTableTest, MapsByPhysicalPosition) {
    const std::pair<quint16, quint8> pairs[] = {
        {0, 38},   // A
        {49, 65},  // Space
        {122, 67}, // F1
        {58, 64},  // Left Option = Left Alt
        {61, 108}, // Right Option = Right Alt
        {55, 133}, // Left Command = Left Super
        {54, 134}, // Right Command = Right Super
        {59, 37},  // Left Control
        {62, 105}, // Right Control
        {56, 50},  // Left Shift
        {60, 62},  // Right Shift
        {57, 66},  // Caps Lock
        {40, 45},  // K
        {53, 9},   // Esc
    };
    for (const auto& [mac, x] : pairs) {
        EXPECT_EQ(KeyCodeTable::xKeycode(mac), std::optional<quint8>(x)) << mac;
        EXPECT_EQ(KeyCodeTable::macKeyCodeOfX(x), std::optional<quint16>(mac)) << mac;
    }
    EXPECT_EQ(KeyCodeTable::xKeycode(63), std::nullopt); // fn has no position
    EXPECT_EQ(KeyCodeTable::xKeycode(128), std::nullopt);
    EXPECT_EQ(KeyCodeTable::macKeyCodeOfX(7), std::nullopt);
    EXPECT_EQ(KeyCodeTable::macKeyCodeOfX(300), std::nullopt);
}

TEST(KeyCodeTableTest, EveryMappedCodeRoundTrips) {
    for (quint16 mac = 0; mac < 128; ++mac) {
        const auto x = KeyCodeTable::xKeycode(mac);
        if (x) {
            EXPECT_EQ(KeyCodeTable::macKeyCodeOfX(*x), std::optional<quint16>(mac)) << mac;
        }
    }
}

TEST(KeyCodeTableTest, ModifierPositionsSetTheirDeviceAndGenericBits) {
    EXPECT_EQ(KeyCodeTable::modifierFlags(56), std::optional<quint64>(0x20002));
    EXPECT_EQ(KeyCodeTable::modifierFlags(61), std::optional<quint64>(0x80040));
    EXPECT_EQ(KeyCodeTable::modifierFlags(54), std::optional<quint64>(0x100010));
    EXPECT_EQ(KeyCodeTable::modifierFlags(62), std::optional<quint64>(0x42000));
    EXPECT_EQ(KeyCodeTable::modifierFlags(57), std::nullopt);
    EXPECT_EQ(KeyCodeTable::modifierFlags(63), std::nullopt);
    EXPECT_EQ(KeyCodeTable::modifierFlags(0), std::nullopt);
}

} // namespace
} // namespace voxlet::platform
