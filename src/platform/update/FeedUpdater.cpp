/*
 * Looks in a JSON feed for a newer build, downloads and verifies it, then installs it or hands it
 * over. fetchFeed and fetchVerified do the network work as coroutines; the cycle methods await
 * them and use a QPointer to learn whether the updater still exists. A timer starts scheduled
 * cycles, while the dialog's signals, checked against m_stage, steer the user's. m_busy marks work
 * in progress and gates new checks. A verified file waits in m_ready until it is installed on
 * request or at quit.
 */
#include "platform/update/FeedUpdater.h"

#include "platform/Log.h"
#include "platform/async/Background.h"
#include "platform/async/StartTask.h"
#include "platform/network/DownloadTask.h"
#include "platform/network/URLError.h"
#include "platform/update/Relaunch.h"
#include "platform/update/UpdateDialog.h"
#include "platform/update/UpdateError.h"
#include "platform/update/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>

namespace voxlet::platform {

namespace {

// These names are the stored form of the settings; after a rename, values saved earlier would no
// longer be found.
const QString checksKey = QStringLiteral("automaticallyChecks");
const QString downloadsKey = QStringLiteral("automaticallyDownloads");
const QString lastCheckKey = QStringLiteral("lastCheckTime");

constexpr std::chrono::seconds firstCheckDelay{10};
constexpr std::chrono::seconds checkInterval{86400};
constexpr std::chrono::seconds feedTimeout{20};
// Longest update accepted; the feed's length must lie within it.
constexpr qint64 maximumLength = qint64(1) << 30;
// Largest whole number a JSON double holds exactly.
constexpr double maximumBuild = 9007199254740991.0;

const OsLogger& generalLog() {
    static const OsLogger log(
        BundleInfo::main().identifier().value_or(QStringLiteral("dev.corvandi.Voxlet")),
        QStringLiteral("General"));
    return log;
}

bool isHttps(const QUrl& url) {
    return url.isValid() &&
           url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

[[noreturn]] void invalidFeed(const QString& why) {
    throw UpdateError(QStringLiteral("The update feed is not valid: ") + why + QLatin1Char('.'));
}

// JSON numbers arrive as doubles. The range is tested before the cast, because converting a double
// that does not fit an integer is undefined. 12 and 12.0 pass, 12.5 does not.
qint64 requireWhole(const QJsonObject& object, const char* key, double minimum, double maximum) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        invalidFeed(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < minimum ||
        number > maximum)
        invalidFeed(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    return qint64(number);
}

// Text made only of white space counts as missing, but accepted text is returned untrimmed.
QString requireText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString() || value.toString().trimmed().isEmpty())
        invalidFeed(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
    return value.toString();
}

// A response without a status code counts as a failure.
bool is2xx(const URLResponse& response) {
    return response.statusCode && *response.statusCode >= 200 && *response.statusCode <= 299;
}

// Returns nothing when the feed has no newer build and throws on every failure. The configuration
// is taken by value, so the coroutine has its own copy if the updater goes away while it waits.
QCoro::Task<std::optional<UpdateItem>> fetchFeed(FeedUpdaterConfiguration config,
                                                 CancellationToken token) {
    if (!config.feedURL || !isHttps(*config.feedURL))
        throw UpdateError(
            QStringLiteral("The update feed address is not a secure (https) address."));
    URLRequest request;
    request.url = *config.feedURL;
    request.timeout = feedTimeout;
    request.cachePolicy = QNetworkRequest::AlwaysNetwork;
    request.setHeader("Accept", "application/json");
    const DataAndResponse answer = co_await dataTask(config.session, request, token, *config.clock);
    // Tested again on the response's address, because a request that began on https may have been
    // redirected.
    if (!isHttps(answer.response.url))
        throw UpdateError(
            QStringLiteral("The update feed moved to an address that is not secure."));
    if (!is2xx(answer.response))
        throw UpdateError(QStringLiteral("The update server answered with status %1.")
                              .arg(answer.response.statusCode.value_or(0)));
    const UpdateItem item = FeedUpdater::decodeFeed(answer.data);
    // Stored only after the feed has been decoded, so a failed check does not count as the last
    // one.
    config.defaults->set(lastCheckKey, config.clock->now());
    // With build 41 running, a feed with 42 is an update and one with 41 is not. An unknown
    // current build never gets an update.
    if (!config.currentBuild || *config.currentBuild >= item.build)
        co_return std::nullopt;
    co_return item;
}

// Downloads and verifies `item` into the private folder; a failure removes the file, is logged
// as a rejection and thrown.
QCoro::Task<QString> fetchVerified(FeedUpdaterConfiguration config, UpdateItem item,
                                   CancellationToken token) {
    const QString path =
        config.updatesFolder + QStringLiteral("/nuvolet-") + QString::number(item.build);
    std::optional<QString> rejection;
    try {
        if (!isHttps(item.url))
            throw UpdateError(QStringLiteral("The download address is not secure."));
        UpdateInstaller::ensurePrivateFolder(config.updatesFolder);
        // A file left from an earlier try has the same name, and QFile::rename does not overwrite
        // an existing file.
        QFile::remove(path);
        URLRequest request;
        request.url = item.url;
        request.timeout = std::chrono::seconds(60);
        request.cachePolicy = QNetworkRequest::AlwaysNetwork;
        DownloadedFile downloaded;
        try {
            downloaded = co_await downloadTask(config.session, request, path, token, item.length,
                                               *config.clock);
        } catch (const URLError& error) {
            // Only this code gets its own wording. Other network errors pass unchanged to the
            // outer handler, which cleans up and logs them.
            if (error.code() != URLError::Code::dataLengthExceedsMaximum)
                throw;
            throw UpdateError(QStringLiteral("The download is longer than expected."));
        }
        // Access is narrowed to the owner before the file gets its final name, and the rename is
        // skipped if that fails.
        const bool placed = QFile::setPermissions(downloaded.path, QFileDevice::ReadOwner |
                                                                       QFileDevice::WriteOwner) &&
                            QFile::rename(downloaded.path, path);
        if (!placed) {
            // The file may still have its temporary name, which the outer handler does not know;
            // that handler removes only `path`.
            QFile::remove(downloaded.path);
            throw UpdateError(QStringLiteral("The download could not be saved."));
        }
        const URLResponse& response = downloaded.response;
        if (!isHttps(response.url))
            throw UpdateError(
                QStringLiteral("The download moved to an address that is not secure."));
        if (!is2xx(response))
            throw UpdateError(QStringLiteral("The download server answered with status %1.")
                                  .arg(response.statusCode.value_or(0)));
        const qint64 size = QFileInfo(path).size();
        // The limit given to the download stops a longer file; this also refuses a shorter one
        // before the signature is computed.
        if (size != item.length)
            throw UpdateError(
                QStringLiteral("The download has %1 bytes, not %2.").arg(size).arg(item.length));
        // Holds copies of the values, so the background work does not touch this coroutine's
        // variables.
        auto check = [path, signature = item.signature, key = config.publicKey] {
            return UpdateInstaller::verifyFile(path, signature, key);
        };
        const bool verified = co_await runInBackground(std::move(check));
        if (!verified)
            throw UpdateError(QStringLiteral("The download does not match its signature."));
    } catch (const std::exception& error) {
        // Cancelling also ends up here: the file is removed and the exception passed on, but
        // nothing is logged as a rejection.
        QFile::remove(path);
        if (!token.isCancelled())
            generalLog().error("Update download rejected: {}",
                               logPublic(localizedDescriptionOf(error)));
        throw;
    }
    co_return path;
}

} // namespace

// Copies share one function through the shared pointer, so running any copy uses up all of them.
UpdateBlock::UpdateBlock(std::function<void()> work)
    : m_work(std::make_shared<std::function<void()>>(std::move(work))) {}

void UpdateBlock::operator()() const {
    if (!m_work || !*m_work)
        return;
    // Emptied before the call, so that a copy invoked from within the work itself finds nothing to
    // run.
    const auto work = std::exchange(*m_work, nullptr);
    work();
}

UpdateBlock::operator bool() const {
    return m_work && *m_work;
}

// Accepts an optional sign and ASCII digits only. Empty text, a lone sign, spaces and numbers
// outside the qint64 range give nothing.
std::optional<qint64> parseBuildNumber(const QString& text) {
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        index = 1;
    }
    if (index == text.size())
        return std::nullopt;
    quint64 value = 0;
    // The negative range reaches one further: 9223372036854775808 is valid only with a minus sign.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; index < text.size(); ++index) {
        const char16_t c = text[index].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // Tests for overflow before multiplying. With the positive limit and 922337203685477580
        // read so far, a 7 still fits, while for an 8 the quotient drops to 922337203685477579 and
        // the text is refused.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // Negating as unsigned also works for the lowest qint64, whose magnitude has no positive
    // signed counterpart.
    return negative ? qint64(0 - value) : qint64(value);
}

