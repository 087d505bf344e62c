#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace voxlet::platform {

// A typed key-value store of settings. Values are booleans, integers (qint64), doubles, texts,
// data (QByteArray), dates (QDateTime) and arrays (QVariantList) and dictionaries (QVariantMap)
// of these. A value set is persisted; a registered default answers reads of a key without a
// stored value and is never persisted. Safe to use from any thread.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The stored value, else the registered default, else an invalid QVariant.
    virtual QVariant object(const QString& key) const = 0;
    // Stores a value; an invalid QVariant removes the key.
    virtual void set(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Adds to the registration domain (merged over earlier registrations).
    virtual void registerDefaults(const QVariantMap& defaults) = 0;
    // The keys that have a stored value.
    virtual QStringList storedKeys() const = 0;
    bool hasStoredValue(const QString& key) const { return storedKeys().contains(key); }

    // Typed reads with the platform's conversion rules:
    // - bool: a number is true when non-zero; a text is true when it is "yes" or "true"
    //   (any case) or starts with a non-zero integer; anything else is false.
    // - integer / double: a number converts (a double is truncated for integer); a text is
    //   read as a leading number; anything else is 0.
    // - string: a text; a number or boolean as its text ("1" for true); anything else absent.
    bool boolValue(const QString& key) const;
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;

    // The live standard store ("dev.corvandi.voxlet") and named suites, each persisted as one
    // JSON file "<suite>.json" under the XDG config folder's "nuvolet" folder. One instance per
    // suite name for the whole process. An invalid suite name (see isValidSuiteName) gives
    // nullptr.
    static std::shared_ptr<UserDefaults> standard();
    static std::shared_ptr<UserDefaults> suite(const QString& name);

    // A suite name is a plain file name: not empty, not ".", without "/", "\\" or "..".
    static bool isValidSuiteName(const QString& name);

protected:
    // The form in which a value is kept: integers as qint64, floats as double, string lists as
    // QVariantList, hashes as QVariantMap, nested values likewise. Nullopt for a value of
    // another type (or an invalid date), which cannot be stored.
    static std::optional<QVariant> storableValue(const QVariant& value);
};

// The live store: one JSON file, loaded at first use and rewritten atomically (mode 0600) after
// every change. Types survive the file: data, dates and doubles are tagged objects
// ({"$data": base64}, {"$date": ISO 8601}, {"$double": n}), integers are plain numbers, and a
// dictionary that could be read as a tag is wrapped as {"$dict": {...}}. A damaged file is
// logged, kept aside as "<file>.corrupt" (or "<file>.corrupt-<n>" when an earlier copy has that
// name), and read as empty. A file that exists but cannot be read (no permission, too many open
// files) is logged and left as it is: the store works from memory and writes nothing until a
// later write finds the file readable, and then lays its changes over the file's values.
class JsonFileUserDefaults final : public UserDefaults {
public:
    explicit JsonFileUserDefaults(QString filePath);
    ~JsonFileUserDefaults() override;
    JsonFileUserDefaults(const JsonFileUserDefaults&) = delete;
    JsonFileUserDefaults& operator=(const JsonFileUserDefaults&) = delete;

    const QString& filePath() const { return m_filePath; }

    QVariant object(const QString& key) const override;
    void set(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void registerDefaults(const QVariantMap& defaults) override;
    QStringList storedKeys() const override;

private:
    struct State;
    void load() const;
    void persist();
    // Called by the writer: false while the file is still unreadable.
    bool adoptFileIfReadable();

    const QString m_filePath;
    std::unique_ptr<State> m_state;
};

} // namespace voxlet::platform
