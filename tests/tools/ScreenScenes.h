#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QWidget>

#include <functional>

namespace voxlet::screens {

// Called with each scene's name and its window, shown and settled; false marks a failure.
using SceneVisitor = std::function<bool(const QString& name, QWidget& window)>;

// The settings panes and their states, the tray popover and the floating indicator's states,
// by name; with the onboarding windows, also the welcome's steps in each of its states and both
// data-privacy windows.
QStringList sceneNames(bool withOnboarding);

// Builds each scene (only those in `wanted`, when it names any; "onboarding" names all the
// onboarding windows), shows it and calls `visit`;
// the window goes once `visit` returns. False when a scene could not be built (reported on
// `out`) or a visit failed.
bool showScenes(const QStringList& wanted, bool withOnboarding, QTextStream& out,
                const SceneVisitor& visit);

} // namespace voxlet::screens
