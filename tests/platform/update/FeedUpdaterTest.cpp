/*
 * Runs FeedUpdater against a local HTTPS server, a clock moved by hand and real small executables
 * that print their build number. A cycle goes from a due timer or a user check to the feed, the
 * download, its length and signature check, and a wait for permission to install; only then is the
 * program replaced and a relaunch requested. The fixture supplies an update from build 41 to 42
 * that is valid in every respect, and tests spoil or change parts of it. Results are read from the
 * recorded delegate calls, the files left on disk and the output of the executable. The last two
 * tests cover feed decoding and build number parsing without an updater.
 */
#include "platform/update/FeedUpdater.h"
#include "platform/update/UpdateDialog.h"
#include "platform/update/UpdateError.h"

#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>

namespace voxlet::test {
namespace {

using platform::FeedUpdater;
using platform::UpdateBlock;
using platform::UpdateItem;

// A fresh signing key pair for each object, so no key is stored with the tests. sodium_init must
// have run first; the suite setup sees to that before a fixture creates one.
struct KeyPair {
    QByteArray publicKey{crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey{crypto_sign_SECRETKEYBYTES, '\0'};

    KeyPair() {
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }

    // Makes a detached signature: only the signature bytes are returned, not the message. The
    // length output is null because the size is fixed at crypto_sign_BYTES.
    QByteArray sign(const QByteArray& message) const {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             quint64(message.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }
};

// A file that cannot be opened reads as empty, so callers that need content have to check for it.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tells which build is really in place by running the file. One that does not start gives an empty
// text, which matches no expected build.
QString runProgram(const QString& path) {
    QProcess process;
    process.start(path, {});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Keeps only the permission bits and drops the file type. If stat fails, info stays zeroed and the
// result is 0, which equals none of the expected modes.
mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Records every delegate call; the answers are the test's.
class RecordingDelegate final : public platform::UpdateDelegate {
public:
    // One entry for each call, in order. Tests compare the whole list, so an extra or missing call
    // fails as surely as a wrong one.
    QStringList calls;
    std::optional<QString> lastError;
    // Set when an update is ready. Calling it stands for the user agreeing to install now; before
    // a "ready" entry it is empty and must not be called.
    UpdateBlock installNow;
    UpdateBlock relaunch;
    // False lets the updater relaunch by itself after installing; true leaves that to the test,
    // through the stored relaunch block.
    bool postpone = false;
    bool handleScheduled = false;

    void updaterDidNotFindUpdate(const std::optional<QString>&) override {
        calls.append("didNotFind");
    }
    void didFinishUpdateCycle(bool userInitiated, const std::optional<QString>& error) override {
        // A bool is formatted as a number here: finished(1) is a cycle the user started or took
        // over, finished(0) one that stayed in the background.
        calls.append(QStringLiteral("finished(%1)").arg(userInitiated));
        lastError = error;
    }
    bool shouldPostponeRelaunch(const UpdateItem&, UpdateBlock block) override {
        calls.append("postpone?");
        relaunch = block;
        return postpone;
    }
    bool willInstallUpdateOnQuit(const UpdateItem& item, UpdateBlock block) override {
        calls.append("ready " + item.displayVersionString);
        installNow = block;
        return true;
    }
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    bool shouldHandleShowingScheduledUpdate(const UpdateItem&, bool) override {
        calls.append("handleScheduled?");
        return handleScheduled;
    }
    void willHandleShowingUpdate(bool handle, const UpdateItem& item,
                                 const platform::UpdateUserState&) override {
        calls.append(QStringLiteral("willShow(%1) %2").arg(handle).arg(item.displayVersionString));
    }
    void didReceiveUserAttention(const UpdateItem&) override { calls.append("attention"); }
};

// Gives each test its own server, keys, folders, settings and clock. Only the TLS identity is
// shared, since the suite setup generates it once.
class FeedUpdaterTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built. That order matters because the server member
    // dereferences identity while the fixture is being constructed.
    static void SetUpTestSuite() {
        // sodium_init returns 0 the first time and 1 if it was already done, so only a negative
        // result is a failure.
        ASSERT_GE(sodium_init(), 0);
        // Static, so the certificate files outlast this function and stay for all tests of the
        // suite.
        static QTemporaryDir certificates;
        identity = new TlsIdentity(TlsIdentity::generate(certificates.path()));
        identity->trustByDefault();
    }
    static void TearDownTestSuite() { delete identity; }

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        appFolder = temp.filePath("app");
        ASSERT_TRUE(QDir().mkpath(appFolder));
        ::chmod(QFile::encodeName(appFolder).constData(), 0755);
        executable = appFolder + "/nuvolet";
        ASSERT_TRUE(QFile::copy(UPDATE_STAND_IN_OLD, executable));
        newProgram = readFile(UPDATE_STAND_IN_NEW);
        ASSERT_FALSE(newProgram.isEmpty());
        // The defaults form a good update: build 42 is newer than the running 41, and length and
        // signature match the served bytes.
        serveFeed(feed(42, newProgram.size(), keys.sign(newProgram)));
        serveDownload(newProgram);
    }

    // Length and signature are parameters, not derived from the download, so a test can announce
    // something other than what the server sends. The notes carry markup to show that it is
    // displayed literally.
    QJsonObject feed(qint64 build, qint64 length, const QByteArray& signature) const {
        return {{"version", "2.0"},
                {"build", build},
                {"url", server.url("/nuvolet-new").toString()},
                {"length", length},
                {"signature", QString::fromLatin1(signature.toBase64())},
                {"notes", "<b>Faster</b>"}};
    }
    // Registers the feed again on the same path; tests call it after SetUp to put their own feed
    // in place of the default. The handler keeps its own copy of the object.
    void serveFeed(const QJsonObject& object) {
        server.route("GET", "/feed.json",
                     [object](const RecordedRequest&) { return HttpResponse::json(200, object); });
    }
    void serveDownload(const QByteArray& bytes) {
        server.route("GET", "/nuvolet-new", [bytes](const RecordedRequest&) {
            HttpResponse response;
            response.body = bytes;
            response.headers["Content-Type"] = "application/octet-stream";
            return response;
        });
    }

    // Returns a new configuration on each call, but the defaults and the clock in it are shared. A
    // second updater in the same test therefore sees the last check time its predecessor stored.
    platform::FeedUpdaterConfiguration configuration() {
        platform::FeedUpdaterConfiguration config;
        config.feedURL = server.url("/feed.json");
        config.publicKey = keys.publicKey;
        config.currentBuild = 41;
        config.executablePath = executable;
        // Neither this folder nor the downloads folder is created here, so the updater has to make
        // them itself.
        config.updatesFolder = temp.filePath("cache/nuvolet/updates");
        config.downloadsFolder = temp.filePath("Downloads");
        config.defaults = defaults;
        config.clock = clock;
        config.session = platform::makeNetworkSession();
        // Opening and relaunching are only recorded; the test neither opens a file manager nor
        // starts a second program.
        config.openURL = [this](const QUrl& url) { opened.append(url); };
        config.relaunch = [this](const QString& path) { relaunched.append(path); };
        return config;
    }

    // The delegate belongs to the fixture, which outlives the updater returned to the test body.
    std::unique_ptr<FeedUpdater> startUpdater(platform::FeedUpdaterConfiguration config) {
        auto updater = std::make_unique<FeedUpdater>(delegate, std::move(config));
        updater->startUpdater();
        return updater;
    }

    // Lets the first scheduled check fall due and waits for the cycle's outcome.
    void runScheduledCheck() {
        // Ten seconds is the earliest a check can run after the start. With no stored check time,
        // or an overdue one, this is when it falls due.
        clock->advance(std::chrono::seconds(10));
        // A cycle that leads to an update does not finish; it stops at "ready" until an install is
        // asked for. Either entry therefore ends the wait.
        EXPECT_TRUE(waitUntil(
            [this] {
                return delegate.calls.filter("finished").size() +
                           delegate.calls.filter("ready").size() >
                       0;
            },
            15000))
            << delegate.calls.join(", ").toStdString();
    }

    // Hidden files are listed too, so a partial download under a dotted name would count as left
    // behind. A missing folder gives an empty list.
    QStringList updateFiles() const {
        return QDir(temp.filePath("cache/nuvolet/updates"))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static inline TlsIdentity* identity = nullptr;
    // Built for each test with the shared identity, so it speaks HTTPS. Constructed without one,
    // as in the plain HTTP test, it serves http.
    LoopbackHttpServer server{*identity};
    QTemporaryDir temp;
    KeyPair keys;
    QString appFolder;
    QString executable;
    QByteArray newProgram;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    RecordingDelegate delegate;
    QList<QUrl> opened;
    QStringList relaunched;
};

TEST_F(FeedUpdaterTest, SignedDownloadIsAnnouncedThenReplacesTheExecutableAndRelaunches) {
    ASSERT_EQ(runProgram(executable), "build 41");
    const auto updater = startUpdater(configuration());
    EXPECT_TRUE(updater->allowsAutomaticUpdates());
    EXPECT_TRUE(updater->automaticallyDownloadsUpdates());
    // One millisecond short of the ten seconds. Events are processed so that a timer firing too
    // early would get the chance to send its request.
    clock->advance(std::chrono::milliseconds(9999));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);

    runScheduledCheck();
    // A single entry: a scheduled cycle with automatic downloads goes straight to ready without
    // showing a dialog first.
    EXPECT_EQ(delegate.calls, QStringList{"ready 2.0"});
    const RecordedRequest feedRequest = server.requests("/feed.json").value(0);
    EXPECT_EQ(feedRequest.header("accept"), "application/json");
    // Exact equality works because the manual clock stands still between calls to advance.
    EXPECT_EQ(updater->lastUpdateCheckDate(), clock->now());
    const QString updates = temp.filePath("cache/nuvolet/updates");
    // Only the user may enter the folder, and the waiting file is not executable. The program gets
    // its 0755 when it is put in place.
    EXPECT_EQ(modeOf(updates), 0700u);
    EXPECT_EQ(updateFiles(), QStringList{"nuvolet-42"});
    EXPECT_EQ(modeOf(updates + "/nuvolet-42"), 0600u);
    EXPECT_EQ(runProgram(executable), "build 41") << "nothing installs before it is asked";

    delegate.installNow();
    ASSERT_TRUE(waitUntil([this] { return !relaunched.isEmpty(); }, 10000));
    EXPECT_EQ(relaunched, QStringList{executable});
    // The question about postponing comes before the relaunch, and an install that relaunches adds
    // no "finished" entry.
    EXPECT_EQ(delegate.calls, (QStringList{"ready 2.0", "postpone?"}));
    EXPECT_EQ(runProgram(executable), "build 42");
    EXPECT_EQ(modeOf(executable), 0755u);
    // Hidden files are included, so the temporary copy used for the swap must be gone as well.
    EXPECT_EQ(QDir(appFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"nuvolet"});
    EXPECT_TRUE(updateFiles().isEmpty());
}

TEST_F(FeedUpdaterTest, PostponedRelaunchWaitsForItsBlock) {
    delegate.postpone = true;
    const auto updater = startUpdater(configuration());
    runScheduledCheck();
    delegate.installNow();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("postpone?"); }, 10000));
    // Postponing holds back only the relaunch; the new program is already in place.
    EXPECT_EQ(runProgram(executable), "build 42");
    EXPECT_TRUE(relaunched.isEmpty());
    delegate.relaunch();
    // The block works once: the second call must not start the program again.
    delegate.relaunch();
    EXPECT_EQ(relaunched, QStringList{executable});
}

