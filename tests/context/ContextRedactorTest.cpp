#include "context/ContextRedactor.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace voxlet;

namespace {

QString rep(const char* unit, int count) {
    return QString::fromUtf8(unit).repeated(count);
}

QString redact(const QString& text) {
    return ContextRedactor::redact(text);
}

} // namespace

TEST(ContextRedactor, UrlsKeepSchemeHostAndPath) {
    EXPECT_EQ(redact(QStringLiteral("see https://bob:pw@example.com/a/b?token=xyz#frag ok")),
              u"see https://example.com/a/b ok");
    EXPECT_EQ(redact(QStringLiteral("(https://example.com/a/b) done")),
              u"(https://example.com/a/b) done");
    EXPECT_EQ(redact(QStringLiteral("x ftp://host/p?q=1, next")), u"x ftp://host/p, next");
}

TEST(ContextRedactor, HeadersBearersAndCredentialsByShape) {
    EXPECT_EQ(redact(QStringLiteral("AUTHORIZATION = Basic abc\nnext line")),
              u"Authorization: [redacted]\nnext line");
    const QString eleven = rep("a", 11);
    EXPECT_EQ(redact(QStringLiteral("bearer ") + eleven), QStringLiteral("bearer ") + eleven);
    EXPECT_EQ(redact(QStringLiteral("use bearer ") + rep("a", 12)), u"use Bearer [redacted]");

    // A token of each shape at its shortest length is replaced; one unit shorter is not.
    struct Shape {
        QString secret;
        QString tooShort;
    };
    const Shape shapes[] = {
        {QStringLiteral("eyJ") + rep("a", 5) + "." + rep("b", 5),
         QStringLiteral("eyJ") + rep("a", 4) + "." + rep("b", 5)},
        {QStringLiteral("sk-a") + rep("b", 15), QStringLiteral("sk-a") + rep("b", 14)},
        {QStringLiteral("rk_live_") + rep("a", 10), QStringLiteral("rk_live_") + rep("a", 9)},
        {QStringLiteral("ghp_") + rep("a", 20), QStringLiteral("ghp_") + rep("a", 19)},
        {QStringLiteral("github_pat_") + rep("a", 20),
         QStringLiteral("github_pat_") + rep("a", 19)},
        {QStringLiteral("xoxb-") + rep("a", 10), QStringLiteral("xoxb-") + rep("a", 9)},
        {QStringLiteral("xapp-") + rep("a", 10), QStringLiteral("xapp-") + rep("a", 9)},
        {QStringLiteral("AKIA") + rep("A", 16), QStringLiteral("AKIA") + rep("A", 15)},
        {QStringLiteral("AIza") + rep("a", 35), QStringLiteral("AIza") + rep("a", 34)},
        {QStringLiteral("glpat-") + rep("a", 20), QStringLiteral("glpat-") + rep("a", 19)},
        {QStringLiteral("npm_") + rep("a", 30), QStringLiteral("npm_") + rep("a", 29)},
        {QStringLiteral("hf_") + rep("a", 30), QStringLiteral("hf_") + rep("a", 29)},
        {QStringLiteral("SG.") + rep("a", 16) + "." + rep("b", 16),
         QStringLiteral("SG.") + rep("a", 16) + "." + rep("b", 15)},
    };
    for (const Shape& shape : shapes) {
        EXPECT_EQ(redact(QStringLiteral("k ") + shape.secret + " end"), u"k [redacted] end")
            << qPrintable(shape.secret);
        EXPECT_EQ(redact(QStringLiteral("k ") + shape.tooShort + " end"),
                  QStringLiteral("k ") + shape.tooShort + " end")
            << qPrintable(shape.tooShort);
    }
}

TEST(ContextRedactor, KeyValuesPasswordsAndCodes) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"db_password = hunter2 ok", "db_password = [redacted] ok"},
        {"\"api_key\": \"abc def\"", "\"api_key\": [redacted]"},
        {"my.ssh-key='v'", "my.ssh-key=[redacted]"},
        {"token: [redacted] stays", "token: [redacted] stays"},
        {"the password is swordfish", "the password is [redacted]"},
        {"your code is 123 456", "your code is [redacted]"},
        {"your code is 12345", "your code is 12345"},
        {"PIN: 1234", "PIN: [redacted]"},
        {"card 4111 1111 1111 1111 ok", "card [redacted] ok"},
        {"ref 1234 5678 9012", "ref 1234 5678 9012"},
        {"iban NL91 ABNA 0417 1643 00.", "iban [redacted]."},
        // Rule order: a run of 13 or more digits is a card number before it is an IBAN.
        {"iban DE89 3704 0044 0532 0130 00", "iban DE[redacted] 00"},
        {"ssn 078-05-1120 x", "ssn [redacted] x"},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY----- tail",
         "[redacted] tail"},
        {"x -----BEGIN PRIVATE KEY-----\nMIIE never ends", "x [redacted]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(ContextRedactor, LongTokensByTheirMakeUp) {
    const QString hex = rep("a1b2c3d4e5", 4); // 40, lower case and digits
    const QString slug = QStringLiteral("configure-release-notes-for-version-2024");
    const QString letters = rep("abcd", 8);     // 32 letters only
    const QString mixed = rep("aB", 15) + "c7"; // 32, mixed case, one digit
    const QString uuid = QStringLiteral("f47ac10b-58cc-4372-a567-0e02b2c3d479");
    const QString base64 =
        QString::fromLatin1(QByteArray("the quick brown fox jumps over").toBase64());
    EXPECT_EQ(redact(hex), ContextRedactor::marker);
    EXPECT_EQ(redact(slug), slug);
    EXPECT_EQ(redact(letters), letters);
    EXPECT_EQ(redact(mixed), ContextRedactor::marker);
    EXPECT_EQ(redact(uuid), ContextRedactor::marker);
    EXPECT_EQ(redact(base64), ContextRedactor::marker);
    EXPECT_EQ(redact(QStringLiteral("plain words stay as they are")),
              u"plain words stay as they are");
}

