/*
 * Finds out which desktop is running and starts the program that shows a given settings page. The
 * desktop name selects an ordered list of candidate commands, the first one that resolves to a
 * path wins, and open() starts it. Lookup and start go through two replaceable functions, so the
 * selection can run without touching the real system. Nothing found is an ordinary result,
 * reported as an empty optional or false.
 */
#include "platform/desktop/DesktopSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace voxlet::platform {

DesktopEnvironment desktopEnvironmentFrom(const QString& currentDesktop) {
    static const std::pair<const char*, DesktopEnvironment> names[] = {
        {"gnome", DesktopEnvironment::gnome},
        {"gnome-classic", DesktopEnvironment::gnome},
        {"gnome-flashback", DesktopEnvironment::gnome},
        {"unity", DesktopEnvironment::gnome},
        {"kde", DesktopEnvironment::kde},
        {"plasma", DesktopEnvironment::kde},
        {"xfce", DesktopEnvironment::xfce},
        {"x-cinnamon", DesktopEnvironment::cinnamon},
        {"cinnamon", DesktopEnvironment::cinnamon},
        {"mate", DesktopEnvironment::mate},
        {"budgie", DesktopEnvironment::budgie},
        {"budgie-desktop", DesktopEnvironment::budgie},
        {"lxqt", DesktopEnvironment::lxqt},
    };
    // The order of the list decides, not the order of the table. "ubuntu:GNOME" skips "ubuntu",
    // which matches nothing, and then gives gnome; "Budgie:GNOME" gives budgie, because that part
    // comes first.
    for (const QString& part : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().toLower();
        for (const auto& [known, desktop] : names)
            if (name == QLatin1String(known))
                return desktop;
    }
    return DesktopEnvironment::unknown;
}

DesktopEnvironment currentDesktopEnvironment() {
    // An unset variable reads as an empty string, which has no parts and therefore gives unknown.
    return desktopEnvironmentFrom(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

DesktopSettings::DesktopSettings(DesktopEnvironment desktop, FindProgram find, StartProgram start)
    : m_desktop(desktop), m_find(std::move(find)), m_start(std::move(start)) {
    // An empty function falls back to the real PATH search, and the start function below does the
    // same, so neither member is empty when it is called later.
    if (!m_find)
        m_find = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    if (!m_start)
        m_start = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
}

// The order is a preference, because command() stops at the first program it finds. An empty list
// is valid and means the desktop has no such page here.
QList<SettingsCommand> DesktopSettings::candidates(DesktopEnvironment desktop,
                                                   DesktopSettingsPage page) {
    using D = DesktopEnvironment;
    // The place goes through UTF-8 because its "›" lies outside Latin-1; the program names are
    // plain ASCII.
    const auto c = [](const char* program, QStringList arguments, const char* place) {
        return SettingsCommand{QString::fromLatin1(program), std::move(arguments),
                               QString::fromUtf8(place)};
    };
    QList<SettingsCommand> list;
    if (page == DesktopSettingsPage::sound) {
        switch (desktop) {
        case D::gnome:
            list = {c("gnome-control-center", {"sound"}, "Settings › Sound")};
            break;
        case D::budgie:
            list = {c("budgie-control-center", {"sound"}, "Budgie Control Center › Sound")};
            break;
        case D::kde:
            // All four entries open the same module and differ only in the program, so whichever
            // of them is installed serves.
            list = {c("systemsettings", {"kcm_pulseaudio"}, "System Settings › Audio"),
                    c("systemsettings5", {"kcm_pulseaudio"}, "System Settings › Audio"),
                    c("kcmshell6", {"kcm_pulseaudio"}, "System Settings › Audio"),
                    c("kcmshell5", {"kcm_pulseaudio"}, "System Settings › Audio")};
            break;
        case D::cinnamon:
            list = {c("cinnamon-settings", {"sound"}, "System Settings › Sound")};
            break;
        case D::mate:
            list = {c("mate-volume-control", {}, "Control Center › Sound")};
            break;
        // These have no sound program of their own in the list and rely on the volume controls
        // appended below.
        case D::xfce:
        case D::lxqt:
        case D::unknown:
            break;
        }
        // The volume controls of PulseAudio and PipeWire, on any desktop; tab 4 lists inputs.
        list.append(c("pavucontrol", {"--tab=4"}, "Volume Control › Input Devices"));
        list.append(c("pavucontrol-qt", {}, "Volume Control"));
        return list;
    }
    switch (desktop) {
    case D::xfce:
        list = {c("xfce4-accessibility-settings", {}, "Settings Manager › Accessibility")};
        break;
    case D::mate:
        list = {c("mate-at-properties", {}, "Control Center › Assistive Technologies")};
        break;
    default:
        // GNOME, KDE and the others keep that switch out of their settings.
        break;
    }
    return list;
}

std::optional<SettingsCommand> DesktopSettings::command(DesktopSettingsPage page) const {
    // Iterates by copy, because the bare name is replaced by the full path before returning. On
    // KDE with only kcmshell5 installed, three lookups come back empty and the fourth returns that
    // program's path, with its arguments and place unchanged. The search runs on each call, so a
    // program installed later is found.
    for (SettingsCommand candidate : candidates(m_desktop, page)) {
        const QString path = m_find(candidate.program);
        if (path.isEmpty())
            continue;
        candidate.program = path;
        return candidate;
    }
    return std::nullopt;
}

bool DesktopSettings::open(DesktopSettingsPage page) const {
    const auto found = command(page);
    // The start function is not called when no candidate was found. True means only that the
    // process was started, not that the page appeared.
    return found && m_start(found->program, found->arguments);
}

std::optional<QString> DesktopSettings::accessibilitySwitchLabel(DesktopEnvironment desktop) {
    // These are the same two desktops that have an accessibility program in candidates(), so a
    // desktop added to one belongs in the other as well.
    if (desktop == DesktopEnvironment::xfce || desktop == DesktopEnvironment::mate)
        return QStringLiteral("Enable assistive technologies");
    return std::nullopt;
}

std::shared_ptr<DesktopSettings> DesktopSettings::live() {
    // The desktop is read from the environment once, at the first call, and stays fixed for the
    // process.
    static const auto settings = std::make_shared<DesktopSettings>(currentDesktopEnvironment());
    return settings;
}

} // namespace voxlet::platform