TEST_F(FeedUpdaterTest, QuitInstallsAReadyUpdateWithoutRelaunching) {
    const auto updater = startUpdater(configuration());
    runScheduledCheck();
    ASSERT_EQ(delegate.calls, QStringList{"ready 2.0"});
    // Checked without any wait, because the process is about to end: the install has to be
    // complete when the call returns.
    updater->installOnQuit();
    EXPECT_EQ(runProgram(executable), "build 42");
    EXPECT_TRUE(relaunched.isEmpty());
    EXPECT_TRUE(updateFiles().isEmpty());
    // Nothing is ready any more, so a second call does nothing. The unchanged call list also shows
    // that this path never asks about postponing.
    updater->installOnQuit();
    EXPECT_EQ(delegate.calls, QStringList{"ready 2.0"});
}

TEST_F(FeedUpdaterTest, FailedInstallKeepsTheOldProgramAndEndsTheCycle) {
    const auto updater = startUpdater(configuration());
    runScheduledCheck();
    ASSERT_EQ(delegate.calls, QStringList{"ready 2.0"});
    ::chmod(QFile::encodeName(appFolder).constData(), 0777);
    // The folder was acceptable when the check ran and became writable for others afterwards, so
    // the install must look at its permissions again.
    delegate.installNow();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.size() == 2; }, 10000));
    // The clock started this cycle, yet it finishes as 1, because the user's request to install
    // has made it theirs.
    EXPECT_EQ(delegate.calls, (QStringList{"ready 2.0", "finished(1)"}));
    EXPECT_EQ(delegate.lastError, "Others can write to the program's folder.");
    EXPECT_EQ(runProgram(executable), "build 41");
    EXPECT_EQ(QDir(appFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"nuvolet"});
    EXPECT_TRUE(updateFiles().isEmpty());
    EXPECT_TRUE(relaunched.isEmpty());
}