FeedUpdaterConfiguration FeedUpdaterConfiguration::live(const BundleInfo& bundle) {
    FeedUpdaterConfiguration config;
    if (const auto feed = bundle.infoValue(QStringLiteral("VoxletUpdateFeedURL")))
        config.feedURL = QUrl(*feed, QUrl::StrictMode);
    // A key that is not valid base64 leaves publicKey as it was instead of storing a partial
    // decoding.
    if (const auto key = bundle.infoValue(QStringLiteral("VoxletUpdatePublicKey"))) {
        const auto decoded = QByteArray::fromBase64Encoding(
            key->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            config.publicKey = decoded.decoded;
    }
    config.currentBuild = parseBuildNumber(bundle.buildVersion());
    config.executablePath = UpdateInstaller::runningExecutablePath();
    config.updatesFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/nuvolet/updates");
    config.downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (config.downloadsFolder.isEmpty())
        config.downloadsFolder = QDir::homePath();
    config.defaults = UserDefaults::suite(QStringLiteral("dev.corvandi.voxlet.updater"));
    config.clock = Clock::system();
    config.session = makeNetworkSession();
    config.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    config.relaunch = &requestRelaunch;
    return config;
}

// Fields are checked in turn and the first bad one throws, so a returned item has passed every
// test here. The signature is checked for its form only; fetchVerified compares it with the file.
UpdateItem FeedUpdater::decodeFeed(const QByteArray& data) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        invalidFeed(QStringLiteral("it is not a JSON object"));
    const QJsonObject object = document.object();
    UpdateItem item;
    item.displayVersionString = requireText(object, "version");
    item.build = requireWhole(object, "build", 1, maximumBuild);
    // Strict mode makes a malformed address invalid instead of repairing it, and isHttps then
    // refuses it.
    item.url = QUrl(requireText(object, "url"), QUrl::StrictMode);
    if (!isHttps(item.url))
        invalidFeed(QStringLiteral("\"url\" is not an https address"));
    item.length = requireWhole(object, "length", 1, double(maximumLength));
    const auto signature = QByteArray::fromBase64Encoding(
        requireText(object, "signature").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An Ed25519 signature is always 64 bytes long.
    if (!signature || signature.decoded.size() != 64)
        invalidFeed(QStringLiteral("\"signature\" is not a base64 Ed25519 signature"));
    item.signature = signature.decoded;
    // Notes are optional: absent or null leaves them unset, but a value of another type makes the
    // whole feed invalid.
    const QJsonValue notes = object.value(QLatin1String("notes"));
    if (notes.isString())
        item.notes = notes.toString();
    else if (!notes.isUndefined() && !notes.isNull())
        invalidFeed(QStringLiteral("\"notes\" is not a text"));
    return item;
}

// `configuration` runs when the framework is created, not when the factory is made, so the
// settings are gathered at that later moment.
UpdateFrameworkFactory
FeedUpdater::factory(std::function<FeedUpdaterConfiguration()> configuration) {
    return [configuration = std::move(configuration)](UpdateDelegate& delegate) {
        return std::unique_ptr<UpdateFramework>(new FeedUpdater(delegate, configuration()));
    };
}

FeedUpdater::FeedUpdater(UpdateDelegate& delegate, FeedUpdaterConfiguration configuration)
    : m_delegate(delegate), m_config(std::move(configuration)) {
    m_config.defaults->registerDefaults({{checksKey, true}, {downloadsKey, true}});
    // Decided once for the updater's lifetime. Without permission to install, automatic downloads
    // are off, and the dialog is told so when it shows an update.
    m_installAllowed = !UpdateInstaller::installationRefusal(m_config.executablePath);
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &FeedUpdater::installOnQuit);
}

