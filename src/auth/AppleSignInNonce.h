#pragma once

#include "platform/LocalizedError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <span>

namespace voxlet {

// Fills the buffer from a secure random source; returns 0 on success, else the source's status.
using RandomBytesSource = std::function<int(std::span<std::uint8_t>)>;

// The system's secure random source (getrandom); the status on failure is the errno value.
int systemRandomBytes(std::span<std::uint8_t> buffer);

// One-time nonce of the Sign in with Apple request.
namespace AppleSignInNonce {

class GenerationError : public platform::LocalizedError {
public:
    enum class Kind { invalidLength, randomBytesUnavailable };

    static GenerationError invalidLength(int length) { return {Kind::invalidLength, length}; }
    static GenerationError randomBytesUnavailable(std::int32_t status) {
        return {Kind::randomBytesUnavailable, status};
    }

    Kind kind() const { return m_kind; }
    // The requested length, or the random source's status.
    std::int32_t payload() const { return m_payload; }
    QString description() const;
    QString localizedDescription() const override { return description(); }
    const char* what() const noexcept override { return "AppleSignInNonce::GenerationError"; }
    bool operator==(const GenerationError& other) const {
        return m_kind == other.m_kind && m_payload == other.m_payload;
    }

private:
    GenerationError(Kind kind, std::int32_t payload) : m_kind(kind), m_payload(payload) {}
    Kind m_kind;
    std::int32_t m_payload;
};

// The 64 nonce characters: A-Z, a-z, 0-9, "-" and "_".
const QString& alphabet();

// `length` characters, each byte of the random source mapped to alphabet()[byte % 64]. Throws
// GenerationError instead of returning a shorter or weaker nonce.
QString generate(int length, const RandomBytesSource& random = systemRandomBytes);

// The 64 lower-case hexadecimal digits of the SHA-256 of the text's UTF-8 bytes.
QString sha256Hex(const QString& text);

} // namespace AppleSignInNonce

namespace SHA256Digest {
// One two-digit lower-case hexadecimal text per digest byte, in order.
QStringList hexByteStrings(const QByteArray& digest);
} // namespace SHA256Digest

// PKCE (RFC 7636, S256): a 43-character base64url verifier from 32 random bytes, and its
// challenge. makeCodeVerifier throws AppleSignInNonce::GenerationError when the random source
// fails, so that no sign-in goes ahead with a verifier that isn't random.
QString makeCodeVerifier(const RandomBytesSource& random = systemRandomBytes);
QString codeChallenge(const QString& verifier);

} // namespace voxlet