TEST_F(FeedUpdaterTest, InstallVerifiesTheCopyItPutsInPlace) {
    const auto updater = startUpdater(configuration());
    runScheduledCheck();
    ASSERT_EQ(delegate.calls, QStringList{"ready 2.0"});
    // The waiting file changes after its check.
    QFile waiting(temp.filePath("cache/nuvolet/updates/nuvolet-42"));
    // ReadWrite keeps the rest of the file, where WriteOnly would truncate it. The length stays
    // right, so only the signature can reveal the changed byte.
    ASSERT_TRUE(waiting.open(QIODevice::ReadWrite));
    waiting.seek(10);
    waiting.write("x");
    waiting.close();
    delegate.installNow();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.size() == 2; }, 10000));
    EXPECT_EQ(delegate.lastError, "The copied update does not match its signature.");
    EXPECT_EQ(runProgram(executable), "build 41");
    EXPECT_EQ(QDir(appFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"nuvolet"});
}

TEST_F(FeedUpdaterTest, UnverifiedDownloadsAreRefusedAndLeaveNothing) {
    QByteArray flipped = newProgram;
    // Flips the lowest bit of the middle byte. The size stays the same, so the length check passes
    // and the signature has to catch it.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
    const KeyPair otherKeys;
    struct Case {
        const char* name;
        QByteArray served;
        qint64 length;
        QByteArray signature;
        const char* reason;
    };
    // In the two length rows the signature is valid for the served bytes, so only the announced
    // length is wrong. Each row names a word of its own reason, which shows that the intended
    // check refused it and not another.
    const QList<Case> cases = {
        {"flipped byte", flipped, newProgram.size(), keys.sign(newProgram), "signature"},
        {"another key", newProgram, newProgram.size(), otherKeys.sign(newProgram), "signature"},
        {"one byte short of the feed", newProgram, newProgram.size() + 1, keys.sign(newProgram),
         "bytes"},
        {"one byte over the feed", newProgram, newProgram.size() - 1, keys.sign(newProgram),
         "longer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        serveFeed(feed(42, c.length, c.signature));
        serveDownload(c.served);
        // A new capture for each row, so the single line expected below belongs to this cycle
        // alone.
        LogCapture log;
        auto updater = startUpdater(configuration());
        runScheduledCheck();
        EXPECT_EQ(delegate.calls, QStringList{"finished(0)"});
        ASSERT_TRUE(delegate.lastError.has_value());
        EXPECT_TRUE(delegate.lastError->contains(QLatin1String(c.reason)))
            << delegate.lastError->toStdString();
        const QStringList lines = log.texts("General");
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith("Update download rejected: ")) << lines[0].toStdString();
        EXPECT_TRUE(updateFiles().isEmpty()) << updateFiles().join(", ").toStdString();
        EXPECT_EQ(runProgram(executable), "build 41");
        // The old updater goes first, so it cannot react when the next pass moves the shared
        // clock. The stored check time goes too; with it, the next check would be due only a day
        // later, not after ten seconds.
        updater.reset();
        defaults->remove("lastCheckTime");
    }
}

