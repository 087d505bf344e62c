# Precompiled headers: the standard, Qt and QCoro headers most files include, compiled once and
# reused by every target (REUSE_FROM), so that a file no longer parses them itself. One header
# serves the program's code, a second one adds GoogleTest for the tests.
#
# GCC takes a precompiled header only where the code-generation flags match and no macro the
# headers test is defined differently; CMake adds -Winvalid-pch, so a refused one shows as a
# warning. The headers are therefore built against Qt6::Core alone (the other modules' QT_*_LIB
# macros are tested by none of them), reaching the other modules' headers by their module paths.
# They link voxlet_options like every target, so the sanitizer build (VOXLET_SANITIZE) builds
# and uses them with its own flags. Build with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to check
# that each file includes what it uses.

set(voxlet_precompiled_headers
    <algorithm>
    <atomic>
    <chrono>
    <exception>
    <functional>
    <map>
    <memory>
    <mutex>
    <optional>
    <string>
    <utility>
    <variant>
    <vector>
    <QtCore/QByteArray>
    <QtCore/QCoreApplication>
    <QtCore/QDateTime>
    <QtCore/QDebug>
    <QtCore/QDir>
    <QtCore/QFile>
    <QtCore/QFileInfo>
    <QtCore/QHash>
    <QtCore/QJsonArray>
    <QtCore/QJsonDocument>
    <QtCore/QJsonObject>
    <QtCore/QList>
    <QtCore/QMap>
    <QtCore/QObject>
    <QtCore/QPointer>
    <QtCore/QSet>
    <QtCore/QString>
    <QtCore/QStringList>
    <QtCore/QTimer>
    <QtCore/QUrl>
    <QtCore/QVariant>
    <QtConcurrent/QtConcurrentRun>
    <QtNetwork/QNetworkAccessManager>
    <QtNetwork/QNetworkReply>
    <QtNetwork/QNetworkRequest>
    <QtGui/QIcon>
    <QtGui/QPainter>
    <QtWidgets/QApplication>
    <QtWidgets/QHBoxLayout>
    <QtWidgets/QLabel>
    <QtWidgets/QPushButton>
    <QtWidgets/QVBoxLayout>
    <QtWidgets/QWidget>
    <qcoro/qcorotask.h>)

# voxlet_add_precompiled_header(<name> LIBS <targets...> HEADERS <headers...>): the target
# <name>, whose only work is the precompiled header of the headers, built with the flags and
# definitions of voxlet_options and the targets named.
function(voxlet_add_precompiled_header name)
    cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
    # CMake builds a precompiled header as part of a target with a source of its own.
    add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaders.cpp)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF)
    target_link_libraries(${name} PRIVATE voxlet_options ${ARG_LIBS})
    target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

voxlet_add_precompiled_header(voxlet_pch
    LIBS Qt6::Core QCoro6::Core
    HEADERS ${voxlet_precompiled_headers})

# voxlet_precompiled_headers(<target>...): the targets reuse the program's precompiled header.
function(voxlet_precompiled_headers)
    foreach(target IN LISTS ARGN)
        target_precompile_headers(${target} REUSE_FROM voxlet_pch)
    endforeach()
endfunction()