// Coroutines may still be suspended at this point. Cancelling lets their requests end early, and
// their QPointer is null when they resume.
FeedUpdater::~FeedUpdater() {
    m_userToken.cancel();
    m_schedule.reset();
    delete m_dialog.data();
}

void FeedUpdater::startUpdater() {
    if (m_started)
        return;
    // Set before scheduling, because scheduleNextCheck does nothing for an updater that has not
    // started.
    m_started = true;
    m_startedAt = m_config.clock->monotonic();
    scheduleNextCheck();
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

std::optional<QUrl> FeedUpdater::feedURL() const {
    return m_config.feedURL;
}

bool FeedUpdater::automaticallyChecksForUpdates() const {
    return m_config.defaults->boolValue(checksKey);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on) {
    m_config.defaults->set(checksKey, on);
    scheduleNextCheck();
}

// Where installing is not allowed this is false whatever is stored, and the setter leaves the
// stored choice alone.
bool FeedUpdater::automaticallyDownloadsUpdates() const {
    return m_installAllowed && m_config.defaults->boolValue(downloadsKey);
}

void FeedUpdater::setAutomaticallyDownloadsUpdates(bool on) {
    if (m_installAllowed)
        m_config.defaults->set(downloadsKey, on);
}

bool FeedUpdater::allowsAutomaticUpdates() const {
    return m_installAllowed;
}

std::optional<QDateTime> FeedUpdater::lastUpdateCheckDate() const {
    return m_config.defaults->date(lastCheckKey);
}

bool FeedUpdater::canCheckForUpdates() const {
    return m_started && !m_busy;
}

// The signal follows the visible answer, not the flag: before startUpdater a change of m_busy
// alters nothing and emits nothing.
void FeedUpdater::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    const bool before = canCheckForUpdates();
    m_busy = busy;
    if (before != canCheckForUpdates())
        emit canCheckForUpdatesChanged(canCheckForUpdates());
}