TEST_F(FeedUpdaterTest, EqualOrOlderBuildsAndUnknownRunningBuildFindNothing) {
    // The feed offers 42. A running build that is unknown counts as nothing to update, not as
    // older than everything.
    for (const std::optional<qint64> running :
         {std::optional<qint64>(42), std::optional<qint64>(43), std::optional<qint64>()}) {
        delegate.calls.clear();
        server.clear();
        defaults->remove("lastCheckTime");
        auto config = configuration();
        config.currentBuild = running;
        const auto updater = startUpdater(std::move(config));
        runScheduledCheck();
        EXPECT_EQ(delegate.calls, (QStringList{"didNotFind", "finished(0)"}));
        EXPECT_EQ(server.requestCount("/nuvolet-new"), 0);
        // Finding nothing is still a completed check, so its time is stored and the next one waits
        // a full day.
        EXPECT_TRUE(updater->lastUpdateCheckDate().has_value());
    }
}

TEST_F(FeedUpdaterTest, PlainHttpFetchesNothing) {
    // Its feed is valid in itself, so only the scheme can be the reason for a refusal. A request
    // count of 0 shows that nothing was even asked for over http.
    LoopbackHttpServer plain;
    plain.route("GET", "/feed.json", [this](const RecordedRequest&) {
        return HttpResponse::json(200, feed(42, newProgram.size(), keys.sign(newProgram)));
    });

    SCOPED_TRACE("http feed");
    auto config = configuration();
    config.feedURL = plain.url("/feed.json");
    auto updater = startUpdater(std::move(config));
    runScheduledCheck();
    EXPECT_EQ(delegate.calls, QStringList{"finished(0)"});
    EXPECT_EQ(plain.requestCount(), 0);
    updater.reset();

    SCOPED_TRACE("http download");
    delegate.calls.clear();
    QJsonObject httpDownload = feed(42, newProgram.size(), keys.sign(newProgram));
    httpDownload["url"] = plain.url("/nuvolet-new").toString();
    serveFeed(httpDownload);
    // The stored check time is not removed before this start: a feed refused for its scheme leaves
    // none, so this check falls due after ten seconds too.
    updater = startUpdater(configuration());
    runScheduledCheck();
    EXPECT_EQ(delegate.calls, QStringList{"finished(0)"});
    EXPECT_TRUE(delegate.lastError.value_or("").contains("https"));
    EXPECT_EQ(plain.requestCount(), 0);
    updater.reset();

    SCOPED_TRACE("redirect to http");
    delegate.calls.clear();
    // The previous cycle did read a feed and so stored its time, which would put off this check by
    // a day.
    defaults->remove("lastCheckTime");
    server.route("GET", "/feed.json", [&plain](const RecordedRequest&) {
        HttpResponse response;
        response.status = 302;
        response.headers["Location"] = plain.url("/feed.json").toEncoded();
        return response;
    });
    updater = startUpdater(configuration());
    runScheduledCheck();
    EXPECT_EQ(delegate.calls, QStringList{"finished(0)"});
    EXPECT_EQ(plain.requestCount(), 0);
    // A refused redirect does not count as a check, so it is not held back for a day.
    EXPECT_FALSE(updater->lastUpdateCheckDate().has_value());
    EXPECT_TRUE(updateFiles().isEmpty());
}

