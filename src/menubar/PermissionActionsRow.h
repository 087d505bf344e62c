#pragma once

#include <QWidget>

class QBoxLayout;
class QPushButton;

namespace voxlet {

// A row of permission buttons: side by side (spacing 8) when they fit the width, else stacked
// (leading, spacing 6). Hidden buttons take no room.
class PermissionActionsRow final : public QWidget {
    Q_OBJECT

public:
    explicit PermissionActionsRow(QWidget* parent = nullptr);

    void addButton(QPushButton* button);
    bool isStacked() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QList<QPushButton*> visibleButtons() const;
    // The width the buttons need side by side.
    int rowWidth() const;
    void arrange(int width);

    QBoxLayout* m_layout;
    QList<QPushButton*> m_buttons;
};

} // namespace voxlet
