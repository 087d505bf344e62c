/*
 * Checks how a recording state and a lost-permission flag turn into a tray icon, from the choice
 * of symbol, tint and label, through the drawn symbol, to the finished status image. The choice
 * and tooltip tests compare tables of expected values, while the last test paints each icon onto
 * panel colours and counts the pixels that contrast with them. No application state is needed,
 * since the functions under test take all their input as arguments.
 */
#include "menubar/MenuBarIconChoice.h"
#include "menubar/StatusImage.h"
#include "menubar/SymbolImage.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using Tint = MenuBarIconChoice::Tint;

// The lost flag changes the icon only for the idle state: recording and the first error case pass
// true and still expect their usual symbol and tint.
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
        // Either symbol may be the one available, but the fallback must be drawable in every case,
        // as the next check demands.
        EXPECT_TRUE(hasSymbol(choice.symbol) || hasSymbol(choice.fallbackSymbol));
        EXPECT_FALSE(symbolImage(choice.fallbackSymbol, Qt::black).isNull());
    }
    // An unknown name gives a null icon, so the null checks in the loop can really tell a missing
    // symbol from a drawn one.
    EXPECT_TRUE(symbolImage("no.such.symbol", Qt::black).isNull());
}

// Qt's pixmap cache holds what an icon painted under the icon's key: the same symbol asked for
// again (each frame of the indicator, each state of a button) must be the same icon, or the
// cache grows with every call.
TEST(SymbolImage, TheSameSymbolIsTheSameIcon) {
    const QIcon first = symbolImage("mic.fill", QColor(255, 59, 48), 16);
    EXPECT_EQ(symbolImage("mic.fill", QColor(255, 59, 48), 16).cacheKey(), first.cacheKey());
    // Each of these differs from the first icon in one respect only, colour, size or symbol, so
    // all three must be part of what identifies an icon.
    for (const QIcon& other : {symbolImage("mic.fill", Qt::black, 16),
                               symbolImage("mic.fill", QColor(255, 59, 48), 14),
                               symbolImage("gear", QColor(255, 59, 48), 16)})
        EXPECT_NE(other.cacheKey(), first.cacheKey());
}

// Unlike the icon, the tooltip reports a lost permission during recording too. The error's own
// text, "disk full", does not appear in it.
TEST(MenuBarIconChoice, TheToolTipNamesTheStateOrTheLostPermission) {
    const struct {
        RecordingState state;
        bool lost;
        const char* toolTip;
    } cases[] = {
        {RecordingState::idle(), false, "nuvolet: Ready"},
        {RecordingState::recording(), false, "nuvolet: Recording"},
        {RecordingState::processing(), false, "nuvolet: Processing"},
        {RecordingState::error("disk full"), false, "nuvolet: Error"},
        {RecordingState::idle(), true, "nuvolet: a permission was turned off"},
        {RecordingState::recording(), true, "nuvolet: a permission was turned off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuBarIconChoice::toolTip(c.state, c.lost), c.toolTip)
            << c.state.description().toStdString();
}

// Pixels of the icon drawn on `panel` that stand out from it.
int standingOut(const QIcon& icon, const QColor& panel, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(panel);
    QPainter painter(&image);
    icon.paint(&painter, QRect(0, 0, size, size));
    // Painting must be finished before the pixels are read back.
    painter.end();
    const auto lightness = [](QRgb rgb) {
        // The weights add up to 1, so lightness runs from 0 to 255 like the channels. On the 242
        // grey panel a pixel counts only if its lightness is below 152, on the 48 grey one only if
        // it is above 138.
        return 0.299 * qRed(rgb) + 0.587 * qGreen(rgb) + 0.114 * qBlue(rgb);
    };
    const double background = lightness(panel.rgb());
    int count = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            count += std::abs(lightness(image.pixel(x, y)) - background) > 90 ? 1 : 0;
    return count;
}

TEST(StatusImage, EveryIconReadsOnLightAndDarkPanelsWhateverThePalette) {
    const RecordingState states[] = {RecordingState::idle(), RecordingState::recording(),
                                     RecordingState::processing(), RecordingState::error("x")};
    // The palettes' text colours: a light theme's and a dark theme's.
    for (const QColor& text : {QColor(Qt::black), QColor(Qt::white)})
        for (const RecordingState& state : states)
            for (const bool lost : {false, true})
                for (const QColor& panel : {QColor(Qt::white), QColor(242, 242, 242),
                                            QColor(Qt::black), QColor(48, 48, 48)}) {
                    // The palette's text colour and the panel colour vary independently, so black
                    // text is also tried on a black panel, where an icon drawn plainly in the text
                    // colour would vanish.
                    const QIcon icon = statusImage(MenuBarIconChoice::choice(state, lost), text);
                    ASSERT_FALSE(icon.isNull());
                    // At least a twelfth of the area must stand out, rounded down: 484 / 12 gives
                    // 40 pixels at size 22, and 1936 / 12 gives 161 at size 44.
                    for (const int size : {22, 44})
                        EXPECT_GE(standingOut(icon, panel, size), size * size / 12)
                            << "text " << text.name().toStdString() << ", panel "
                            << panel.name().toStdString() << ", "
                            << state.description().toStdString() << (lost ? " (lost)" : "") << ", "
                            << size << " px";
                }
}

} // namespace
} // namespace voxlet
