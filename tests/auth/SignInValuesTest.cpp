/*
 * Checks the values a sign-in sends or stores: the nonce and its SHA-256 digest, the PKCE verifier
 * and challenge, and the text form of a token's expiry. The generators can be handed a byte
 * source, so fixedBytes makes their output exact, while a source that reports failure has to end
 * in an exception.
 */
#include "auth/AppleSignInNonce.h"
#include "auth/TokenManager.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using AppleSignInNonce::GenerationError;

// Repeats the given bytes until the buffer is full, then returns 0 for success. The list must not
// be empty, since the index is taken modulo its size.
RandomBytesSource fixedBytes(std::vector<std::uint8_t> bytes) {
    return [bytes](std::span<std::uint8_t> out) {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = bytes[i % bytes.size()];
        return 0;
    };
}

TEST(AppleSignInNonceTest, MapsEachByteToTheAlphabetModulo64) {
    // Byte modulo 64 is the index: 0 gives A, 63 gives _, 64 wraps to A, and 255 = 3 * 64 + 63
    // gives _.
    EXPECT_EQ(AppleSignInNonce::generate(4, fixedBytes({0, 63, 64, 255})), "A_A_");
    EXPECT_EQ(AppleSignInNonce::alphabet().size(), 64);
    const QString nonce = AppleSignInNonce::generate(32);
    EXPECT_EQ(nonce.size(), 32);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{32}$").match(nonce).hasMatch());
}

TEST(AppleSignInNonceTest, ThrowsRatherThanReturningAWeakerNonce) {
    EXPECT_EQ(
        [] {
            try {
                AppleSignInNonce::generate(0);
            } catch (const GenerationError& e) {
                return std::optional(e);
            }
            return std::optional<GenerationError>();
        }(),
        GenerationError::invalidLength(0));
    EXPECT_THROW(AppleSignInNonce::generate(-3), GenerationError);
    // A non-zero status means failure, and the error must carry that same 5.
    const auto failing = [](std::span<std::uint8_t>) { return 5; };
    try {
        AppleSignInNonce::generate(32, failing);
        ADD_FAILURE();
    } catch (const GenerationError& e) {
        EXPECT_EQ(e, GenerationError::randomBytesUnavailable(5));
    }
    EXPECT_THROW(makeCodeVerifier(failing), GenerationError);
}

TEST(AppleSignInNonceTest, Sha256HexIsTheLowerCaseDigest) {
    EXPECT_EQ(AppleSignInNonce::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const QString text = QStringLiteral("nonce-ÄÖ-✓");
    EXPECT_EQ(AppleSignInNonce::sha256Hex(text),
              QString::fromLatin1(
                  QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex()));
    const QStringList bytes = SHA256Digest::hexByteStrings(QByteArray::fromHex("000fa0ff"));
    EXPECT_EQ(bytes, (QStringList{"00", "0f", "a0", "ff"}));
}

TEST(PkceTest, MatchesTheRfc7636Vector) {
    EXPECT_EQ(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The verifier of the RFC's 32 octets.
    const std::vector<std::uint8_t> octets{116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                           125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                           191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    EXPECT_EQ(makeCodeVerifier(fixedBytes(octets)), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
}

TEST(PkceTest, VerifierAndChallengeAreUnpaddedBase64Url) {
    const QRegularExpression form("^[A-Za-z0-9_-]{43}$");
    // fb ff bf splits into the six-bit values 62, 63, 62, 63, the two digits where Base64Url
    // differs from plain Base64. The 32 octets are 256 bits, hence 43 digits without the padding.
    for (const auto& bytes :
         {std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}, std::vector<std::uint8_t>{0}}) {
        const QString verifier = makeCodeVerifier(fixedBytes(bytes));
        EXPECT_TRUE(form.match(verifier).hasMatch()) << verifier.toStdString();
        EXPECT_TRUE(form.match(codeChallenge(verifier)).hasMatch());
    }
    EXPECT_NE(makeCodeVerifier(), makeCodeVerifier());
}

TEST(TokenExpiryTest, FormatsShortestAndParsesOnlyWholeNumbers) {
    EXPECT_EQ(formatTokenExpiry(1735693200.0), "1735693200");
    EXPECT_EQ(formatTokenExpiry(1735693200.25), "1735693200.25");
    EXPECT_EQ(formatTokenExpiry(1700000000.0), "1700000000"); // not "1.7e+09"
    // This sum has no exact binary form, so the round trip holds only if the text keeps enough
    // digits to restore the same double.
    const double odd = 1735693200.1 + 3600;
    EXPECT_EQ(parseTokenExpiry(formatTokenExpiry(odd)), odd);

    EXPECT_EQ(parseTokenExpiry("1735693200.5"), 1735693200.5);
    EXPECT_EQ(parseTokenExpiry("1e3"), 1000.0);
    // The entire text has to be a number: surrounding spaces and trailing letters are refused, not
    // skipped.
    for (const char* bad : {"", "abc", "1735693200x", " 1735693200", "1735693200 ", "nan"})
        EXPECT_EQ(parseTokenExpiry(QString::fromLatin1(bad)), std::nullopt) << bad;
}

} // namespace
} // namespace voxlet
