/*
 * Checks how desktop entry text is parsed and how its Exec value becomes an argument list. Two
 * layers of escaping are involved: string escapes of the file format are resolved first, then
 * splitExec applies the quoting rules of the command line. The first test feeds splitExec
 * directly, the second goes through the whole path from file text to arguments.
 */
#include "platform/DesktopEntry.h"

#include <gtest/gtest.h>

namespace voxlet::platform {
namespace {

TEST(DesktopEntryTest, ExecSplitsAsTheDesktopEntryFormatQuotes) {
    struct Case {
        const char* exec; // string escapes already resolved
        // No value means the text is malformed, such as an open quote or a lone backslash at the
        // end; an empty list means it is well formed but yields no arguments.
        std::optional<QStringList> arguments;
    };
    // Within double quotes a backslash escapes only a backslash, a quote, a dollar sign or a
    // backtick, so \x keeps its backslash. Field codes such as %u vanish, but a double-quoted one
    // still leaves an empty argument and a single-quoted one stays literal. A doubled percent sign
    // gives one, while an unknown code or a final percent sign stays as written.
    const Case cases[] = {
        {"nuvolet %u", QStringList{"nuvolet"}},
        {"/usr/bin/nuvolet %U --x", QStringList{"/usr/bin/nuvolet", "--x"}},
        {"  prog   a\tb ", QStringList{"prog", "a", "b"}},
        {R"("/opt/my apps/nuvolet" --x)", QStringList{"/opt/my apps/nuvolet", "--x"}},
        {R"("/opt/a\\b/\"q\$\`")", QStringList{R"(/opt/a\b/"q$`)"}},
        {R"("/opt/a\xb")", QStringList{R"(/opt/a\xb)"}},
        {R"(--name="a b"c)", QStringList{"--name=a bc"}},
        {R"(/opt/my\ app/run)", QStringList{"/opt/my app/run"}},
        {R"('/opt/a b' '%u')", QStringList{"/opt/a b", "%u"}},
        {R"(prog 100%% "50%%")", QStringList{"prog", "100%", "50%"}},
        {"prog --title=%c %i %f%F", QStringList{"prog", "--title="}},
        {"prog %z 5%", QStringList{"prog", "%z", "5%"}},
        {R"(prog "" "%u")", QStringList{"prog", "", ""}},
        {"%u", QStringList{}},
        {"", QStringList{}},
        {R"("/opt/unterminated)", std::nullopt},
        {R"(prog "a\")", std::nullopt},
        {"'/opt/unterminated", std::nullopt},
        {R"(trailing\)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopEntry::splitExec(QString::fromUtf8(c.exec)), c.arguments) << c.exec;
}

TEST(DesktopEntryTest, ValuesOfTheMainGroupWithEscapesBooleansAndNames) {
    // The Exec line has eight backslashes in this literal, which are four in the file, two after
    // the string escapes and one after the Exec quoting. Its carriage return must disappear too.
    const DesktopEntry entry = DesktopEntry::parse("# a comment\n"
                                                   "[Desktop Entry]\n"
                                                   "Name = Evil\x1b[31mApp\\tX \n"
                                                   "Name=second\n"
                                                   "GenericName=\\s\x07\\n\n"
                                                   "Comment=a\\;b \\\\ c\\s\n"
                                                   "Hidden=1\n"
                                                   "NoDisplay=0\n"
                                                   "Terminal=yes\n"
                                                   "Exec=\"/opt/a\\\\\\\\b\" %u\r\n"
                                                   "broken line\n"
                                                   "[Desktop Action new]\n"
                                                   "Icon=other\n");
    // The first of two equal keys wins, surrounding blanks are trimmed, and the raw value keeps
    // both the control character and the unresolved \t.
    EXPECT_EQ(entry.rawValue("Name"), QString("Evil\x1b[31mApp\\tX"));
    // The \t becomes a tab first, then the tab and the escape character are both dropped as
    // control characters; the printable "[31m" stays.
    EXPECT_EQ(entry.displayName("Name"), QString("Evil[31mAppX"));
    // Once resolved, this is a space, a bell and a newline: nothing visible is left, so there is
    // no name.
    EXPECT_EQ(entry.displayName("GenericName"), std::nullopt);
    // The escaped semicolon keeps its backslash in a plain string, and the space made from \s
    // survives because trimming happens before escapes are resolved.
    EXPECT_EQ(entry.string("Comment"), QString("a\\;b \\ c "));
    EXPECT_EQ(entry.boolean("Hidden"), true);
    EXPECT_EQ(entry.boolean("NoDisplay"), false);
    EXPECT_EQ(entry.boolean("Terminal"), std::nullopt);
    EXPECT_EQ(entry.boolean("Missing"), std::nullopt);
    EXPECT_EQ(entry.execArguments(), QStringList{"/opt/a\\b"});
    // Icon stands under a later group, and lookups cover the main group only.
    EXPECT_EQ(entry.rawValue("Icon"), std::nullopt);
    EXPECT_EQ(entry.rawValue("broken line"), std::nullopt);

    for (const char* text : {"[Desktop Entry]\nName=x\n", "[Other]\nExec=/usr/bin/x\n", ""})
        EXPECT_EQ(DesktopEntry::parse(text).execArguments(), std::nullopt) << text;
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nExec=\"cut\n").execArguments(), std::nullopt);
}

} // namespace
} // namespace voxlet::platform
