#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace voxlet {

// Pieces the sign-in and sign-up forms share.
namespace accountForm {

// A one-line field with a hidden label: `label` is its accessible name and placeholder.
QLineEdit* emailField(const QString& label, QWidget* parent);
// A secure field: echo hidden, no input-method memory or prediction.
QLineEdit* passwordField(const QString& label, QWidget* parent);
// A red failure line, centred and wrapped to its full height.
QLabel* errorLine(QWidget* parent);
// A caption line, centred, in the secondary colour.
QLabel* secondaryLine(const QString& text, QWidget* parent);
// "text [link]" in the caption font, centred; `link` is set to the link.
QWidget* footerRow(const QString& text, const QString& linkTitle, const QString& linkName,
                   QWidget* parent, QPushButton*& link);

} // namespace accountForm
} // namespace voxlet