TEST_F(FeedUpdaterTest, GroupWritableFolderHandsTheVerifiedFileOverToDownloads) {
    ::chmod(QFile::encodeName(appFolder).constData(), 0775);
    const auto updater = startUpdater(configuration());
    // With a group-writable program folder the updater will not replace the program itself.
    // Automatic downloads are off for the same reason, and turning them on has no effect.
    EXPECT_FALSE(updater->allowsAutomaticUpdates());
    EXPECT_FALSE(updater->automaticallyDownloadsUpdates());
    updater->setAutomaticallyDownloadsUpdates(true);
    EXPECT_FALSE(updater->automaticallyDownloadsUpdates());

    updater->checkForUpdates();
    ASSERT_NE(updater->dialog(), nullptr);
    EXPECT_EQ(updater->dialog()->message(), "Checking for updates…");
    // No second check can start while the feed is being fetched. Once the offer is shown a new one
    // is allowed again.
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("willShow(1) 2.0"); }, 10000));
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_EQ(updater->dialog()->message(), "nuvolet 2.0 is available.");
    auto* download = updater->dialog()->findChild<QPushButton*>("downloadUpdateButton");
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(download->isVisible());
    // Of the two buttons only the download one is visible, since installing is not possible here.
    EXPECT_FALSE(updater->dialog()->findChild<QPushButton*>("installUpdateButton")->isVisible());
    download->click();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("finished(1)"); }, 10000));

    // The file arrives under its build-numbered name and with 0755, ready for the user to run or
    // move. What is opened is the folder around it, not the program.
    const QString handedOver = temp.filePath("Downloads/nuvolet-42");
    EXPECT_EQ(readFile(handedOver), newProgram);
    EXPECT_EQ(modeOf(handedOver), 0755u);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(temp.filePath("Downloads"))});
    EXPECT_EQ(runProgram(executable), "build 41");
    // The click counts as the user's attention. Handing over the file completes the cycle without
    // an error, and no "ready" entry appears because nothing waits to be installed.
    EXPECT_EQ(delegate.calls, (QStringList{"willShow(1) 2.0", "attention", "finished(1)"}));
    EXPECT_FALSE(delegate.lastError.has_value());
    EXPECT_TRUE(updateFiles().isEmpty());
}

