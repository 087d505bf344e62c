/*
 * Lays out the legal and support links as small flat buttons in centred rows and passes a clicked
 * link's URL to an opener function. The constructor builds everything once from the links it is
 * given; nothing is updated later.
 */
#include "settings/LegalLinksView.h"

#include "platform/workspace/Workspace.h"
#include "settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace voxlet {

LinkButton::LinkButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral(
        "QPushButton { border: none; padding: 0; color: palette(link); background: transparent; }"
        "QPushButton:disabled { color: palette(mid); }"));
}

namespace {

struct Link {
    QString name;
    QString title;
    std::optional<QUrl> url;
};

} // namespace

LegalLinksView::LegalLinksView(LegalLinks links, Opener open, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("legal-links"));
    // Filled in before the connections below copy it, so a click doesn't call an empty function.
    if (!open)
        open = liveOpener();
    const QFont caption = captionFont(*this);
    setFont(caption);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->setSizeConstraint(QLayout::SetFixedSize);
    const Link rows[2][2] = {
        {{QStringLiteral("privacy-policy"), tr("Privacy Policy"), links.privacyURL},
         {QStringLiteral("terms-of-use"), tr("Terms of Use"), links.termsURL}},
        {{QStringLiteral("support"), tr("Support"), links.supportURL},
         // The address is shown as it is, untranslated.
         {QStringLiteral("support-email"), links.supportEmail, links.supportMailURL}},
    };
    for (const auto& row : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->setAlignment(Qt::AlignHCenter);
        for (const Link& link : row) {
            // Tested before the separator is made, so a dot appears just between two links that
            // exist. With the support page absent, the mail link finds an empty line and gets no
            // dot.
            if (!link.url)
                continue;
            if (line->count() > 0) {
                auto* dot = new QLabel(QStringLiteral("·"), this);
                dot->setFont(caption);
                setCaptionTone(dot, CaptionTone::secondary);
                line->addWidget(dot);
            }
            auto* button = new LinkButton(link.title, this);
            button->setObjectName(link.name);
            button->setFont(caption);
            // The opener and the URL are captured by value, because the constructor's parameters
            // and the rows array are gone by the time of a click.
            connect(button, &QPushButton::clicked, this, [open, url = *link.url] { open(url); });
            line->addWidget(button);
        }
        // A line without links does not join the column, so no layout owns it and it is deleted
        // here.
        if (line->count() > 0)
            column->addLayout(line);
        else
            delete line;
    }
}

LegalLinksView::Opener LegalLinksView::liveOpener() {
    return [](const QUrl& url) { return platform::Workspace::live()->open(url); };
}

} // namespace voxlet