// Replaces any pending timer, so it may be called after each event that affects the schedule. The
// wait is the longest of three: 10 seconds after the start, a day after the last timed attempt and
// a day after the last successful check. Started 2 seconds ago with a check stored 23 hours ago,
// the candidates are 8 and 3600 seconds, and the timer gets 3600.
void FeedUpdater::scheduleNextCheck() {
    m_schedule.reset();
    if (!m_started || !automaticallyChecksForUpdates())
        return;
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto monotonicNow = m_config.clock->monotonic();
    milliseconds delay = duration_cast<milliseconds>(m_startedAt + firstCheckDelay - monotonicNow);
    // Attempts count even when they failed, as no check date is stored then; otherwise a failing
    // feed would be asked again at once. Monotonic time also keeps changes of the wall clock out
    // of it.
    if (m_lastAttempt)
        delay = std::max(
            delay, duration_cast<milliseconds>(*m_lastAttempt + checkInterval - monotonicNow));
    const QDateTime now = m_config.clock->now();
    // A stored date in the future, as after the clock was set back, is ignored; it would hold off
    // checks for longer than a day.
    if (const auto last = lastUpdateCheckDate(); last && *last <= now) {
        const milliseconds sinceLast(last->msecsTo(now));
        delay = std::max(delay, duration_cast<milliseconds>(checkInterval) - sinceLast);
    }
    delay = std::max(delay, milliseconds(0));
    m_schedule = m_config.clock->startTimer(delay, false, this, [this] {
        m_lastAttempt = m_config.clock->monotonic();
        // Skipped while work is in progress or an update is already waiting. The attempt has been
        // recorded, so the next try is a day away.
        if (m_busy || m_ready) {
            scheduleNextCheck();
            return;
        }
        startTask(scheduledCycle(), QStringLiteral("scheduled update check"));
    });
}

