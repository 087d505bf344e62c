#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet::platform {

// The desktops whose settings programs are known.
enum class DesktopEnvironment { gnome, kde, xfce, cinnamon, mate, budgie, lxqt, unknown };

// The desktop named by XDG_CURRENT_DESKTOP's colon-separated list ("ubuntu:GNOME",
// "KDE", "X-Cinnamon"): the first name it knows, in any letter case; else unknown.
DesktopEnvironment desktopEnvironmentFrom(const QString& currentDesktop);
// The desktop of this session, from the environment.
DesktopEnvironment currentDesktopEnvironment();

// A page of the desktop's settings.
enum class DesktopSettingsPage {
    sound,
    // Where the desktop has one, the switch for the session's assistive technologies.
    accessibility,
};

// A settings program, started with fixed arguments, and where it leads in the desktop's words.
struct SettingsCommand {
    QString program; // a name to find on PATH; a full path once found
    QStringList arguments;
    QString place; // "Settings › Sound"

    bool operator==(const SettingsCommand&) const = default;
};

// Opens the desktop's settings pages: the first program of a page found on PATH, started
// detached with its fixed argument list (never through a shell).
class DesktopSettings {
public:
    // The full path of a program on PATH, empty when there is none.
    using FindProgram = std::function<QString(const QString& name)>;
    // Starts a program detached; false when it could not be started.
    using StartProgram = std::function<bool(const QString& program, const QStringList& arguments)>;

    explicit DesktopSettings(DesktopEnvironment desktop, FindProgram find = {},
                             StartProgram start = {});

    DesktopEnvironment desktop() const { return m_desktop; }

    // The programs tried for a page, in order: the desktop's own, then for sound the
    // desktop-neutral volume controls.
    static QList<SettingsCommand> candidates(DesktopEnvironment desktop, DesktopSettingsPage page);
    // The first candidate found, with its full path; none when nothing is installed.
    std::optional<SettingsCommand> command(DesktopSettingsPage page) const;
    // Starts `command(page)`; false when there is none or it did not start.
    bool open(DesktopSettingsPage page) const;

    // The label of the desktop's switch for assistive technologies, where it has one
    // ("Enable assistive technologies"); it takes effect at the next login.
    static std::optional<QString> accessibilitySwitchLabel(DesktopEnvironment desktop);

    // This session's desktop, PATH and QProcess::startDetached.
    static std::shared_ptr<DesktopSettings> live();

private:
    DesktopEnvironment m_desktop;
    FindProgram m_find;
    StartProgram m_start;
};

} // namespace voxlet::platform
