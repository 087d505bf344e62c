/*
 * Checks the settings store from typed reads up to the JSON file behind it. An in-memory store
 * serves for the conversion rules; the file tests write through one store and read through a
 * second on the same path, so that only what reached the disk counts. Registered defaults answer
 * reads but stay out of the file. A file that opens but holds damaged content is moved aside,
 * while one that cannot be opened is left alone and its changes are held in memory until it can be
 * read and merged. Log lines are checked for both cases.
 */
#include "platform/UserDefaults.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironmentVariable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <thread>

using namespace voxlet;
using namespace voxlet::platform;

namespace {

// A file that cannot be opened gives the same empty bytes as an empty one, so a caller that cares
// must check existence separately.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces earlier content, since write-only mode truncates. The bytes reach the disk when the
// file object is destroyed on return. A failed assertion leaves this helper only, not the calling
// test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(UserDefaults, TypedReadsFollowThePlatformConversionRules) {
    constexpr qint64 maxInt = std::numeric_limits<qint64>::max();
    struct Case {
        QVariant value;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        std::optional<QString> asString;
    };
    // Strings are read by their leading number: "12abc" is 12, and "1e3" is 1 as an integer, which
    // stops at the letter, but 1000 as a double. "0.5" is false although its double is not zero.
    // Values too large for an integer, such as 1e30, are held at the maximum, and fractions are
    // cut towards zero, so -3.9 gives -3. Data, lists and unset values give false, zero and no
    // string.
    const Case cases[] = {
        {true, true, 1, 1, QStringLiteral("1")},
        {false, false, 0, 0, QStringLiteral("0")},
        {6, true, 6, 6, QStringLiteral("6")},
        {0, false, 0, 0, QStringLiteral("0")},
        {3.9, true, 3, 3.9, QStringLiteral("3.9")},
        {-3.9, true, -3, -3.9, QStringLiteral("-3.9")},
        {1e30, true, maxInt, 1e30, QStringLiteral("1e+30")},
        {QStringLiteral("12abc"), true, 12, 12, QStringLiteral("12abc")},
        {QStringLiteral(" 42 "), true, 42, 42, QStringLiteral(" 42 ")},
        {QStringLiteral("-7"), true, -7, -7, QStringLiteral("-7")},
        {QStringLiteral("3.5kg"), true, 3, 3.5, QStringLiteral("3.5kg")},
        {QStringLiteral("0.5"), false, 0, 0.5, QStringLiteral("0.5")},
        {QStringLiteral("1e3"), true, 1, 1000, QStringLiteral("1e3")},
        {QStringLiteral("YES"), true, 0, 0, QStringLiteral("YES")},
        {QStringLiteral("True"), true, 0, 0, QStringLiteral("True")},
        {QStringLiteral("no"), false, 0, 0, QStringLiteral("no")},
        {QStringLiteral(""), false, 0, 0, QStringLiteral("")},
        {QStringLiteral("99999999999999999999"), true, maxInt, 1e20,
         QStringLiteral("99999999999999999999")},
        {QByteArray("1"), false, 0, 0, std::nullopt},
        {QVariantList{1}, false, 0, 0, std::nullopt},
        {QVariant(), false, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new store for each case keeps one value from showing through in the next, above all
        // for the last case, whose invalid value stores nothing.
        test::InMemoryUserDefaults defaults;
        defaults.set(QStringLiteral("k"), c.value);
        // The type is named because different cases can share one text. For an invalid variant
        // typeName() is null, which must not be appended to a std::string.
        SCOPED_TRACE(c.value.toString().toStdString() + " of type " +
                     (c.value.isValid() ? c.value.typeName() : "none"));
        EXPECT_EQ(defaults.boolValue(QStringLiteral("k")), c.asBool);
        EXPECT_EQ(defaults.integer(QStringLiteral("k")), c.asInteger);
        EXPECT_DOUBLE_EQ(defaults.doubleValue(QStringLiteral("k")), c.asDouble);
        EXPECT_EQ(defaults.string(QStringLiteral("k")), c.asString);
    }
}

TEST(UserDefaults, ContainerReadsAnswerOnlyForTheirType) {
    test::InMemoryUserDefaults defaults;
    const QDateTime when =
        QDateTime::fromString(QStringLiteral("2024-05-01T10:20:30.456Z"), Qt::ISODateWithMs);
    // The length is given because the first byte is zero and would otherwise end the data at once.
    defaults.set(QStringLiteral("data"), QByteArray("\x00\x01", 2));
    defaults.set(QStringLiteral("date"), when);
    // Stored as a string list but read back below as a list of variants.
    defaults.set(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    defaults.set(QStringLiteral("map"), QVariantMap{{QStringLiteral("x"), 1}});

    EXPECT_EQ(defaults.data(QStringLiteral("data")), QByteArray("\x00\x01", 2));
    EXPECT_EQ(defaults.date(QStringLiteral("date")), when);
    EXPECT_EQ(defaults.array(QStringLiteral("list")),
              (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(defaults.dictionary(QStringLiteral("map")), (QVariantMap{{QStringLiteral("x"), 1}}));
    // Crosses the four keys with the typed reads: each key must answer for its own type and give
    // no value for the others, with no conversion to a string.
    for (const QString& key : {QStringLiteral("data"), QStringLiteral("date"),
                               QStringLiteral("list"), QStringLiteral("map")}) {
        EXPECT_EQ(defaults.string(key), std::nullopt) << key.toStdString();
        EXPECT_EQ(defaults.data(key).has_value(), key == u"data");
        EXPECT_EQ(defaults.date(key).has_value(), key == u"date");
        EXPECT_EQ(defaults.array(key).has_value(), key == u"list");
        EXPECT_EQ(defaults.dictionary(key).has_value(), key == u"map");
    }
    EXPECT_EQ(defaults.data(QStringLiteral("missing")), std::nullopt);
}

TEST(JsonFileUserDefaults, ValuesKeepTheirTypesInANewStoreOnTheSameFile) {
    QTemporaryDir dir;
    // The subfolder does not exist yet, so the store has to create it before its first write.
    const QString path = dir.filePath(QStringLiteral("nuvolet/suite.json"));
    const QDateTime when =
        QDateTime::fromString(QStringLiteral("2024-05-01T10:20:30.456Z"), Qt::ISODateWithMs);
    // Picked for what plain JSON loses. 9007199254740993 is 2^53 + 1, which a double would turn
    // into ...992; 2.0 could come back as the integer 2; and infinity, bytes and dates have no
    // JSON form of their own. The array and dictionary repeat this for nested values.
    const QVariantMap values{
        {QStringLiteral("bool"), true},
        {QStringLiteral("int"), qint64(9007199254740993LL)},
        {QStringLiteral("smallInt"), 2},
        {QStringLiteral("wholeDouble"), 2.0},
        {QStringLiteral("double"), 0.1},
        {QStringLiteral("infinity"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("text"), QStringLiteral("héllo \"quoted\"")},
        {QStringLiteral("emptyText"), QString()},
        {QStringLiteral("data"), QByteArray("\x00\xff{", 3)},
        {QStringLiteral("date"), when},
        {QStringLiteral("array"), QVariantList{1, 1.5, QByteArray("z"), when, QVariantList{}}},
        {QStringLiteral("dict"),
         QVariantMap{{QStringLiteral("nested"), QVariantMap{{QStringLiteral("d"), 3.0}}},
                     {QStringLiteral("n"), false}}},
        // A dictionary that looks like a tagged value stays a dictionary.
        {QStringLiteral("tagLike"), QVariantMap{{QStringLiteral("$data"), QStringLiteral("AA==")}}},
    };
    {
        // The inner scope ends this store before the second one opens the file.
        JsonFileUserDefaults writer(path);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            writer.set(it.key(), it.value());
    }
    namespace fs = std::filesystem;
    // The mode must match exactly: the owner may read and write, and group and others get nothing.
    EXPECT_EQ(fs::status(path.toStdString()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    JsonFileUserDefaults reader(path);
    // A map lists its keys in sorted order, so this also requires storedKeys() to be sorted.
    EXPECT_EQ(reader.storedKeys(), values.keys());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QVariant read = reader.object(it.key());
        EXPECT_EQ(read, it.value());
        // Equality alone does not settle the type, as variants holding 2 and 2.0 compare equal.
        // Integers of either width come back as 64-bit ones; other types must return unchanged.
        const bool isInteger =
            it.value().typeId() == QMetaType::Int || it.value().typeId() == QMetaType::LongLong;
        EXPECT_EQ(read.typeId(), isInteger ? int(QMetaType::LongLong) : it.value().typeId());
    }
    // The loop compares the type of the outer value only, so the nested 3.0 is checked here for
    // having stayed a double.
    EXPECT_EQ(reader.object(QStringLiteral("dict"))
                  .toMap()[QStringLiteral("nested")]
                  .toMap()[QStringLiteral("d")]
                  .typeId(),
              QMetaType::Double);
}

TEST(JsonFileUserDefaults, RegisteredDefaultsAnswerReadsButAreNeverWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("suite.json"));
    JsonFileUserDefaults defaults(path);
    defaults.registerDefaults({{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
    // A second registration merges into the first: b changes to 3 while a keeps its 1.
    defaults.registerDefaults({{QStringLiteral("b"), 3}});
    EXPECT_EQ(defaults.integer(QStringLiteral("a")), 1);
    EXPECT_EQ(defaults.integer(QStringLiteral("b")), 3);
    EXPECT_TRUE(defaults.storedKeys().isEmpty());
    // Registering alone must not create the file.
    EXPECT_FALSE(QFile::exists(path));

    defaults.set(QStringLiteral("a"), 10);
    defaults.set(QStringLiteral("c"), QStringLiteral("x"));
    EXPECT_EQ(defaults.integer(QStringLiteral("a")), 10);
    EXPECT_TRUE(defaults.hasStoredValue(QStringLiteral("a")));
    defaults.remove(QStringLiteral("a"));
    EXPECT_EQ(defaults.integer(QStringLiteral("a")), 1); // the default shows again
    defaults.set(QStringLiteral("c"), QVariant());       // an invalid value removes too
    defaults.set(QStringLiteral("d"), false);

    // Reads the file directly, bypassing the store: a and c were removed again, so d alone is left
    // and no registered value has slipped in.
    const QJsonObject file = QJsonDocument::fromJson(readFile(path)).object();
    EXPECT_EQ(file.keys(), QStringList{QStringLiteral("d")});
    JsonFileUserDefaults again(path);
    EXPECT_EQ(again.storedKeys(), QStringList{QStringLiteral("d")});
    // Defaults belong to the store object they were registered on, so the new store knows nothing
    // of a.
    EXPECT_FALSE(again.object(QStringLiteral("a")).isValid());
}

TEST(JsonFileUserDefaults, ADamagedFileIsKeptAsideAndReadAsEmpty) {
    const QByteArray damaged[] = {
        "{\"a\": 1,",                          // cut short
        "[1, 2]",                              // not an object
        "{\"a\": {\"$date\": \"yesterday\"}}", // a malformed tagged value
        "",                                    // empty
    };
    for (const QByteArray& content : damaged) {
        SCOPED_TRACE(content.toStdString());
        // A new folder for each content leaves the plain ".corrupt" name free each time.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("suite.json"));
        writeFile(path, content);
        // Set up before the store is opened, so that a message logged while loading is caught too.
        test::LogCapture capture;

        JsonFileUserDefaults defaults(path);
        EXPECT_TRUE(defaults.storedKeys().isEmpty());
        EXPECT_FALSE(defaults.object(QStringLiteral("a")).isValid());
        // One line however many reads follow: the damage is reported once, not on each access.
        ASSERT_EQ(capture.texts(QStringLiteral("UserDefaults")).size(), 1);
        EXPECT_TRUE(capture.texts()[0].startsWith(QStringLiteral("Settings file damaged")));
        // The copy set aside must match the damaged bytes exactly, so that nothing a user might
        // recover is lost.
        EXPECT_EQ(readFile(path + QStringLiteral(".corrupt")), content);

        // With the damaged file out of the way, the store writes a new one. The count below stays
        // at 1 because the second store finds a valid file and logs nothing.
        defaults.set(QStringLiteral("b"), 2);
        EXPECT_EQ(JsonFileUserDefaults(path).integer(QStringLiteral("b")), 2);
        EXPECT_EQ(capture.texts(QStringLiteral("UserDefaults")).size(), 1);
    }
}

TEST(JsonFileUserDefaults, ADamagedCopyNeverReplacesAnEarlierOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("suite.json"));
    // A dangling link under the next name is an earlier copy too.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), path + ".corrupt-2"));
    // The first takes ".corrupt" and the second ".corrupt-1"; the third has to pass over
    // ".corrupt-2", which the link occupies, and ends at ".corrupt-3".
    const QByteArray damaged[] = {"first {", "second [", "third"};
    for (const QByteArray& content : damaged) {
        writeFile(path, content);
        JsonFileUserDefaults defaults(path);
        EXPECT_TRUE(defaults.storedKeys().isEmpty());
    }
    EXPECT_EQ(readFile(path + ".corrupt"), "first {");
    EXPECT_EQ(readFile(path + ".corrupt-1"), "second [");
    // Asks about the link itself. A check that follows links would call a dangling one absent and
    // allow it to be replaced.
    EXPECT_TRUE(QFileInfo(path + ".corrupt-2").isSymLink());
    EXPECT_EQ(readFile(path + ".corrupt-3"), "third");
    // Damaged files are moved and not copied, and without a later write nothing new takes their
    // place.
    EXPECT_FALSE(QFile::exists(path));
}

// Root opens files whatever their permission bits, so a folder in the file's place stands for a
// file that cannot be opened (EISDIR, as EACCES would be).
TEST(JsonFileUserDefaults, AFileThatCannotBeOpenedIsAnErrorAndIsNeverWrittenOver) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("suite.json"));
    ASSERT_TRUE(QDir().mkpath(path));
    test::LogCapture capture;

    JsonFileUserDefaults defaults(path);
    defaults.registerDefaults({{QStringLiteral("r"), 7}});
    EXPECT_FALSE(defaults.object(QStringLiteral("a")).isValid());
    defaults.set(QStringLiteral("b"), 2);
    // Set and removed again while the file is out of reach, so it must not turn up after the
    // merge.
    defaults.set(QStringLiteral("gone"), 1);
    defaults.remove(QStringLiteral("gone"));
    // This key was not seen in memory, yet its removal has to be remembered, because the file may
    // hold it; the merge below depends on that.
    defaults.remove(QStringLiteral("x"));
    EXPECT_EQ(defaults.integer(QStringLiteral("b")), 2); // kept in memory
    EXPECT_EQ(defaults.integer(QStringLiteral("r")), 7);
    EXPECT_TRUE(QFileInfo(path).isDir());
    // Being unreadable is not damage, so nothing may be moved aside.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.corrupt*")}).isEmpty());
    const QStringList lines = capture.texts(QStringLiteral("UserDefaults"));
    // One line for the failed read and one for the failed write, although four changes were made
    // in between.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Settings file unreadable, working from memory | path=" + path +
                                    " problem="));
    EXPECT_TRUE(lines[1].startsWith("Settings file not written | path=" + path +
                                    " problem=it could not be read: "));

    // Readable again: the next write lays the changes made meanwhile over the file's values.
    ASSERT_TRUE(QDir(path).removeRecursively());
    // Holds keys on both sides of the merge: b and x were changed in memory, a and keep were not.
    writeFile(path, R"({"a": 1, "b": 0, "x": 5, "keep": "yes"})");
    // This write tries the file again. Pending changes win, so b becomes 2 and x disappears, while
    // a and keep come through from the file.
    defaults.set(QStringLiteral("c"), 3);
    JsonFileUserDefaults reader(path);
    // The registered r is missing from the list: even a merge writes stored values only.
    EXPECT_EQ(reader.storedKeys(), (QStringList{"a", "b", "c", "keep"}));
    EXPECT_EQ(reader.integer(QStringLiteral("a")), 1);
    EXPECT_EQ(reader.integer(QStringLiteral("b")), 2);
    EXPECT_EQ(reader.integer(QStringLiteral("c")), 3);
    // The first store must have taken over the file's values as well, not just written its own.
    EXPECT_EQ(defaults.string(QStringLiteral("keep")), QStringLiteral("yes"));
}

// The open-file limit binds root too; a child lowers its own.
TEST(JsonFileUserDefaults, TooManyOpenFilesLeavesTheFileAsItIs) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("suite.json"));
    writeFile(path, R"({"a": 1})");
    QProcess probe;
    probe.start(QStringLiteral(SETTINGS_FILE_PROBE), {path});
    ASSERT_TRUE(probe.waitForFinished(10000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    const QString err = QString::fromUtf8(probe.readAllStandardError());
    ASSERT_EQ(probe.exitCode(), 0) << err.toStdString();
    // The value of a could not be read while files were short, whereas b was held in memory; the
    // second line lists the keys of both.
    EXPECT_EQ(out, "a=none b=2\nkeys=a,b,c\n");
    EXPECT_TRUE(err.contains("Settings file unreadable, working from memory | path=" + path +
                             " problem=Too many open files"))
        << err.toStdString();
    JsonFileUserDefaults reader(path);
    EXPECT_EQ(reader.storedKeys(), (QStringList{"a", "b", "c"}));
    // The value that was there before the child ran is still in place, so the file was merged into
    // and not replaced.
    EXPECT_EQ(reader.integer(QStringLiteral("a")), 1);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.corrupt*")}).isEmpty());
}

TEST(JsonFileUserDefaults, AValueOfAnotherTypeIsRefusedAndLogged) {
    QTemporaryDir dir;
    test::LogCapture capture;
    JsonFileUserDefaults defaults(dir.filePath(QStringLiteral("suite.json")));
    defaults.set(QStringLiteral("url"), QUrl(QStringLiteral("https://example.com")));
    // One unsupported element is enough to refuse the whole list.
    defaults.set(QStringLiteral("list"), QVariantList{QUrl()});
    // A date is a supported type, but an invalid one is refused as well, which makes three
    // refusals and three log lines.
    defaults.set(QStringLiteral("date"), QDateTime());
    EXPECT_TRUE(defaults.storedKeys().isEmpty());
    EXPECT_EQ(capture.texts(QStringLiteral("UserDefaults")).size(), 3);
}

TEST(JsonFileUserDefaults, ConcurrentWritersLeaveAValidCompleteFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("suite.json"));
    constexpr int threads = 6;
    constexpr int perThread = 40;
    {
        JsonFileUserDefaults defaults(path);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&defaults, t] {
                // Each thread writes keys of its own, so no write replaces another and the total
                // must come to 6 times 40, or 240. The read after each write adds contention from
                // another kind of access.
                for (int i = 0; i < perThread; ++i) {
                    defaults.set(QStringLiteral("k%1-%2").arg(t).arg(i), t * 1000 + i);
                    (void)defaults.integer(QStringLiteral("k0-0"));
                }
            });
        // The threads hold a reference to the store, so they have to finish before it goes out of
        // scope.
        for (auto& w : workers)
            w.join();
    }
    QJsonParseError error;
    QJsonDocument::fromJson(readFile(path), &error);
    // Valid JSON shows that no write was cut into by another.
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    JsonFileUserDefaults reader(path);
    ASSERT_EQ(reader.storedKeys().size(), threads * perThread);
    // The last value of the last thread: 5 * 1000 + 39.
    EXPECT_EQ(reader.integer(QStringLiteral("k5-39")), 5039);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.corrupt")}).isEmpty());
}

