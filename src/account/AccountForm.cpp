#include "account/AccountForm.h"

#include "settings/LegalLinksView.h"
#include "settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace voxlet::accountForm {

QLineEdit* emailField(const QString& label, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    field->setClearButtonEnabled(false);
    return field;
}

QLineEdit* passwordField(const QString& label, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

QLabel* errorLine(QWidget* parent) {
    QLabel* label = makeCaption(QString(), parent, CaptionTone::error);
    label->setAlignment(Qt::AlignHCenter);
    label->hide();
    return label;
}

QLabel* secondaryLine(const QString& text, QWidget* parent) {
    QLabel* label = makeCaption(text, parent, CaptionTone::secondary);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QWidget* footerRow(const QString& text, const QString& linkTitle, const QString& linkName,
                   QWidget* parent, QPushButton*& link) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignHCenter);
    QLabel* prompt = makeCaption(text, row, CaptionTone::secondary);
    prompt->setWordWrap(false);
    layout->addWidget(prompt);
    link = new LinkButton(linkTitle, row);
    link->setObjectName(linkName);
    link->setFont(captionFont(*row));
    layout->addWidget(link);
    return row;
}

} // namespace voxlet::accountForm
