#pragma once

#include <QScrollArea>

#include <QUrl>

#include <memory>
#include <optional>

namespace voxlet {

namespace platform {
class Workspace;
}

// What cloud dictation sends where, with the privacy-policy link; shown by the data-privacy
// window and the welcome window's consent step. The texts are the consent store's.
class CloudConsentDisclosureView final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int maximumHeight = 480;

    // The link opens `privacyPolicyURL` through `workspace`; without an address it is off.
    CloudConsentDisclosureView(std::shared_ptr<platform::Workspace> workspace,
                               std::optional<QUrl> privacyPolicyURL, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The content's height with its texts wrapped at `width`.
    int contentHeight(int width) const;
    void layOutContent();

    std::shared_ptr<platform::Workspace> m_workspace;
};

} // namespace voxlet
