/*
 * Keeps the session's text items in the credential store and converts the expiry time to and from
 * text. Reads and writes go through the store as UTF-8, and each coroutine works on its own copy
 * of the store pointer. The legacy move decodes the old base64 texts, writes them through the same
 * store, and clears the old keys last. The two expiry functions are a pair: what the formatter
 * writes for a finite number, the parser reads back to the same double.
 */
#include "auth/TokenManager.h"

#include "app/Text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace voxlet {

namespace {

// Standard base64 with padding; nullopt for anything else.
std::optional<QByteArray> decodeBase64(const QString& text) {
    // Padding is required: "QUI=" decodes to "AB", while "QUI" is refused here. Empty text passes
    // and gives empty bytes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    const auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // '-' and '_' belong to the URL-safe alphabet, which is not accepted here.
    if (!result || text.contains(QLatin1Char('-')) || text.contains(QLatin1Char('_')))
        return std::nullopt;
    return *result;
}

} // namespace

// Both removeAll() and moveLegacyItems() walk this list, so an item left out of it would be
// neither cleared nor moved.
const QStringList& TokenManager::itemNames() {
    static const QStringList names{accessTokenItem, refreshTokenItem, tokenExpiryItem,
                                   userIdItem,      userEmailItem,    userDisplayNameItem};
    return names;
}

TokenManager::TokenManager(std::shared_ptr<platform::CredentialStore> store,
                           std::shared_ptr<platform::UserDefaults> legacyDefaults)
    : m_store(store ? std::move(store) : platform::CredentialStore::live()),
      m_legacy(std::move(legacyDefaults)) {
    // moveLegacyItems() uses m_legacy without a null check, so a missing suite has to be replaced
    // here.
    if (!m_legacy)
        m_legacy = platform::UserDefaults::suite(legacySuiteName);
    if (!m_legacy)
        m_legacy = platform::UserDefaults::standard();
}

QCoro::Task<std::optional<QString>> TokenManager::read(QString name) const {
    // The copy lives in the coroutine frame and keeps the store alive should the manager go during
    // the wait.
    const auto store = m_store;
    const platform::CredentialRead result = co_await store->read(credentialService, name);
    if (!result.found())
        co_return std::nullopt;
    co_return text::strictUtf8(result.data);
}

QCoro::Task<bool> TokenManager::write(QString name, QString value) const {
    const auto store = m_store;
    co_return co_await store->write(credentialService, name, value.toUtf8());
}

QCoro::Task<> TokenManager::remove(QString name) const {
    const auto store = m_store;
    co_await store->remove(credentialService, name);
}

QCoro::Task<> TokenManager::removeAll() const {
    const auto store = m_store;
    for (const QString& name : itemNames())
        co_await store->remove(credentialService, name);
}

QCoro::Task<> TokenManager::moveLegacyItems() const {
    const auto store = m_store;
    const auto legacy = m_legacy;
    bool anyKey = false;
    bool allConfirmed = true;
    for (const QString& name : itemNames()) {
        const QString key = legacyKeyPrefix + name;
        if (!legacy->hasStoredValue(key))
            continue;
        anyKey = true;
        const auto encoded = legacy->string(key);
        const auto bytes = encoded ? decodeBase64(*encoded) : std::nullopt;
        const auto text = bytes ? text::strictUtf8(*bytes) : std::nullopt;
        // An undecodable item doesn't count as a failed write: with five good items confirmed and
        // one broken, all six legacy keys are removed.
        if (!text)
            continue;
        // A failed write doesn't end the loop; the remaining items are still tried.
        if (!co_await store->write(credentialService, name, text->toUtf8()))
            allConfirmed = false;
    }
    if (!anyKey || !allConfirmed)
        co_return;
    for (const QString& name : itemNames())
        legacy->remove(legacyKeyPrefix + name);
}

QString formatTokenExpiry(double secondsSince1970) {
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970, std::chars_format::fixed);
    // For example, 1e300 needs 301 digits in fixed form and overflows the 64 characters, so it
    // becomes "1e+300", which parseTokenExpiry() also reads.
    if (result.ec != std::errc()) // far outside any real expiry: let it take an exponent
        result = std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

std::optional<double> parseTokenExpiry(const QString& text) {
    const std::string bytes = text.toStdString();
    if (bytes.empty())
        return std::nullopt;
    double value = 0;
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    // from_chars takes a leading minus but no plus, so the plus is skipped by hand.
    if (*begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    // Refuses trailing characters, as in "12x", and the "inf" and "nan" that from_chars accepts.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace voxlet
