/*
 * Checks that posts reach the observers whose name and sender match, on the thread each observer
 * asked for. Observers on the posting thread run inside post itself, while main-queue observers
 * run later from the main event loop, so those tests wait for them. Removal takes effect at once
 * for both kinds, even for a delivery that is already under way. Observers on the process-wide
 * centres must be removed before the locals they capture go out of scope.
 */
#include "platform/NotificationCenter.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace voxlet;
using namespace voxlet::platform;

namespace {
const QString kName = QStringLiteral("dev.test.Changed");
}

TEST(NotificationCenter, DeliversByNameAndSender) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    QStringList calls;
    auto record = [&](const QString& who) {
        // The label is copied into the block because the parameter may refer to a temporary that
        // is gone when a notification arrives; the list is shared by reference.
        return [&calls, who](const Notification& n) {
            calls << who + u':' + n.userInfo.value(QStringLiteral("v")).toString();
        };
    };
    auto any = center.addObserver(kName, nullptr, NotificationQueue::PostingThread, record("any"));
    // Both sender variables hold 0, so only their addresses tell them apart.
    auto onlyA = center.addObserver(kName, &senderA, NotificationQueue::PostingThread, record("A"));
    auto onlyB = center.addObserver(kName, &senderB, NotificationQueue::PostingThread, record("B"));
    auto other = center.addObserver(QStringLiteral("dev.test.Other"), nullptr,
                                    NotificationQueue::PostingThread, record("other"));

    center.post(kName, &senderA, {{QStringLiteral("v"), 1}});
    // A post without a sender reaches the observer that accepts any sender, but not those that
    // wait for a particular one.
    center.post(kName, nullptr, {{QStringLiteral("v"), 2}});
    EXPECT_EQ(calls, (QStringList{QStringLiteral("any:1"), QStringLiteral("A:1"),
                                  QStringLiteral("any:2")}));

    calls.clear();
    center.removeObserver(any);
    center.removeObserver(any); // twice is harmless
    center.post(kName, &senderB, {{QStringLiteral("v"), 3}});
    EXPECT_EQ(calls, QStringList{QStringLiteral("B:3")});
}

TEST(NotificationCenter, ABlockMayRemoveObserversOfTheSamePost) {
    NotificationCenter center;
    int later = 0, self = 0;
    NotificationCenter::Token laterToken, selfToken;
    // The block reads both tokens by reference when it runs, so it sees the values assigned here
    // and below, before the first post.
    selfToken = center.addObserver(kName, nullptr, NotificationQueue::PostingThread,
                                   [&](const Notification&) {
                                       ++self;
                                       center.removeObserver(selfToken);
                                       center.removeObserver(laterToken);
                                   });
    laterToken = center.addObserver(kName, nullptr, NotificationQueue::PostingThread,
                                    [&](const Notification&) { ++later; });
    // The first block was registered first and runs first, so it removes the second before its
    // turn comes. The second post then finds no observer left.
    center.post(kName);
    center.post(kName);
    EXPECT_EQ(self, 1);
    EXPECT_EQ(later, 0);
}

TEST(NotificationCenter, PostingThreadObserversRunOnThePosterAndMainObserversOnTheMainLoop) {
    NotificationCenter center;
    // Atomic because the block writes it on the posting thread while the test reads it on the main
    // thread.
    std::atomic<QThread*> postingThreadRanOn{nullptr};
    QThread* mainRanOn = nullptr;
    int mainCalls = 0;
    auto direct = center.addObserver(
        kName, nullptr, NotificationQueue::PostingThread,
        [&](const Notification&) { postingThreadRanOn = QThread::currentThread(); });
    auto queued =
        center.addObserver(kName, nullptr, NotificationQueue::Main, [&](const Notification& n) {
            mainRanOn = QThread::currentThread();
            mainCalls += n.userInfo.value(QStringLiteral("n")).toInt();
        });

    QThread* poster = nullptr;
    std::thread thread([&] {
        poster = QThread::currentThread();
        center.post(kName, nullptr, {{QStringLiteral("n"), 1}});
    });
    // The join makes the poster's writes visible here and proves that the direct observer ran
    // before post returned, without any event loop.
    thread.join();
    EXPECT_EQ(postingThreadRanOn.load(), poster);
    EXPECT_EQ(mainCalls, 0); // not yet: queued
    ASSERT_TRUE(test::waitUntil([&] { return mainCalls == 1; }, 2000));
    EXPECT_EQ(mainRanOn, qApp->thread());

    // Posted from the main thread it is still queued, and a removal before it runs skips it.
    center.post(kName, nullptr, {{QStringLiteral("n"), 10}});
    // Had the block run inside post, the count would already be 11.
    EXPECT_EQ(mainCalls, 1);
    center.removeObserver(queued);
    // Queued on the main loop after the delivery, so when it runs the delivery has had its turn
    // and been skipped.
    int sentinel = 0;
    QMetaObject::invokeMethod(
        qApp, [&] { sentinel = 1; }, Qt::QueuedConnection);
    ASSERT_TRUE(test::waitUntil([&] { return sentinel == 1; }, 2000));
    EXPECT_EQ(mainCalls, 1);
}

TEST(NotificationCenter, ProcessWideCentresAreDistinctAndStable) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    EXPECT_NE(&NotificationCenter::defaultCenter(), &NotificationCenter::workspaceCenter());
    int woke = 0;
    auto token = NotificationCenter::workspaceCenter().addObserver(
        WorkspaceNotification::didWake, nullptr, NotificationQueue::PostingThread,
        [&](const Notification&) { ++woke; });
    // The same name posted on the other centre must not arrive, which leaves a count of 1 for the
    // two posts.
    NotificationCenter::defaultCenter().post(WorkspaceNotification::didWake);
    NotificationCenter::workspaceCenter().post(WorkspaceNotification::didWake);
    NotificationCenter::workspaceCenter().removeObserver(token);
    EXPECT_EQ(woke, 1);
}
