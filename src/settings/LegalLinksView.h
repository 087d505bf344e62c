#pragma once

#include "settings/LegalLinks.h"

#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace voxlet {

// A flat button drawn as a link: the link colour, no frame, a pointing hand.
class LinkButton : public QPushButton {
    Q_OBJECT

public:
    explicit LinkButton(const QString& title, QWidget* parent = nullptr);
};

// Two centred rows of links: "Privacy Policy · Terms of Use" and "Support · <address>". A link
// the build leaves out is left out with its separator. The block keeps its ideal size: nothing
// in it wraps or is squeezed.
class LegalLinksView : public QWidget {
    Q_OBJECT

public:
    // Hands a link to the desktop; true when it was opened.
    using Opener = std::function<bool(const QUrl&)>;

    // `open` left empty opens through the workspace.
    explicit LegalLinksView(LegalLinks links = LegalLinks::main(), Opener open = {},
                            QWidget* parent = nullptr);

    // The running program's destinations.
    static std::optional<QUrl> privacyURL() { return LegalLinks::main().privacyURL; }
    static std::optional<QUrl> termsURL() { return LegalLinks::main().termsURL; }
    static std::optional<QUrl> supportURL() { return LegalLinks::main().supportURL; }
    static std::optional<QUrl> supportMailURL() { return LegalLinks::main().supportMailURL; }

    // The workspace's open(url).
    static Opener liveOpener();
};

} // namespace voxlet