TEST_F(FeedUpdaterTest, UserCheckShowsPlainTextAndInstallsThroughTheDialog) {
    // Keeps the relaunch out of this test, so the calls end with the question.
    delegate.postpone = true;
    const auto updater = startUpdater(configuration());
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("willShow(1) 2.0"); }, 10000));
    auto* notes = updater->dialog()->findChild<QPlainTextEdit*>("updateDialogNotes");
    ASSERT_NE(notes, nullptr);
    // The tags come back as typed, so notes from the feed are not rendered as markup.
    EXPECT_EQ(notes->toPlainText(), "<b>Faster</b>");
    // This button only starts the download. Replacing the program takes the second button, which
    // appears once the update is ready.
    updater->dialog()->findChild<QPushButton*>("installUpdateButton")->click();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("ready 2.0"); }, 10000));
    EXPECT_EQ(updater->dialog()->message(), "nuvolet 2.0 is ready to install.");
    updater->dialog()->findChild<QPushButton*>("installAndRelaunchButton")->click();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("postpone?"); }, 10000));
    EXPECT_EQ(delegate.calls,
              (QStringList{"willShow(1) 2.0", "attention", "ready 2.0", "postpone?"}));
    EXPECT_EQ(runProgram(executable), "build 42");
}

TEST_F(FeedUpdaterTest, LaterAndCancelEndTheUserCycleLeavingNothing) {
    const auto updater = startUpdater(configuration());
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("willShow(1) 2.0"); }, 10000));
    updater->dialog()->findChild<QPushButton*>("laterButton")->click();
    // Checked right after the click without a wait: declining ends the cycle at once and closes
    // the dialog.
    EXPECT_EQ(delegate.calls, (QStringList{"willShow(1) 2.0", "attention", "finished(1)"}));
    EXPECT_EQ(updater->dialog(), nullptr);

    server.route("GET", "/nuvolet-new", [this](const RecordedRequest&) {
        HttpResponse response;
        response.body = newProgram;
        // The answer takes 3 seconds while the wait after the cancel click allows 2, so the test
        // passes only if cancelling does not wait for the download.
        return response.delayed(3000);
    });
    delegate.calls.clear();
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("willShow(1) 2.0"); }, 10000));
    updater->dialog()->findChild<QPushButton*>("installUpdateButton")->click();
    ASSERT_TRUE(waitUntil([this] { return server.requestCount("/nuvolet-new") == 1; }, 10000));
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->dialog()->findChild<QPushButton*>("cancelButton")->click();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("finished(1)"); }, 2000));
    // Cancelling is the user's choice and is reported as an end without an error.
    EXPECT_EQ(delegate.lastError, std::nullopt);
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_TRUE(updateFiles().isEmpty()) << updateFiles().join(", ").toStdString();
    EXPECT_FALSE(delegate.calls.filter("ready").size() > 0);
}

