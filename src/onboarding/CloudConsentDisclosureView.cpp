/*
 * Builds the consent text once, in the constructor, and afterwards only re-measures it. The scroll
 * area is told not to size its content, so every resize goes through layOutContent, which fixes
 * the content to the wrapped height that contentHeight reports. sizeHint uses the same width
 * formula and the same helper, so the height a parent layout is offered agrees with the height the
 * texts then take, up to the maximum.
 */
#include "onboarding/CloudConsentDisclosureView.h"

#include "onboarding/OnboardingWindow.h"
#include "permissions/CloudProcessingConsentStore.h"
#include "platform/workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace voxlet {

using onboarding::TextStyle;

CloudConsentDisclosureView::CloudConsentDisclosureView(
    std::shared_ptr<platform::Workspace> workspace, std::optional<QUrl> privacyPolicyURL,
    QWidget* parent)
    : QScrollArea(parent), m_workspace(std::move(workspace)) {
    setObjectName(QStringLiteral("cloud-consent-disclosure"));
    setFrameShape(QFrame::NoFrame);
    // With this off, the scroll area leaves the content's size alone; layOutContent must set it,
    // or the wrapped texts would not follow the view's width.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The same limit caps sizeHint, so a layout can neither be asked for more nor give more;
    // longer text scrolls.
    setMaximumHeight(maximumHeight);
    viewport()->setAutoFillBackground(false);

    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(14);
    column->setContentsMargins(0, 0, 12, 0);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(onboarding::symbol(QStringLiteral("icloud.and.arrow.up"),
                                         onboarding::accentColor(), 22, content),
                      0, Qt::AlignTop);
    QLabel* title = onboarding::label(QStringLiteral("Allow cloud dictation?"), TextStyle::title3,
                                      false, content);
    title->setFont(onboarding::font(TextStyle::title3, QFont::DemiBold));
    header->addWidget(title, 1);
    column->addLayout(header);

    auto* bullets = new QVBoxLayout;
    bullets->setSpacing(8);
    // Summary points come first and detail points follow in the same list, so both get the same
    // bullet rows.
    QStringList points = CloudProcessingConsentStore::summaryPoints();
    points += CloudProcessingConsentStore::detailPoints();
    for (const QString& point : points) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* bullet = onboarding::label(QStringLiteral("•"), TextStyle::callout, false, content);
        // The bullet keeps its natural width, and the text beside it, with stretch 1, takes the
        // rest of the row and wraps there.
        bullet->setWordWrap(false);
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(onboarding::label(point, TextStyle::callout, false, content), 1);
        bullets->addLayout(row);
    }
    column->addLayout(bullets);

    column->addWidget(onboarding::label(
        QStringLiteral(
            "nuvolet's servers don't keep your audio or text, with one exception: if a provider "
            "reports an error for a request, its error message can quote part of your text, and "
            "we keep that message in our logs and, shortened, in your usage details. Your "
            "account keeps usage details, such as minutes used, word counts, app and operating "
            "system versions, and your computer's model."),
        TextStyle::callout, true, content));
    column->addWidget(onboarding::label(
        QStringLiteral("Providers: Soniox and ElevenLabs (speech-to-text), and Groq (writing), "
                       "under their own data policies."),
        TextStyle::caption, true, content));
    column->addWidget(onboarding::label(
        QStringLiteral("None of this happens until you choose Allow. You can withdraw it anytime: "
                       "click nuvolet's icon in the tray (or, without a tray, start nuvolet "
                       "again to open its window), then ⋯ › Data & Privacy."),
        TextStyle::callout, true, content));

    auto* link = new QPushButton(QStringLiteral("Privacy Policy"), content);
    link->setObjectName(QStringLiteral("privacy-policy"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(onboarding::font(TextStyle::callout));
    link->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link);"
                       " text-decoration: underline; text-align: left; }"));
    // Kept as a local so that the click handler can hold its own copy; the view stores no address.
    const std::optional<QUrl> url = std::move(privacyPolicyURL);
    // Without an address the button stays visible but disabled. The handler still tests the
    // address, and also the workspace, which may be null while the link is enabled.
    link->setEnabled(url.has_value());
    connect(link, &QPushButton::clicked, this, [this, url] {
        if (url && m_workspace)
            m_workspace->open(*url);
    });
    column->addWidget(link, 0, Qt::AlignLeft);
    // Comes last because QScrollArea expects the widget's layout to be in place by now; it also
    // takes ownership of the content.
    setWidget(content);
}

// Wrapping labels make the layout's height depend on its width, so that is asked first, margins
// included; a layout without such items falls back to its size hint. The result is 0 while no
// content is set, which covers calls made before setWidget.
int CloudConsentDisclosureView::contentHeight(int width) const {
    const QWidget* content = widget();
    if (!content || !content->layout())
        return 0;
    return content->layout()->hasHeightForWidth() ? content->layout()->heightForWidth(width)
                                                  : content->layout()->sizeHint().height();
}

// The scroll bar's width is taken off whether or not the bar shows, and from the view rather than
// the viewport, so the bar's appearing does not re-wrap the text and change the height again. In a
// view 452 wide with a bar hint of 14, the texts wrap at 438. The lower bound of 1 keeps the width
// positive when the view is narrower than the bar.
void CloudConsentDisclosureView::layOutContent() {
    // The texts wrap at the view's width less the scroll bar, at their full height.
    const int width = std::max(1, this->width() - verticalScrollBar()->sizeHint().width());
    if (QWidget* content = widget())
        content->setFixedSize(width, contentHeight(width));
}

// The base class handles the new size first; the content is then refitted to it.
void CloudConsentDisclosureView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layOutContent();
}

QSize CloudConsentDisclosureView::sizeHint() const {
    // As tall as the content at the view's width, up to the maximum; then it scrolls.
    const int width = std::max(1, this->width() - verticalScrollBar()->sizeHint().width());
    // A content height of 300 is returned as it is, while 600 becomes 480 and the remainder
    // scrolls. The height depends on the view's current width, so the hint can differ before and
    // after a resize.
    return {QScrollArea::sizeHint().width(), std::min(contentHeight(width), maximumHeight)};
}

} // namespace voxlet