TEST(ContextRedactor, FragmentsDropTermsThatHeldASecret) {
    ContextFragment fragment;
    fragment.replyTo = QStringLiteral("Bearer ") + rep("x", 20);
    fragment.site = QString();
    fragment.terms = {QStringLiteral("parseConfig"), QStringLiteral("ghp_") + rep("a", 20),
                      QString()};
    const ContextFragment out = ContextRedactor::redactFragment(fragment);
    EXPECT_EQ(out.replyTo, QStringLiteral("Bearer [redacted]"));
    EXPECT_EQ(out.site, QString());
    EXPECT_FALSE(out.windowTitle);
    EXPECT_EQ(out.terms, (QStringList{QStringLiteral("parseConfig"), QString()}));
}

TEST(ContextRedactor, MarksAndJoinersEndAWord) {
    // ICU's \b counts combining marks and the zero-width (non-)joiner as word characters; they
    // survive the cleaners, so the rules must still see the edge of the word beside them.
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"ssn 123-45-6789\u0303 x", "ssn [redacted]\u0303 x"},
        {"ssn 123-45-6789\u200d x", "ssn [redacted]\u200d x"},
        {"x-\u0301key=hunter2", "x-\u0301key=[redacted]"},
        {"db-\u200dkey=hunter2", "db-\u200dkey=[redacted]"},
        {"db-\u200ckey=hunter2", "db-\u200ckey=[redacted]"},
        {"\u0301token: abc", "\u0301token: [redacted]"},
        {"iban NL91 ABNA 0417 1643 00\u200d.", "iban [redacted]\u200d."},
        // A key word inside a longer word is no key, nor after a letter with a mark.
        {"monkey=banana", "monkey=banana"},
        {"cafe\u0301pin 1234", "cafe\u0301pin 1234"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact(QString::fromUtf8(c.input)).toStdString(), c.expected) << c.input;
}

namespace {

// The core rules alone, then the long tokens: the redactor without the added rules.
QString coreRedact(const QString& text) {
    QString result = text;
    const auto& rules = ContextRedactor::rules();
    for (size_t i = 0; i < ContextRedactor::coreRuleCount; ++i)
        result = rules[i].replaceAll(result);
    return ContextRedactor::redactLongTokens(result);
}

} // namespace

