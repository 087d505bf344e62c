/*
 * Makes reset() wait on a condition variable while the tool is held, with one mutex guarding the
 * answer, the hold flag and the call record.
 */
#include "support/FakePrivacyResetTool.h"

#include <QCoreApplication>
#include <QThread>

namespace voxlet::test {

FakePrivacyResetTool::FakePrivacyResetTool(platform::PrivacyResetAnswer answer)
    : m_answer(std::move(answer)) {}

FakePrivacyResetTool::~FakePrivacyResetTool() {
    release();
}

platform::PrivacyResetAnswer FakePrivacyResetTool::reset(const QString& service,
                                                         const QString& bundleIdentifier) {
    std::unique_lock lock(m_mutex);
    // Recorded before the wait, so calls() already shows a call that is still held.
    m_calls.append(service + u' ' + bundleIdentifier);
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        m_calledOnMainThread = true;
    // Waiting unlocks the mutex, so release() and setAnswer() can run meanwhile. The answer is
    // read after waking, so one set during the hold is the one returned.
    m_released.wait(lock, [this] { return !m_held; });
    return m_answer;
}

void FakePrivacyResetTool::setAnswer(const platform::PrivacyResetAnswer& answer) {
    std::lock_guard lock(m_mutex);
    m_answer = answer;
}

void FakePrivacyResetTool::hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void FakePrivacyResetTool::release() {
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_released.notify_all();
}

QStringList FakePrivacyResetTool::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

bool FakePrivacyResetTool::calledOnMainThread() const {
    std::lock_guard lock(m_mutex);
    return m_calledOnMainThread;
}

} // namespace voxlet::test
