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

    QString string() const override {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
    }
};

} // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() {
    static const auto instance = std::make_shared<ClipboardPasteboard>();
    return instance;
}

} // namespace voxlet::platform
