/*
 * Turns random bytes into the sign-in nonce and the PKCE verifier, and hashes such texts into the
 * forms that are sent ahead of them. Both makers take the random source as a parameter and throw
 * GenerationError on a nonzero status, so no text is built from a buffer the source failed to
 * fill. sha256Hex gives hexadecimal, codeChallenge base64url.
 */
#include "auth/AppleSignInNonce.h"

#include <QCryptographicHash>

#include <cerrno>
#include <sys/random.h>
#include <vector>

namespace voxlet {

namespace {

QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

int systemRandomBytes(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        // An interrupted call is repeated at the same offset. Other failures end the fill, with -1
        // replacing an errno of 0 so that it can't read as success.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno != 0 ? errno : -1;
        }
        // getrandom may deliver fewer bytes than asked for; the next round goes on behind them.
        filled += static_cast<std::size_t>(n);
    }
    return 0;
}

namespace AppleSignInNonce {

QString GenerationError::description() const {
    if (m_kind == Kind::invalidLength)
        return QStringLiteral("invalidLength(%1)").arg(m_payload);
    return QStringLiteral("randomBytesUnavailable(%1)").arg(m_payload);
}

const QString& alphabet() {
    static const QString characters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    return characters;
}

QString generate(int length, const RandomBytesSource& random) {
    // Checked before the cast, which would turn -1 into a huge size.
    if (length < 1)
        throw GenerationError::invalidLength(length);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0);
    if (const int status = random(bytes); status != 0)
        throw GenerationError::randomBytesUnavailable(status);
    const QString& characters = alphabet();
    QString nonce;
    nonce.reserve(length);
    // 256 is four times 64, so the remainder favours no character. Byte 200 gives index 8, "I".
    for (const std::uint8_t byte : bytes)
        nonce.append(characters.at(byte % 64));
    return nonce;
}

QString sha256Hex(const QString& text) {
    return SHA256Digest::hexByteStrings(
               QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256))
        .join(QString());
}

} // namespace AppleSignInNonce

QStringList SHA256Digest::hexByteStrings(const QByteArray& digest) {
    QStringList bytes;
    bytes.reserve(digest.size());
    for (const char byte : digest)
        bytes.append(
            QStringLiteral("%1").arg(static_cast<std::uint8_t>(byte), 2, 16, QLatin1Char('0')));
    return bytes;
}

QString makeCodeVerifier(const RandomBytesSource& random) {
    std::vector<std::uint8_t> bytes(32, 0);
    if (const int status = random(bytes); status != 0)
        throw AppleSignInNonce::GenerationError::randomBytesUnavailable(status);
    return base64Url(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<qsizetype>(bytes.size())));
}

QString codeChallenge(const QString& verifier) {
    // Hashes the verifier's characters, not the 32 bytes they encode.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

} // namespace voxlet