TEST_F(FeedUpdaterTest, UserCheckReportsUpToDateAndFailures) {
    auto config = configuration();
    config.currentBuild = 42;
    // The configuration is copied, not moved, because the second updater below uses it again.
    auto updater = startUpdater(config);
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("finished(1)"); }, 10000));
    // The dialog outlives the finished cycle, since its message is how the user learns the result.
    EXPECT_EQ(updater->dialog()->message(), "nuvolet is up to date.");
    updater.reset();

    server.route("GET", "/feed.json",
                 [](const RecordedRequest&) { return HttpResponse::text(500, "down"); });
    delegate.calls.clear();
    updater = startUpdater(config);
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("finished(1)"); }, 10000));
    EXPECT_EQ(updater->dialog()->message(),
              "Couldn't check for updates: The update server answered with status 500.");
}

TEST_F(FeedUpdaterTest, ScheduleFollowsTheLastCheckAndTheSwitch) {
    // A last check an hour ago makes the next one due 23 hours later.
    defaults->set("lastCheckTime", clock->now().addSecs(-3600));
    auto config = configuration();
    config.currentBuild = 42;
    auto updater = startUpdater(config);
    // 86400 - 3600 - 1 = 82799 seconds, one short of the 23 hours left until the check is due. The
    // next second completes them.
    clock->advance(std::chrono::seconds(86400 - 3600 - 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(server.waitForRequests(1));
    // The cycle must end before the clock moves on, so that its time is stored and the next check
    // is scheduled from it.
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.contains("finished(0)"); }));
    clock->advance(std::chrono::seconds(86399));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 1);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(waitUntil([this] { return delegate.calls.filter("finished").size() == 2; }));
    updater.reset();

    // A last check in the future is due at once, but not before 10 s after start.
    server.clear();
    // Taken literally, a time three days ahead would put off the next check for four days; a clock
    // that was once set wrong must not silence the checks.
    defaults->set("lastCheckTime", clock->now().addDays(3));
    updater = startUpdater(config);
    clock->advance(std::chrono::seconds(10));
    EXPECT_TRUE(server.waitForRequests(1));

    // Switched off, nothing is scheduled.
    updater.reset();
    server.clear();
    defaults->set("automaticallyChecks", false);
    updater = startUpdater(config);
    clock->advance(std::chrono::seconds(2 * 86400));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
    // No timer is pending at all, which says more than the missing requests: nothing would fire
    // later either.
    EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST_F(FeedUpdaterTest, DestroyedDuringTheDownloadIgnoresTheLateAnswer) {
    server.route("GET", "/nuvolet-new", [this](const RecordedRequest&) {
        HttpResponse response;
        response.body = newProgram;
        return response.delayed(300);
    });
    auto updater = startUpdater(configuration());
    clock->advance(std::chrono::seconds(10));
    // The server has the request but holds the answer back for 300 ms, so the updater is destroyed
    // in the middle of its download.
    ASSERT_TRUE(waitUntil([this] { return server.requestCount("/nuvolet-new") == 1; }, 10000));
    updater.reset();
    // The partial file has to go although no updater is left to report anything.
    EXPECT_TRUE(waitUntil([this] { return updateFiles().isEmpty(); }, 5000));
    // A request sent now is answered after the one the updater left.
    platform::URLRequest probe;
    probe.url = server.url("/nuvolet-new");
    const auto session = platform::makeNetworkSession();
    // This request meets the same 300 ms delay and was sent later, so by the time its answer is
    // here the abandoned one is due as well.
    EXPECT_EQ(runTask(platform::dataTask(session, probe)).data, newProgram);
    QCoreApplication::processEvents();
    // Not even "finished" is recorded: a destroyed updater must not call its delegate any more.
    EXPECT_TRUE(delegate.calls.isEmpty()) << delegate.calls.join(", ").toStdString();
    EXPECT_EQ(runProgram(executable), "build 41");
}

