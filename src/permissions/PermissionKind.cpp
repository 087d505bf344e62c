#include "permissions/PermissionKind.h"

namespace voxlet {

QString rawValue(PermissionKind kind) {
    return kind == PermissionKind::microphone ? QStringLiteral("microphone")
                                              : QStringLiteral("accessibility");
}

const QList<PermissionKind>& allPermissionKinds() {
    static const QList<PermissionKind> kinds{PermissionKind::microphone,
                                             PermissionKind::accessibility};
    return kinds;
}

MicrophoneAuthorization microphoneAuthorizationFromStatus(int status) {
    switch (status) {
    case 0:
        return MicrophoneAuthorization::notDetermined;
    case 1:
        return MicrophoneAuthorization::restricted;
    case 3:
        return MicrophoneAuthorization::authorized;
    default:
        return MicrophoneAuthorization::denied;
    }
}

QString caseName(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::microphone:
        return QStringLiteral("microphone");
    case SettingsPane::accessibility:
        return QStringLiteral("accessibility");
    case SettingsPane::privacy:
        return QStringLiteral("privacy");
    }
    return {};
}

QList<QUrl> candidateURLs(SettingsPane pane) {
    const QString base1 =
        QStringLiteral("x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension");
    const QString base2 = QStringLiteral("x-apple.systempreferences:com.apple.preference.security");
    QStringList texts;
    switch (pane) {
    case SettingsPane::microphone:
    case SettingsPane::accessibility: {
        const QString anchor = pane == SettingsPane::microphone
                                   ? QStringLiteral("Privacy_Microphone")
                                   : QStringLiteral("Privacy_Accessibility");
        texts = {base1 + u'?' + anchor, base2 + u'?' + anchor, base1, base2};
        break;
    }
    case SettingsPane::privacy:
        texts = {base1, base2};
        break;
    }
    QList<QUrl> urls;
    for (const QString& text : texts) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid())
            urls.append(url);
    }
    return urls;
}

} // namespace voxlet
