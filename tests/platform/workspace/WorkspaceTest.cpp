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
    const Case cases[] = {
        {"google-chrome.desktop", "Google-chrome", "com.google.chrome"},
        {"", "firefox", "org.mozilla.firefox"},
        {"code.desktop", "Code", "com.microsoft.vscode"},
        {"", "Alacritty", "org.alacritty"},
        {"org.gnome.TextEditor.desktop", "gnome-text-editor", "org.gnome.TextEditor"},
        {"", "Text_fields_app", "text_fields_app"},
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundleIdentifierForLinuxApp(c.desktop, c.wmClass), c.expected) << c.wmClass;
}

TEST(WorkspaceTest, NoDisplayNoPasteChord) {
    EXPECT_FALSE(KeyEventPoster::live(":4243")->postPasteChord());
}

} // namespace
} // namespace voxlet::platform
