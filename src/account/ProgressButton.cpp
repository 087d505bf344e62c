/*
 * Replaces a push button's title with a centred progress bar while work runs, and restores the
 * stored title afterwards.
 */
#include "account/ProgressButton.h"

#include <QHBoxLayout>
#include <QProgressBar>

namespace voxlet {

ProgressButton::ProgressButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent), m_title(title) {
    setDefault(true);
    setMinimumHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_indicator = new QProgressBar(this);
    m_indicator->setObjectName(QStringLiteral("progress"));
    // An empty range makes the bar show activity without a percentage.
    m_indicator->setRange(0, 0);
    m_indicator->setTextVisible(false);
    m_indicator->setFixedSize(48, 6);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_indicator, 0, Qt::AlignCenter);
    m_indicator->hide();
}

void ProgressButton::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    // The text is emptied so that it isn't painted behind the bar.
    setText(busy ? QString() : m_title);
    m_indicator->setVisible(busy);
}

} // namespace voxlet
