/*
 * Shows the disclosure above a status line and a button row, and keeps the last two in step with
 * the consent model. The constructor builds the fixed parts once; update() rewrites the status and
 * the whole button row, at the end of construction and on either model signal. Clicks do not touch
 * the model here: they call the supplied actions, and any resulting change comes back through the
 * signals.
 */
#include "onboarding/DataPrivacyView.h"

#include "onboarding/CloudConsentDisclosureView.h"
#include "permissions/CloudConsentModel.h"
#include "permissions/CloudProcessingConsentStore.h"
#include "onboarding/OnboardingWindow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace voxlet {

using onboarding::TextStyle;

namespace {
// Each button holds its own copy of the action, and an empty action makes the click do nothing.
// Auto-default is off so that a button does not become a dialog's default by taking focus;
// update() marks the default explicitly.
QPushButton* button(const QString& text, const QString& name, QWidget* parent,
                    std::function<void()> action) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setMinimumHeight(30);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, parent, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}
} // namespace

DataPrivacyView::DataPrivacyView(CloudConsentModel& model, DataPrivacyPresentation presentation,
                                 Actions actions, const OnboardingWindowEnvironment& environment,
                                 QWidget* parent)
    : QWidget(parent), m_model(&model), m_presentation(presentation),
      m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("data-privacy-view"));
    // The fixed width less the two 24-pixel margins leaves 452 for the disclosure, which wraps its
    // texts to that.
    setFixedWidth(500);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(18);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(new CloudConsentDisclosureView(
        environment.workspace,
        environment.bundle ? CloudProcessingConsentStore::privacyPolicyURL(*environment.bundle)
                           : CloudProcessingConsentStore::privacyPolicyURL(),
        this));

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    m_statusSymbol = new QLabel(this);
    statusRow->addWidget(m_statusSymbol, 0, Qt::AlignTop);
    m_status = onboarding::label(QString(), TextStyle::callout, false, this);
    m_status->setObjectName(QStringLiteral("consent-status"));
    statusRow->addWidget(m_status, 1);
    column->addLayout(statusRow);

    m_buttons = new QWidget(this);
    m_buttonsLayout = new QHBoxLayout(m_buttons);
    m_buttonsLayout->setContentsMargins(0, 0, 0, 0);
    m_buttonsLayout->setSpacing(10);
    column->addWidget(m_buttons);

    // The date has its own signal, so a change that leaves the consent flag as it was still
    // refreshes the status text. If both fire, the second pass simply rebuilds the row again.
    connect(&model, &CloudConsentModel::hasConsentChanged, this, [this] { update(); });
    connect(&model, &CloudConsentModel::consentDateChanged, this, [this] { update(); });
    // The signals report changes only, so the first state is read here, after the labels and
    // button layout that update() uses exist.
    update();
}

// This hides QWidget::update(): an unqualified update() in this class rebuilds the status and
// buttons instead of scheduling a repaint. Once the model is gone, the last state stays on screen.
void DataPrivacyView::update() {
    if (!m_model)
        return;
    const bool consent = m_model->hasConsent();
    m_status->setText(m_model->statusText());
    if (consent)
        onboarding::setSymbol(m_statusSymbol, QStringLiteral("checkmark.circle.fill"),
                              QColor(52, 199, 89), 16);
    else
        onboarding::setSymbol(m_statusSymbol, QStringLiteral("xmark.circle"),
                              onboarding::secondaryColor(), 16);

    // The row is rebuilt; the old buttons go once the click that may have led here returns.
    while (QLayoutItem* item = m_buttonsLayout->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, and a stretch has no widget, so
        // the item is deleted in every case and the button separately.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Clearing the name keeps a lookup by object name from finding the old button while it
            // waits for deletion beside its replacement.
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
    // With consent given, both presentations get the same row: withdrawal at the left, and Done,
    // the default, pushed right by the stretch.
    if (consent) {
        m_buttonsLayout->addWidget(button(QStringLiteral("Withdraw Consent"),
                                          QStringLiteral("withdraw-consent"), m_buttons,
                                          m_actions.onWithdraw));
        m_buttonsLayout->addStretch(1);
        QPushButton* done =
            button(QStringLiteral("Done"), QStringLiteral("done"), m_buttons, m_actions.onDismiss);
        OnboardingWindow::markDefaultAction(done);
        m_buttonsLayout->addWidget(done);
        return;
    }
    m_buttonsLayout->addStretch(1);
    // The presentation changes only the dismiss button's text and name: a prompt offers "Not Now"
    // and a review "Close", both running onDismiss.
    const bool prompt = m_presentation == DataPrivacyPresentation::prompt;
    QPushButton* dismiss = button(prompt ? QStringLiteral("Not Now") : QStringLiteral("Close"),
                                  prompt ? QStringLiteral("not-now") : QStringLiteral("close"),
                                  m_buttons, m_actions.onDismiss);
    OnboardingWindow::markCancelAction(dismiss);
    m_buttonsLayout->addWidget(dismiss);
    QPushButton* allow =
        button(QStringLiteral("Allow"), QStringLiteral("allow"), m_buttons, m_actions.onAllow);
    OnboardingWindow::markDefaultAction(allow);
    m_buttonsLayout->addWidget(allow);
}

} // namespace voxlet