TEST(FeedDecoding, RefusesWhatTheUpdaterCannotActOn) {
    // 64 bytes is the exact size of a signature. Decoding checks the size only; whether it matches
    // a download is decided later.
    const QString signature = QString::fromLatin1(QByteArray(64, 'x').toBase64());
    const QJsonObject valid{{"version", "2.0"},
                            {"build", 42},
                            {"url", "https://h/nuvolet"},
                            {"length", 100},
                            {"signature", signature}};
    const UpdateItem item = FeedUpdater::decodeFeed(QJsonDocument(valid).toJson());
    EXPECT_EQ(item.displayVersionString, "2.0");
    EXPECT_EQ(item.build, 42);
    EXPECT_EQ(item.length, 100);
    EXPECT_EQ(item.signature, QByteArray(64, 'x'));
    // The notes are optional: the valid feed has none, and they are missing from the list of
    // required keys below.
    EXPECT_EQ(item.notes, std::nullopt);

    const QList<std::pair<const char*, QJsonValue>> bad = {
        {"version", ""},
        {"version", 2},
        {"build", "42"},
        {"build", 42.5},
        {"build", 0},
        {"build", 1e300},
        {"url", "http://h/nuvolet"},
        {"url", "file:///tmp/nuvolet"},
        {"url", "https://"},
        {"length", 0},
        {"length", -5},
        {"length", 4e9},
        {"signature", "not base64!"},
        {"signature", QString::fromLatin1(QByteArray(63, 'x').toBase64())},
        {"notes", 3},
    };
    for (const auto& [key, value] : bad) {
        QJsonObject object = valid;
        object[QLatin1String(key)] = value;
        EXPECT_THROW(FeedUpdater::decodeFeed(QJsonDocument(object).toJson()), platform::UpdateError)
            << key << " = " << QJsonDocument(QJsonObject{{"v", value}}).toJson().toStdString();
    }
    for (const char* key : {"version", "build", "url", "length", "signature"}) {
        QJsonObject object = valid;
        object.remove(QLatin1String(key));
        EXPECT_THROW(FeedUpdater::decodeFeed(QJsonDocument(object).toJson()), platform::UpdateError)
            << key;
    }
    // Valid JSON that is not an object and text that is not JSON fail with the same error type, so
    // a caller needs one handler.
    EXPECT_THROW(FeedUpdater::decodeFeed("[1]"), platform::UpdateError);
    EXPECT_THROW(FeedUpdater::decodeFeed("{"), platform::UpdateError);
}

TEST(BuildNumber, ParsesOnlyWholeBase10Numbers) {
    // A sign is accepted, but spaces, fractions, hex and digits of other scripts are not. Both
    // ends of the qint64 range parse, while twenty nines overflow and give nullopt, not a clipped
    // number.
    const QList<std::pair<QString, std::optional<qint64>>> cases = {
        {"42", 42},
        {"+42", 42},
        {"-3", -3},
        {"1.2", std::nullopt},
        {" 42", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"0x2A", std::nullopt},
        {QString::fromUtf8("٤٢"), std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(platform::parseBuildNumber(text), expected) << text.toStdString();
}

} // namespace
} // namespace voxlet::test
