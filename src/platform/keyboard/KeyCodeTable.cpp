/*
 * Converts key codes between mac virtual key codes, evdev codes and X keycodes through a single
 * list of position pairs. The pairs are expanded once, on first use, into two arrays that serve as
 * direct lookups in either direction. The X functions add or remove the offset of 8 and leave the
 * lookup to the evdev functions. A code without a partner gives an empty optional, so callers must
 * check before they dereference.
 */
#include "platform/keyboard/KeyCodeTable.h"

#include <array>
#include <utility>

namespace voxlet::platform::KeyCodeTable {

namespace {

// mac virtual key code, evdev code.
constexpr std::pair<quint16, quint16> positions[] = {
    {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},    {5, 34},    {6, 44},   {7, 45},
    {8, 46},    {9, 47},    {10, 86},   {11, 48},   {12, 16},   {13, 17},   {14, 18},  {15, 19},
    {16, 21},   {17, 20},   {18, 2},    {19, 3},    {20, 4},    {21, 5},    {22, 7},   {23, 6},
    {24, 13},   {25, 10},   {26, 8},    {27, 12},   {28, 9},    {29, 11},   {30, 27},  {31, 24},
    {32, 22},   {33, 26},   {34, 23},   {35, 25},   {36, 28},   {37, 38},   {38, 36},  {39, 40},
    {40, 37},   {41, 39},   {42, 43},   {43, 51},   {44, 53},   {45, 49},   {46, 50},  {47, 52},
    {48, 15},   {49, 57},   {50, 41},   {51, 14},   {53, 1},    {54, 126},  {55, 125}, {56, 42},
    {57, 58},   {58, 56},   {59, 29},   {60, 54},   {61, 100},  {62, 97},   {64, 187}, {65, 83},
    {67, 55},   {69, 78},   {71, 69},   {72, 115},  {73, 114},  {74, 113},  {75, 98},  {76, 96},
    {78, 74},   {79, 188},  {80, 189},  {81, 117},  {82, 82},   {83, 79},   {84, 80},  {85, 81},
    {86, 75},   {87, 76},   {88, 77},   {89, 71},   {90, 190},  {91, 72},   {92, 73},  {93, 124},
    {94, 89},   {95, 121},  {96, 63},   {97, 64},   {98, 65},   {99, 61},   {100, 66}, {101, 67},
    {103, 87},  {105, 183}, {106, 186}, {107, 184}, {109, 68},  {110, 127}, {111, 88}, {113, 185},
    {114, 110}, {115, 102}, {116, 104}, {117, 111}, {118, 62},  {119, 107}, {120, 60}, {121, 109},
    {122, 59},  {123, 105}, {124, 106}, {125, 108}, {126, 103},
};

// Both arrays hold -1 where there is no partner; 0 would not do, since mac code 0 is a real key
// (evdev 30). A new pair must keep mac below 128 and evdev below 256, the array sizes, and a
// repeated code would overwrite the earlier entry.
struct Tables {
    std::array<int, 128> toEvdev{};
    std::array<int, 256> toMac{};
    Tables() {
        toEvdev.fill(-1);
        toMac.fill(-1);
        for (const auto& [mac, evdev] : positions) {
            toEvdev[mac] = evdev;
            toMac[evdev] = mac;
        }
    }
};

const Tables& tables() {
    // Built on the first call; C++ makes that initialization thread-safe, and the tables do not
    // change afterwards.
    static const Tables t;
    return t;
}

} // namespace

std::optional<quint16> evdevCode(quint16 mac) {
    // The range check comes first because it guards the array index.
    if (mac >= 128 || tables().toEvdev[mac] < 0)
        return std::nullopt;
    return quint16(tables().toEvdev[mac]);
}

std::optional<quint16> macKeyCode(quint16 evdev) {
    if (evdev >= 256 || tables().toMac[evdev] < 0)
        return std::nullopt;
    return quint16(tables().toMac[evdev]);
}

// Mac 9 is evdev 47, so X keycode 55. Sums above 255 are refused because they would not fit the
// quint8 result.
std::optional<quint8> xKeycode(quint16 mac) {
    const auto evdev = evdevCode(mac);
    if (!evdev || *evdev + 8 > 255)
        return std::nullopt;
    return quint8(*evdev + 8);
}

std::optional<quint16> macKeyCodeOfX(quint32 x) {
    // Checked before the subtraction, which would wrap around for an unsigned value below 8.
    if (x < 8 || x > 255)
        return std::nullopt;
    return macKeyCode(quint16(x - 8));
}

// The generic bit is the same for the left and right key, the device bit differs: left Shift gives
// 0x20002, right Shift 0x20004. Combining the flags of all held keys with OR therefore keeps the
// generic bit until both are up.
std::optional<quint64> modifierFlags(quint16 mac) {
    switch (mac) {
    case 59:
        return 0x1 | 0x40000; // Left Control
    case 62:
        return 0x2000 | 0x40000; // Right Control
    case 56:
        return 0x2 | 0x20000; // Left Shift
    case 60:
        return 0x4 | 0x20000; // Right Shift
    case 55:
        return 0x8 | 0x100000; // Left Command
    case 54:
        return 0x10 | 0x100000; // Right Command
    case 58:
        return 0x20 | 0x80000; // Left Option
    case 61:
        return 0x40 | 0x80000; // Right Option
    default:
        return std::nullopt;
    }
}

} // namespace voxlet::platform::KeyCodeTable
