/*
 * Checks how a Linux app's desktop file and window class become the identifier the rest of the
 * program uses, and that posting a paste chord fails quietly without a display.
 */
#include "platform/workspace/Workspace.h"
#include "platform/keyboard/KeyEventPoster.h"

#include <gtest/gtest.h>

namespace voxlet::platform {
namespace {

TEST(WorkspaceTest, WellKnownLinuxAppsGetTheirKnownIdentifiers) {
    struct Case {
        const char* desktop;
        const char* wmClass;
        const char* expected;
    };
    // Unknown apps show the fallbacks: a desktop file gives its id with the letter case kept, a
    // class alone is lowercased, so Text_fields_app gives text_fields_app, and two empty inputs
    // give an empty identifier.
    const Case cases[] = {
        {"google-chrome.desktop", "Google-chrome", "com.google.chrome"},
        {"", "firefox", "org.mozilla.firefox"},
        {"code.desktop", "Code", "com.microsoft.vscode"},
        {"", "Alacritty", "org.alacritty"},
        {"org.gnome.TextEditor.desktop", "gnome-text-editor", "org.gnome.TextEditor"},
        {"", "Text_fields_app", "text_fields_app"},
        {"", "", ""},
        {"org.gnome.Terminal.desktop", "Gnome-terminal", "com.apple.terminal"},
        {"", "XTerm", "com.apple.terminal"},
        {"org.kde.konsole.desktop", "konsole", "com.apple.terminal"},
        {"", "Chromium", "com.google.chrome"},
        {"", "firefox-esr", "org.mozilla.firefox"},
        {"", "Slack", "com.tinyspeck.slackmacgap"},
        {"", "discord", "com.hnc.Discord"},
        {"", "kitty", "net.kovidgoyal.kitty"},
        {"org.wezfurlong.wezterm.desktop", "org.wezfurlong.wezterm", "com.github.wez.wezterm"},
        {"com.mitchellh.ghostty.desktop", "com.mitchellh.ghostty", "com.mitchellh.ghostty"},
        {"org.gnome.seahorse.Application.desktop", "Seahorse", "com.apple.keychainaccess"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundleIdentifierForLinuxApp(c.desktop, c.wmClass), c.expected) << c.wmClass;
    // The instance counts before the class.
    EXPECT_EQ(bundleIdentifierForLinuxApp("", "Google-chrome", "slack"),
              "com.tinyspeck.slackmacgap");
}

TEST(WorkspaceTest, NoDisplayNoPasteChord) {
    // Relies on no X server answering at :4243. The result of live() is used unchecked, so it must
    // be an object even then, and the failure shows as false from postPasteChord.
    EXPECT_FALSE(KeyEventPoster::live(":4243")->postPasteChord(PasteChord::standard));
}

} // namespace
} // namespace voxlet::platform