TEST(ContextRedactor, EverydayShapesBeyondTheCoreRules) {
    // Each secret is redacted as shown, where the core rules alone left some of it; in each
    // trap the added rules change nothing that the core rules leave.
    struct Shape {
        const char* input;
        const char* expected;
        std::vector<const char*> traps;
    };
    const Shape shapes[] = {
        {"DB_PASS=hunter2 next",
         "DB_PASS=[redacted] next",
         {"bypass: true", "compass = north", "Boarding pass: 12A", "passes=3", "pass_through: true",
          "first pass: fix the typos"}},
        {"SMTP_PASS=\"s3 cr3t\"", "SMTP_PASS=[redacted]", {}},
        {"user=bob pass=hunter2", "user=bob pass=[redacted]", {"pass the salt"}},
        {"smtp:\n  pass: hunter2\n", "smtp:\n  pass: [redacted]\n", {"PASS: tests/basic.t"}},
        {"GPG_PASSPHRASE=correct horse battery\nnext",
         "GPG_PASSPHRASE=[redacted]\nnext",
         {"the passphrase was long"}},
        {"app --password hunter2 --verbose",
         "app --password [redacted] --verbose",
         {"--max-tokens 1024", "--token-file ~/.tok", "docker login -u me --password-stdin",
          "use the --token flag to sign in", "run it with --password and type it"}},
        {"gh auth --with-token --token ghx1 now",
         "gh auth --with-token --token [redacted] now",
         {}},
        {"mysql -h db -u root -pS3cret shop",
         "mysql -h db -u root -p[redacted] shop",
         {"mysql -u root -p shop", "mysql -h db -P3306 -u app", "mkdir -p build"}},
        {"docker login -u me -p S3cret registry.example.com",
         "docker login -u me -p [redacted] registry.example.com",
         {"docker run -p 8080:80 nginx", "docker login registry.example.com"}},
        {"curl -u alice:S3cret https://api.example.com/v1",
         "curl -u alice:[redacted] https://api.example.com/v1",
         {"curl -u alice https://api.example.com", "curl -A 'x:y' https://example.org"}},
        {"machine api.example.com login alice password S3cret",
         "machine api.example.com login alice password [redacted]",
         {"open the login page; the password field is below", "machine learning password policy"}},
        {"machine h\n  login alice\n  password S3cret\n",
         "machine h\n  login alice\n  password [redacted]\n",
         {}},
        {"ALTER USER app WITH PASSWORD 'S3cret';",
         "ALTER USER app WITH PASSWORD [redacted];",
         {"ALTER USER app VALID UNTIL '2026-01-01';", "ALTER USER app WITH PASSWORD NULL;",
          "ALTER TABLE users ADD password text;"}},
        {"CREATE USER 'app'@'%' IDENTIFIED BY 'S3cret';",
         "CREATE USER 'app'@'%' IDENTIFIED BY [redacted];",
         {}},
        {"SET PASSWORD FOR 'app'@'%' = 'S3cret';", "SET PASSWORD FOR 'app'@'%' = [redacted];", {}},
        {"{\"Authorization\": \"Basic dXNlcjpwYXNz\"}",
         "{\"Authorization\": [redacted]}",
         {"the Authorization header",
          "\"authorization_endpoint\": \"https://id.example.com/auth\""}},
        {"headers={'Authorization': 'Basic dXNlcjpwYXNz'}",
         "headers={'Authorization': [redacted]}",
         {}},
        {"482913 is your verification code",
         "[redacted] is your verification code",
         {"2024 is your year", "404 is your error code", "1024 is your max token count"}},
        {"G-482913 is your Google verification code.",
         "G-[redacted] is your Google verification code.",
         {}},
        {"Use 482913 to sign in.",
         "Use [redacted] to sign in.",
         {"Use 2024 to compare", "use 8080 to connect", "Use 4 spaces to indent"}},
        {"Your verification code:\n482913",
         "Your verification code:\n[redacted]",
         {"error code\n404", "source code\n\nThe 2024 plan"}},
        {"dsn postgres://app:Winter@2024!x@db/prod ok",
         "dsn postgres://db/prod ok",
         {"https://medium.com/@alice/post", "https://host:8080/users/@alice"}},
        {"dsn postgres://app:pa/ss@db/prod ok", "dsn postgres://db/prod ok", {}},
        {"dsn postgres://app:Winter#2024@db/prod ok",
         "dsn postgres://app:[redacted] ok",
         {"(see http://localhost:3000)", "https://[::1]:8080/x", "ws://host:9000, next"}},
        {"dsn postgres://app:Win?ter@db/prod ok", "dsn postgres://app:[redacted] ok", {}},
    };
    // Keep-cases for every added rule.
    const char* const everywhere[] = {"max_tokens: 1024", "the token is invalid",
                                      "commit 3f2a9c0d1e4b5a69788c7d6e5f4a3b2c1d0e9f8a",
                                      "Thanks for the notes; see you at 10:30 on Tuesday.",
                                      "ssh -p 2222 deploy@host"};
    for (const Shape& shape : shapes) {
        const QString input = QString::fromUtf8(shape.input);
        EXPECT_EQ(redact(input).toStdString(), shape.expected);
        EXPECT_NE(coreRedact(input).toStdString(), shape.expected);
        for (const char* trap : shape.traps)
            EXPECT_EQ(redact(QString::fromUtf8(trap)).toStdString(),
                      coreRedact(QString::fromUtf8(trap)).toStdString());
    }
    for (const char* trap : everywhere)
        EXPECT_EQ(redact(QString::fromUtf8(trap)).toStdString(),
                  coreRedact(QString::fromUtf8(trap)).toStdString());
}

TEST(ContextRedactor, NoShapeCostsTheSquareOfItsLength) {
    // A gross guard only (the figures are in the bench): 64 KiB of a shape that once took
    // seconds must take no more than twenty times 64 KiB of prose.
    const auto timeOf = [](const QString& text) {
        QElapsedTimer timer;
        timer.start();
        const QString out = redact(text);
        EXPECT_FALSE(out.isNull());
        return timer.nsecsElapsed();
    };
    const auto kib64 = [](const QString& head, const QString& unit) {
        return head + unit.repeated((64 * 1024 - head.size()) / unit.size());
    };
    const qint64 prose =
        timeOf(kib64({}, QStringLiteral("Thanks for the notes, I will send the draft today. ")));
    const QString shapes[] = {
        kib64({}, QStringLiteral("token")),
        kib64({}, QStringLiteral("password")),
        kib64(QStringLiteral("-----BEGIN "), QStringLiteral("PRIVATE KEY ")),
        kib64(QStringLiteral("-----BEGIN PRIVATE KEY-----\n-----END "),
              QStringLiteral("PRIVATE KEY ")),
    };
    for (const QString& shape : shapes)
        EXPECT_LT(timeOf(shape), 20 * std::max<qint64>(prose, 1000000))
            << qPrintable(shape.left(24));
}