TEST(UserDefaultsSuite, NamesArePlainFileNames) {
    // Dots are fine inside a name, but a name that is just "." or ".." is a folder reference.
    // Either kind of slash is refused, so a suite cannot land outside the settings folder.
    const std::pair<QString, bool> names[] = {
        {QStringLiteral("dev.corvandi.voxlet"), true},
        {QStringLiteral("group.shared-1"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../escape"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("/abs"), false},
        {QStringLiteral("a\\b"), false},
    };
    for (const auto& [name, valid] : names) {
        EXPECT_EQ(UserDefaults::isValidSuiteName(name), valid) << name.toStdString();
        if (!valid) {
            // A refused name yields a null pointer, which callers have to check for.
            EXPECT_EQ(UserDefaults::suite(name), nullptr) << name.toStdString();
        }
    }
}

TEST(UserDefaultsSuite, ASuiteIsOneFileUnderTheConfigFolder) {
    QTemporaryDir dir;
    {
        // Must be in place before the suite is first requested, because the suite's file path
        // follows from this variable.
        const test::ScopedEnvironmentVariable config("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        const auto suite = UserDefaults::suite(QStringLiteral("test.suite-file"));
        ASSERT_NE(suite, nullptr);
        // Asking again has to return the same object, so that everyone using the name shares one
        // set of values.
        EXPECT_EQ(UserDefaults::suite(QStringLiteral("test.suite-file")), suite);
        suite->set(QStringLiteral("k"), 1);
    }

    // The suite name becomes the file name, with ".json" added, in a subfolder of the config
    // folder. A separate store reads it here to show that the value reached the disk.
    const QString path = dir.filePath(QStringLiteral("nuvolet/test.suite-file.json"));
    EXPECT_EQ(JsonFileUserDefaults(path).integer(QStringLiteral("k")), 1);
}