// Runs without a dialog unless the delegate agrees to show the update. Failures are reported
// through endCycle alone.
QCoro::Task<> FeedUpdater::scheduledCycle() {
    const QPointer<FeedUpdater> self(this);
    setBusy(true);
    const CancellationToken token = m_userToken;
    std::optional<UpdateItem> found;
    std::optional<QString> error;
    try {
        found = co_await fetchFeed(m_config, token);
    } catch (const std::exception& failure) {
        error = localizedDescriptionOf(failure);
    }
    // The updater may have been deleted during the wait, so no member may be touched before this
    // test.
    if (!self)
        co_return;
    if (error || !found) {
        setBusy(false);
        if (!error)
            m_delegate.updaterDidNotFindUpdate(std::nullopt);
        endCycle(false, error);
        scheduleNextCheck();
        co_return;
    }
    if (automaticallyDownloadsUpdates()) {
        QString path;
        try {
            path = co_await fetchVerified(m_config, *found, token);
        } catch (const std::exception& failure) {
            error = localizedDescriptionOf(failure);
        }
        if (!self) {
            // Nobody is left to install the verified file, so it would stay behind in the folder.
            if (!path.isEmpty())
                QFile::remove(path);
            co_return;
        }
        setBusy(false);
        if (error)
            endCycle(false, error);
        else
            announceReady(*found, path);
        scheduleNextCheck();
        co_return;
    }
    setBusy(false);
    scheduleNextCheck();
    // If the delegate declines, the item is not kept and the cycle ends. If it agrees, m_found
    // holds the item for the dialog's buttons and the cycle stays open.
    if (m_delegate.shouldHandleShowingScheduledUpdate(*found, false)) {
        m_found = *found;
        openDialog()->showAvailable(found->displayVersionString, found->notes, m_installAllowed);
        m_stage = Stage::available;
        m_delegate.willHandleShowingUpdate(true, *found, UpdateUserState{false});
        co_return;
    }
    m_delegate.willHandleShowingUpdate(false, *found, UpdateUserState{false});
    endCycle(false, std::nullopt);
}

// An update that is already waiting is shown again instead of asking the feed. Before the start or
// while busy, an open dialog is merely brought to the front.
void FeedUpdater::checkForUpdates() {
    if (m_ready && !m_installing) {
        openDialog()->showReady(m_ready->item.displayVersionString);
        m_stage = Stage::ready;
        m_delegate.willHandleShowingUpdate(true, m_ready->item, UpdateUserState{true});
        return;
    }
    if (!canCheckForUpdates()) {
        if (m_dialog)
            m_dialog->raise();
        return;
    }
    startTask(userCycle(), QStringLiteral("update check"));
}

QCoro::Task<> FeedUpdater::userCycle() {
    const QPointer<FeedUpdater> self(this);
    // The previous token may have been cancelled, so each user action gets a new one. The local
    // copy still answers for this cycle if the member is replaced later.
    m_userToken = CancellationToken();
    const CancellationToken token = m_userToken;
    openDialog()->showChecking();
    m_stage = Stage::checking;
    setBusy(true);
    std::optional<UpdateItem> found;
    std::optional<QString> error;
    try {
        found = co_await fetchFeed(m_config, token);
    } catch (const std::exception& failure) {
        error = localizedDescriptionOf(failure);
    }
    if (!self)
        co_return;
    setBusy(false);
    scheduleNextCheck();
    // Tested before the error, because a cancelled request can also end in an exception and should
    // not be shown as a failed check.
    if (token.isCancelled()) {
        closeDialog();
        endCycle(true, std::nullopt);
        co_return;
    }
    if (error) {
        openDialog()->showCheckFailed(*error);
        m_stage = Stage::done;
        endCycle(true, error);
        co_return;
    }
    if (!found) {
        openDialog()->showUpToDate();
        m_stage = Stage::done;
        m_delegate.updaterDidNotFindUpdate(std::nullopt);
        endCycle(true, std::nullopt);
        co_return;
    }
    // The cycle remains open here; the dialog's buttons carry on from m_found.
    m_found = *found;
    openDialog()->showAvailable(found->displayVersionString, found->notes, m_installAllowed);
    m_stage = Stage::available;
    m_delegate.willHandleShowingUpdate(true, *found, UpdateUserState{true});
}

