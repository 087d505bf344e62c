#include "menubar/MenuBarIconChoice.h"
#include "menubar/SymbolImage.h"

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using Tint = MenuBarIconChoice::Tint;

TEST(MenuBarIconChoice, FollowsTheStateAndShowsALossOnlyWhileIdle) {
    struct Case {
        RecordingState state;
        bool lost;
        MenuBarIconChoice expected;
    };
    const Case cases[] = {
        {RecordingState::idle(), false, {"mic", "mic", Tint::none, "Ready"}},
        {RecordingState::idle(),
         true,
         {"mic.badge.xmark", "mic.slash", Tint::orange,
          "A permission was turned off. Open nuvolet to fix it."}},
        {RecordingState::recording(), true, {"mic.fill", "mic.fill", Tint::red, "Recording"}},
        {RecordingState::processing(),
         false,
         {"ellipsis.circle", "ellipsis.circle", Tint::orange, "Processing"}},
        {RecordingState::error("a"),
         true,
         {"exclamationmark.triangle", "exclamationmark.triangle", Tint::yellow, "Error"}},
        {RecordingState::error("b"),
         false,
         {"exclamationmark.triangle", "exclamationmark.triangle", Tint::yellow, "Error"}},
    };
    for (const Case& c : cases) {
        const MenuBarIconChoice choice = MenuBarIconChoice::choice(c.state, c.lost);
        EXPECT_EQ(choice, c.expected) << c.state.description().toStdString();
        EXPECT_TRUE(hasSymbol(choice.symbol) || hasSymbol(choice.fallbackSymbol));
        EXPECT_FALSE(symbolImage(choice.fallbackSymbol, Qt::black).isNull());
    }
    EXPECT_TRUE(symbolImage("no.such.symbol", Qt::black).isNull());
}

} // namespace
} // namespace voxlet
