#include "platform/pasteboard/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace voxlet::platform {
namespace {

class ClipboardPasteboard final : public Pasteboard {
public:
    void clearContents() override {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->clear(QClipboard::Clipboard);
    }

    bool setString(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        clipboard->setText(text, QClipboard::Clipboard);
        return true;
    }

    bool setPrimarySelection(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard || !clipboard->supportsSelection())
            return false;
        clipboard->setText(text, QClipboard::Selection);
        return true;
    }

    QString string() const override {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
    }

    std::chrono::milliseconds settleTime() const override {
        // On X11 setText returns once the server has made this process the clipboard's owner
        // (it reads the owner back), and every later paste asks the owner: nothing to wait
        // for. The offscreen clipboard is in-process. Elsewhere the new contents may take a
        // while to reach other apps.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("xcb") || platform == QLatin1String("offscreen"))
            return std::chrono::milliseconds(0);
        return std::chrono::milliseconds(50);
    }
};

} // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() {
    static const auto instance = std::make_shared<ClipboardPasteboard>();
    return instance;
}

} // namespace voxlet::platform