// Both paths begin with a verified download. With `install` the file is kept for replacing the
// executable; otherwise it goes to the downloads folder for the user to handle.
QCoro::Task<> FeedUpdater::userDownload(UpdateItem item, bool install) {
    const QPointer<FeedUpdater> self(this);
    m_userToken = CancellationToken();
    const CancellationToken token = m_userToken;
    openDialog()->showDownloading(item.displayVersionString);
    m_stage = Stage::downloading;
    setBusy(true);
    QString path;
    std::optional<QString> error;
    try {
        path = co_await fetchVerified(m_config, item, token);
    } catch (const std::exception& failure) {
        error = localizedDescriptionOf(failure);
    }
    if (!self) {
        if (!path.isEmpty())
            QFile::remove(path);
        co_return;
    }
    // Cancellation wins over an error: the dialog closes and the cycle ends without one.
    if (token.isCancelled() || error) {
        setBusy(false);
        if (error && !token.isCancelled()) {
            openDialog()->showInstallFailed(*error);
            m_stage = Stage::done;
        } else {
            closeDialog();
        }
        endCycle(true, token.isCancelled() ? std::nullopt : error);
        co_return;
    }
    if (install) {
        setBusy(false);
        announceReady(item, path);
        openDialog()->showReady(item.displayVersionString);
        m_stage = Stage::ready;
        co_return;
    }
    // The signature and key go along with the file, and everything is captured by value because
    // the work runs in the background.
    auto handOver = [path, folder = m_config.downloadsFolder, item, key = m_config.publicKey] {
        return UpdateInstaller::handOver(path, folder,
                                         QStringLiteral("nuvolet-") + QString::number(item.build),
                                         item.signature, key);
    };
    QString placed;
    try {
        placed = co_await runInBackground(std::move(handOver));
    } catch (const std::exception& failure) {
        error = localizedDescriptionOf(failure);
    }
    // Comes before the test of `self`, so the private copy is removed whether or not the hand-over
    // worked or the updater still exists.
    QFile::remove(path);
    if (!self)
        co_return;
    setBusy(false);
    if (error) {
        generalLog().error("Update download rejected: {}", logPublic(*error));
        openDialog()->showInstallFailed(*error);
        m_stage = Stage::done;
        endCycle(true, error);
        co_return;
    }
    openDialog()->showHandedOver(placed);
    m_stage = Stage::done;
    if (m_config.openURL)
        m_config.openURL(QUrl::fromLocalFile(m_config.downloadsFolder));
    endCycle(true, std::nullopt);
}

// The delegate and the dialog's button share this block, so only the first of them to run it
// starts the installation. The QPointer lets the delegate keep its copy beyond the updater's
// lifetime.
void FeedUpdater::announceReady(const UpdateItem& item, const QString& path) {
    m_ready = Ready{item, path};
    const QPointer<FeedUpdater> self(this);
    m_installBlock = UpdateBlock([self] {
        if (self)
            startTask(self->installNow(), QStringLiteral("update installation"));
    });
    m_delegate.willInstallUpdateOnQuit(item, m_installBlock);
}

// Forgets the waiting update and deletes its file. A copy of the block that the delegate still
// holds then does nothing, because installNow returns without m_ready.
void FeedUpdater::dropReady() {
    if (m_ready)
        QFile::remove(m_ready->path);
    m_ready.reset();
    m_installBlock = UpdateBlock();
}

