#pragma once

#include <QWidget>

class QPushButton;

namespace voxlet {

// A row of permission buttons: side by side (spacing 8) when they fit the width, else stacked
// (leading, spacing 6). Hidden buttons take no room. The row places its buttons itself, so that
// the layout it sits in asks its own height for a width (a layout of its own would answer for
// it, and a stacked row would get the height of one button, or none).
class PermissionActionsRow final : public QWidget {
    Q_OBJECT

public:
    explicit PermissionActionsRow(QWidget* parent = nullptr);

    void addButton(QPushButton* button);
    bool isStacked() const { return m_stacked; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPushButton*> visibleButtons() const;
    // The width the buttons need side by side.
    int rowWidth() const;
    void arrange();

    QList<QPushButton*> m_buttons;
    bool m_stacked = false;
};

} // namespace voxlet
