/*
 * Shows one window that passes through the stages of an update check and reports button presses as
 * signals. The constructor builds the widgets once; the show methods then hand a message, optional
 * notes and a set of buttons to setStage, which alone changes what the window displays. The stage
 * is not stored: the visible buttons stand for it, and closeEvent reads them to choose its answer.
 */
#include "platform/update/UpdateDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace voxlet::platform {

UpdateDialog::UpdateDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QStringLiteral("Software Update"));
    setMinimumWidth(380);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("updateDialogMessage"));
    // QLabel's default format guesses rich text from the content, so a version or error containing
    // tags would be rendered as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);

    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("updateDialogNotes"));
    m_notes->setReadOnly(true);
    m_notes->setMinimumHeight(120);

    // Wires a button straight to a signal and adds it to m_all, which setStage hides and the row
    // below is filled from, so creation order is also the order in the row.
    auto makeButton = [this](const char* name, const QString& text, auto signal) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
        // then take Enter from the primary button that setStage picks.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, signal);
        m_all.append(button);
        return button;
    };
    m_cancel = makeButton("cancelButton", QStringLiteral("Cancel"), &UpdateDialog::cancelRequested);
    m_ok = makeButton("okButton", QStringLiteral("OK"), &UpdateDialog::dismissed);
    m_later = makeButton("laterButton", QStringLiteral("Later"), &UpdateDialog::laterRequested);
    m_download = makeButton("downloadUpdateButton", QStringLiteral("Download Update"),
                            &UpdateDialog::downloadRequested);
    m_install = makeButton("installUpdateButton", QStringLiteral("Install Update"),
                           &UpdateDialog::installRequested);
    m_installAndRelaunch =
        makeButton("installAndRelaunchButton", QStringLiteral("Install and Relaunch"),
                   &UpdateDialog::installAndRelaunchRequested);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : m_all)
        buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(m_message);
    layout->addWidget(m_notes, 1);
    layout->addLayout(buttons);
    // Comes last because setStage uses the label, the notes box and the buttons created above.
    showChecking();
}

// The last button listed becomes the primary one: with {m_later, m_install}, Install Update gets
// the default role and the focus. Notes that are set but empty still show an empty box; only
// nullopt hides it.
void UpdateDialog::setStage(const QString& message, const std::optional<QString>& notes,
                            std::initializer_list<QPushButton*> buttons) {
    m_message->setText(message);
    m_notes->setVisible(notes.has_value());
    m_notes->setPlainText(notes.value_or(QString()));
    // Hiding every button first clears what the previous stage left, so callers name only the ones
    // they want.
    for (QPushButton* button : m_all)
        button->setVisible(false);
    for (QPushButton* button : buttons)
        button->setVisible(true);
    if (buttons.size() > 0) {
        QPushButton* primary = *(buttons.end() - 1);
        primary->setDefault(true);
        primary->setFocus();
    }
    adjustSize();
}

void UpdateDialog::showChecking() {
    setStage(QStringLiteral("Checking for updates…"), std::nullopt, {m_cancel});
}

void UpdateDialog::showUpToDate() {
    setStage(QStringLiteral("nuvolet is up to date."), std::nullopt, {m_ok});
}

void UpdateDialog::showCheckFailed(const QString& description) {
    setStage(QStringLiteral("Couldn't check for updates: ") + description, std::nullopt, {m_ok});
}

void UpdateDialog::showAvailable(const QString& version, const std::optional<QString>& notes,
                                 bool canInstall) {
    setStage(QStringLiteral("nuvolet ") + version + QStringLiteral(" is available."), notes,
             {m_later, canInstall ? m_install : m_download});
}

void UpdateDialog::showDownloading(const QString& version) {
    setStage(QStringLiteral("Downloading nuvolet ") + version + QStringLiteral("…"), std::nullopt,
             {m_cancel});
}

void UpdateDialog::showReady(const QString& version) {
    setStage(QStringLiteral("nuvolet ") + version + QStringLiteral(" is ready to install."),
             std::nullopt, {m_later, m_installAndRelaunch});
}

void UpdateDialog::showHandedOver(const QString& path) {
    setStage(QStringLiteral("The update was saved as ") + path +
                 QStringLiteral(". Quit nuvolet and start the new file to update."),
             std::nullopt, {m_ok});
}

void UpdateDialog::showInstallFailed(const QString& description) {
    setStage(QStringLiteral("The update could not be installed: ") + description, std::nullopt,
             {m_ok});
}

QString UpdateDialog::message() const {
    return m_message->text();
}

// Cancel is up while checking or downloading, Later while an update is available or ready, and
// otherwise OK. Closing at the ready stage thus emits laterRequested, not
// installAndRelaunchRequested.
void UpdateDialog::closeEvent(QCloseEvent* event) {
    // Closing the window answers as its dismissing button would.
    if (m_cancel->isVisible())
        emit cancelRequested();
    else if (m_later->isVisible())
        emit laterRequested();
    else
        emit dismissed();
    event->accept();
}

} // namespace voxlet::platform