QCoro::Task<> FeedUpdater::installNow() {
    if (!m_ready || m_installing)
        co_return;
    const QPointer<FeedUpdater> self(this);
    // Keeps installOnQuit and a second installNow from using the same file while the background
    // work runs.
    m_installing = true;
    const Ready ready = *m_ready;
    auto work = [ready, executable = m_config.executablePath, key = m_config.publicKey] {
        UpdateInstaller::replaceExecutable(ready.path, executable, ready.item.signature, key);
    };
    std::optional<QString> error;
    try {
        co_await runInBackground(std::move(work));
    } catch (const std::exception& failure) {
        error = localizedDescriptionOf(failure);
    }
    if (!self)
        co_return;
    m_installing = false;
    // Done after failure as well, so a failed update is not offered again from disk but has to be
    // downloaded anew.
    dropReady();
    if (error) {
        generalLog().error("Update installation failed: {}", logPublic(*error));
        if (m_dialog) {
            m_dialog->showInstallFailed(*error);
            m_stage = Stage::done;
        }
        endCycle(true, error);
        co_return;
    }
    closeDialog();
    const auto relaunch = m_config.relaunch;
    const QString executable = m_config.executablePath;
    // Captures copies instead of `this`, since a delegate that postpones the relaunch may run the
    // block after the updater is gone.
    const UpdateBlock relaunchBlock([relaunch, executable] {
        if (relaunch)
            relaunch(executable);
    });
    if (!m_delegate.shouldPostponeRelaunch(ready.item, relaunchBlock))
        relaunchBlock();
}

// Replaces the executable synchronously: the application is about to leave its event loop, so
// there may be no later turn in which to resume a coroutine. It does not relaunch.
void FeedUpdater::installOnQuit() {
    if (!m_ready || m_installing)
        return;
    try {
        UpdateInstaller::replaceExecutable(m_ready->path, m_config.executablePath,
                                           m_ready->item.signature, m_config.publicKey);
        generalLog().info("Update {} installed on quit",
                          logPublic(m_ready->item.displayVersionString));
    } catch (const std::exception& failure) {
        generalLog().error("Update installation failed: {}",
                           logPublic(localizedDescriptionOf(failure)));
    }
    dropReady();
}

// Builds and connects the dialog only when there is none, so the signals are connected once per
// dialog; an existing one is just shown and raised.
UpdateDialog* FeedUpdater::openDialog() {
    if (!m_dialog) {
        m_dialog = new UpdateDialog;
        // Closing the window must not delete it; closeDialog and the destructor decide when it
        // goes.
        m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(m_dialog, &UpdateDialog::cancelRequested, this, [this] { m_userToken.cancel(); });
        connect(m_dialog, &UpdateDialog::dismissed, this, [this] { closeDialog(); });
        connect(m_dialog, &UpdateDialog::laterRequested, this, [this] {
            // Saved first, because closeDialog resets m_stage.
            const Stage stage = m_stage;
            closeDialog();
            if (stage == Stage::available && m_found) {
                m_delegate.didReceiveUserAttention(*m_found);
                endCycle(true, std::nullopt);
            }
        });
        const auto download = [this](bool install) {
            // userDownload moves the stage on to downloading, so a second click is ignored.
            if (m_stage != Stage::available || !m_found)
                return;
            // Copied because endCycle clears m_found while the download still needs the item.
            const UpdateItem item = *m_found;
            m_delegate.didReceiveUserAttention(item);
            startTask(userDownload(item, install), QStringLiteral("update download"));
        };
        connect(m_dialog, &UpdateDialog::installRequested, this, [download] { download(true); });
        connect(m_dialog, &UpdateDialog::downloadRequested, this, [download] { download(false); });
        connect(m_dialog, &UpdateDialog::installAndRelaunchRequested, this, [this] {
            if (m_stage == Stage::ready)
                m_installBlock();
        });
    }
    m_dialog->show();
    m_dialog->raise();
    return m_dialog;
}

void FeedUpdater::closeDialog() {
    m_stage = Stage::none;
    if (m_dialog) {
        m_dialog->hide();
        // This can run inside one of the dialog's own signals, so deletion waits for the event
        // loop. Clearing m_dialog at once makes the next openDialog create a new one.
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
}

void FeedUpdater::endCycle(bool userInitiated, const std::optional<QString>& error) {
    // Cleared before the delegate is told, so anything it starts in response does not lose its own
    // result here.
    m_found.reset();
    m_delegate.didFinishUpdateCycle(userInitiated, error);
}

} // namespace voxlet::platform
