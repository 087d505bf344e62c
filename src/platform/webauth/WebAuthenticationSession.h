#pragma once

#include "platform/DescribedError.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace voxlet::platform {

// Why a web authentication did not complete.
class WebAuthenticationError : public DescribedError {
public:
    enum Code {
        // The user (or the program) cancelled the sign-in before the callback arrived.
        canceledLogin = 1,
        // The sign-in page could not be shown.
        cannotOpenPage = 2,
    };

    WebAuthenticationError(int code, QString localizedDescription)
        : DescribedError(std::move(localizedDescription)), m_code(code) {}

    int code() const { return m_code; }

private:
    int m_code;
};

// Shows a sign-in page of an outside service and completes with the callback URL through
// which the service hands control back to the program. Main thread only.
class WebAuthenticationSession {
public:
    virtual ~WebAuthenticationSession() = default;

    // Opens `url` and resumes with the first callback URL that is `redirectURL` (the same
    // scheme, host and path, in any case for the scheme and host; its query and fragment may
    // differ). Throws WebAuthenticationError. A newer call cancels the pending one.
    virtual QCoro::Task<QUrl> authenticate(QUrl url, QUrl redirectURL) = 0;
    // Cancels the pending sign-in, if any: it throws canceledLogin.
    virtual void cancel() = 0;
    // Hands a callback URL that reached the program to the pending sign-in. True when it was
    // accepted: a sign-in is pending and the URL is its redirect. A URL is accepted at most
    // once per sign-in; one that is not the redirect is ignored (and logged) while the sign-in
    // goes on waiting.
    virtual bool handleCallbackURL(const QUrl& url) = 0;
};

// Opens the page in the user's browser; the callback arrives through handleCallbackURL (the
// program's URL-scheme handler hands it over). `openUrl` defaults to QDesktopServices.
class BrowserWebAuthenticationSession final : public WebAuthenticationSession {
public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    explicit BrowserWebAuthenticationSession(UrlOpener openUrl = {});
    ~BrowserWebAuthenticationSession() override;

    QCoro::Task<QUrl> authenticate(QUrl url, QUrl redirectURL) override;
    void cancel() override;
    bool handleCallbackURL(const QUrl& url) override;
    bool isPending() const;

private:
    struct Pending;
    UrlOpener m_openUrl;
    std::shared_ptr<Pending> m_pending;
};

} // namespace voxlet::platform
