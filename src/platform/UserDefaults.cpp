/*
 * Keeps typed settings in memory and mirrors them to a JSON file. A value being set is first
 * brought to a canonical type by storableValue, then put in the map under a lock, and persist
 * writes a snapshot of that map. Reads load the file at first use, look in the stored values and
 * then in the registered defaults, and the typed getters convert what they find. Encoding and
 * decoding must stay mirror images, since a file that does not decode in full is moved aside. File
 * writes have their own mutex, taken before the one that guards the values, so slow disk work does
 * not hold up readers.
 */
#include "platform/UserDefaults.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <mutex>

namespace voxlet::platform {

namespace {

const OsLogger& log() {
    static const OsLogger logger(QStringLiteral("dev.corvandi.voxlet"),
                                 QStringLiteral("UserDefaults"));
    return logger;
}

const QString kStandardSuite = QStringLiteral("dev.corvandi.voxlet");

enum class Kind { None, Bool, Integer, Double, Text, Data, Date, Array, Dictionary, Other };

// Folds the many QVariant types into the few that the getters, the encoder and storableValue
// switch on. The char types count as integers; a QChar is not among them and ends as Other.
Kind kindOf(const QVariant& v) {
    if (!v.isValid())
        return Kind::None;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Kind::Bool;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return Kind::Integer;
    case QMetaType::Float:
    case QMetaType::Double:
        return Kind::Double;
    case QMetaType::QString:
        return Kind::Text;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QDateTime:
        return Kind::Date;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::Array;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Dictionary;
    default:
        return Kind::Other;
    }
}

qint64 clampToInteger(double d) {
    if (std::isnan(d))
        return 0;
    // As a double this constant rounds up to 2^63, the first value that does not fit, so the test
    // must be >= and not >. Converting an out-of-range double to qint64 is undefined behaviour,
    // which both bounds prevent.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d); // truncates toward zero
}

qint64 integerOf(const QVariant& v) {
    // An unsigned value above the qint64 maximum would wrap to a negative number, so it is clamped
    // instead.
    if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong) {
        const quint64 u = v.toULongLong();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                               : qint64(u);
    }
    return v.toLongLong();
}

qsizetype skipSpace(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i;
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The integer a text starts with (after white space and an optional sign), clamped; else 0.
qint64 leadingInteger(const QString& text) {
    qsizetype i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The negative range reaches one further than the positive one: its limit is 2^63, against
    // 2^63 - 1.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const quint64 digit = quint64(text[i].unicode() - u'0');
        // Tests whether value * 10 + digit would pass the limit without computing it. With the
        // positive limit 9223372036854775807 and value 922337203685477580, a digit 7 gives a bound
        // of 922337203685477580 and is taken; a digit 8 gives a bound one lower and clamps.
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    // A magnitude of 2^63 has no positive qint64 to negate, so the minimum is returned directly.
    if (negative)
        return value == limit ? std::numeric_limits<qint64>::min() : -qint64(value);
    return qint64(value);
}

// The decimal number a text starts with ("3.5abc" is 3.5, "1e3" is 1000); else 0.
double leadingDouble(const QString& text) {
    const qsizetype start = skipSpace(text);
    qsizetype i = start;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Counts digits on both sides of the point, so ".5" goes on to the conversion while "-" or "."
    // alone gives 0.
    qsizetype digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        for (; i < text.size() && isDigit(text[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return 0;
    // An exponent is taken only when at least one digit follows it. In "2em" the "e" is left out
    // and the text reads as 2; without the look-ahead in j the conversion would get "2e" and fail.
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(QStringView(text).mid(start, i - start), &ok);
    return ok ? value : 0;
}

// ---- JSON encoding ----

const QString kData = QStringLiteral("$data");
const QString kDate = QStringLiteral("$date");
const QString kDouble = QStringLiteral("$double");
const QString kDict = QStringLiteral("$dict");

// Tells whether a key marks a typed value. It counts only when it is the sole key of an object,
// and both encodeValue and decodeValue rely on that rule.
bool isTag(const QString& key) {
    return key == kData || key == kDate || key == kDouble || key == kDict;
}

QJsonObject encodeMap(const QVariantMap& map);

QJsonValue encodeValue(const QVariant& v) {
    switch (kindOf(v)) {
    case Kind::Bool:
        return v.toBool();
    case Kind::Integer:
        return QJsonValue(v.toLongLong());
    case Kind::Double: {
        // Every double is tagged, because 3.0 as a plain number would come back from the file as
        // the integer 3. JSON has no NaN or infinity, so these are written as texts.
        const double d = v.toDouble();
        if (std::isnan(d))
            return QJsonObject{{kDouble, QStringLiteral("nan")}};
        if (std::isinf(d))
            return QJsonObject{{kDouble, d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf")}};
        return QJsonObject{{kDouble, d}};
    }
    case Kind::Text:
        return v.toString();
    case Kind::Data:
        return QJsonObject{{kData, QString::fromLatin1(v.toByteArray().toBase64())}};
    case Kind::Date:
        return QJsonObject{{kDate, v.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case Kind::Array: {
        QJsonArray array;
        for (const QVariant& item : v.toList())
            array.append(encodeValue(item));
        return array;
    }
    case Kind::Dictionary: {
        const QVariantMap map = v.toMap();
        QJsonObject object = encodeMap(map);
        // A dictionary such as {"$data": "x"} would be decoded as bytes, so it becomes {"$dict":
        // {"$data": "x"}}. With two or more keys there is no confusion, since decodeValue looks
        // for a tag only in objects of size one.
        if (map.size() == 1 && isTag(map.firstKey()))
            return QJsonObject{{kDict, object}};
        return object;
    }
    case Kind::None:
    case Kind::Other:
        break;
    }
    // decodeValue refuses null, and one refusal fails the whole file. storableValue therefore has
    // to keep values of these kinds out of the store.
    return QJsonValue(QJsonValue::Null);
}

// Writes the keys as they are, without the "$dict" wrapping. That suits the top level, where
// decodeDocument calls decodeMap directly and a lone key named like a tag stays an ordinary key.
QJsonObject encodeMap(const QVariantMap& map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), encodeValue(it.value()));
    return object;
}

std::optional<QVariantMap> decodeMap(const QJsonObject& object);

// Decodes the payload of a single-key tagged object. A payload of the wrong shape gives nullopt,
// which travels up through decodeValue and decodeMap and makes the whole document count as
// damaged.
std::optional<QVariant> decodeTagged(const QString& tag, const QJsonValue& payload) {
    if (tag == kData) {
        if (!payload.isString())
            return std::nullopt;
        // By default Qt skips characters that are not base64; this option reports them, so altered
        // data is refused rather than silently changed.
        auto decoded = QByteArray::fromBase64Encoding(payload.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QVariant(*decoded);
    }
    if (tag == kDate) {
        const QDateTime date = QDateTime::fromString(payload.toString(), Qt::ISODateWithMs);
        if (!payload.isString() || !date.isValid())
            return std::nullopt;
        return QVariant(date.toUTC());
    }
    if (tag == kDouble) {
        if (payload.isDouble())
            return QVariant(payload.toDouble());
        // A payload that is not a text gives an empty string here, matches none of the names and
        // is refused.
        const QString text = payload.toString();
        if (text == u"nan")
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (text == u"inf")
            return QVariant(std::numeric_limits<double>::infinity());
        if (text == u"-inf")
            return QVariant(-std::numeric_limits<double>::infinity());
        return std::nullopt;
    }
    // Only "$dict" is left. Its content goes to decodeMap and not to decodeValue, which would take
    // the inner key for a tag again.
    if (!payload.isObject())
        return std::nullopt;
    auto map = decodeMap(payload.toObject());
    if (!map)
        return std::nullopt;
    return QVariant(*map);
}

std::optional<QVariant> decodeValue(const QJsonValue& j) {
    switch (j.type()) {
    case QJsonValue::Bool:
        return QVariant(j.toBool());
    case QJsonValue::Double: {
        // Plain numbers are integers unless written with a fraction or exponent.
        const QVariant number = j.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return number;
        // Reached by an untagged fraction such as 1.5, perhaps typed in by hand. It reads as a
        // double and is written with its tag at the next save.
        return QVariant(j.toDouble());
    }
    case QJsonValue::String:
        return QVariant(j.toString());
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : j.toArray()) {
            auto value = decodeValue(item);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        return QVariant(list);
    }
    case QJsonValue::Object: {
        const QJsonObject object = j.toObject();
        if (object.size() == 1 && isTag(object.begin().key()))
            return decodeTagged(object.begin().key(), object.begin().value());
        auto map = decodeMap(object);
        if (!map)
            return std::nullopt;
        return QVariant(*map);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

std::optional<QVariantMap> decodeMap(const QJsonObject& object) {
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto value = decodeValue(it.value());
        if (!value)
            return std::nullopt;
        map.insert(it.key(), *value);
    }
    return map;
}

// Values read from a file in which any value is malformed are all refused: the file is then
// kept aside whole rather than partly rewritten.
std::optional<QVariantMap> decodeDocument(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON whose top level is not an object is refused too, and so is an empty file.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return decodeMap(document.object());
}

// QVariant compares numbers across types, so the integer 1 equals the double 1.0. Comparing the
// type first makes a change from one to the other count as a change.
bool sameValue(const QVariant& a, const QVariant& b) {
    return a.typeId() == b.typeId() && a == b;
}

// What reading the settings file found. A file that cannot be opened or read (no permission,
// too many open files, a folder in its place) is unreadable, not damaged: it is left as it is.
struct FileContent {
    enum class Outcome { absent, read, unreadable, damaged };
    Outcome outcome = Outcome::absent;
    // Filled only for the outcome read; for the others it stays empty, which adoptFileIfReadable
    // uses to start from nothing.
    QVariantMap values;
    QString problem;
};

FileContent readSettingsFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {FileContent::Outcome::unreadable, {}, file.errorString()};
    const QByteArray bytes = file.readAll();
    // A failed read may leave part of the content in bytes. Parsing that would report damage and
    // get an intact file moved aside, so the error is checked first.
    if (file.error() != QFileDevice::NoError)
        return {FileContent::Outcome::unreadable, {}, file.errorString()};
    file.close();
    std::optional<QVariantMap> values = decodeDocument(bytes);
    if (!values)
        return {FileContent::Outcome::damaged, {}, QStringLiteral("not a valid settings document")};
    return {FileContent::Outcome::read, std::move(*values), {}};
}

// Moves a damaged file aside as "<file>.corrupt", or "<file>.corrupt-<n>" with the lowest free
// n, so that no earlier copy is replaced. The name it now has, or none.
std::optional<QString> moveAside(const QString& path) {
    constexpr int attempts = 1000;
    for (int n = 0; n < attempts; ++n) {
        const QString aside =
            path + QStringLiteral(".corrupt") + (n == 0 ? QString() : QStringLiteral("-%1").arg(n));
        // exists() follows links and reports a dangling one as missing; the second test treats its
        // name as taken as well.
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
            continue;
        // rename() never replaces an existing file: a copy made meanwhile sends us on.
        if (QFile::rename(path, aside))
            return aside;
        // If the target still does not exist, the rename failed for another reason, such as
        // missing permission, and further numbers would not help. If it does exist, another copy
        // took the name and the next n is tried.
        if (!QFileInfo::exists(aside))
            return std::nullopt;
    }
    return std::nullopt;
}

void logDamaged(const QString& path, const QString& problem, const std::optional<QString>& aside) {
    log().error("Settings file damaged, starting empty | path={} problem={} keptAs={}",
                logPublic(path), logPublic(problem),
                logPublic(aside.value_or(QStringLiteral("(could not move)"))));
}

} // namespace

// ---- typed reads ----

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant v = object(key);
    switch (kindOf(v)) {
    case Kind::Bool:
        return v.toBool();
    case Kind::Integer:
        return integerOf(v) != 0;
    case Kind::Double:
        return v.toDouble() != 0;
    case Kind::Text: {
        const QString text = v.toString().trimmed();
        // Texts other than these two words go by their leading integer: "12abc" is true, while
        // "no", "0" and "0.5" are false.
        if (text.compare(u"yes", Qt::CaseInsensitive) == 0 ||
            text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        return leadingInteger(text) != 0;
    }
    default:
        return false;
    }
}

// Out-of-range values clamp instead of wrapping: 1e30 gives the qint64 maximum. -2.9 gives -2, and
// "42px" gives 42.
qint64 UserDefaults::integer(const QString& key) const {
    const QVariant v = object(key);
    switch (kindOf(v)) {
    case Kind::Bool:
        return v.toBool() ? 1 : 0;
    case Kind::Integer:
        return integerOf(v);
    case Kind::Double:
        return clampToInteger(v.toDouble());
    case Kind::Text:
        return leadingInteger(v.toString());
    default:
        return 0;
    }
}

double UserDefaults::doubleValue(const QString& key) const {
    const QVariant v = object(key);
    switch (kindOf(v)) {
    case Kind::Bool:
        return v.toBool() ? 1 : 0;
    case Kind::Integer:
    case Kind::Double:
        return v.toDouble();
    case Kind::Text:
        return leadingDouble(v.toString());
    default:
        return 0;
    }
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QVariant v = object(key);
    switch (kindOf(v)) {
    case Kind::Text:
        return v.toString();
    case Kind::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Integer:
        return QString::number(integerOf(v));
    case Kind::Double:
        // The shortest form that reads back as the same double, so 0.1 gives "0.1" and not a long
        // row of digits.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return std::nullopt;
    }
}

// This getter and the three after it convert nothing: a value of another kind counts as absent,
// even a text that holds base64 or an ISO date.
std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant v = object(key);
    if (kindOf(v) != Kind::Data)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const {
    const QVariant v = object(key);
    if (kindOf(v) != Kind::Date)
        return std::nullopt;
    return v.toDateTime();
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const {
    const QVariant v = object(key);
    if (kindOf(v) != Kind::Array)
        return std::nullopt;
    return v.toList();
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const {
    const QVariant v = object(key);
    if (kindOf(v) != Kind::Dictionary)
        return std::nullopt;
    return v.toMap();
}

// Brings a value to the one type its kind is kept in, so that sameValue and the JSON round trip
// see few types. Lists and maps are converted element by element, and a single element that cannot
// be stored refuses the whole container.
std::optional<QVariant> UserDefaults::storableValue(const QVariant& value) {
    switch (kindOf(value)) {
    case Kind::Bool:
        return QVariant(value.toBool());
    case Kind::Integer:
        if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
            const quint64 u = value.toULongLong();
            // Above the qint64 maximum the value is kept as a double, near its size but rounded:
            // 18446744073709551615 becomes 18446744073709551616.0.
            if (u > quint64(std::numeric_limits<qint64>::max()))
                return QVariant(double(u));
        }
        return QVariant(value.toLongLong());
    case Kind::Double:
        return QVariant(value.toDouble());
    case Kind::Text:
        return QVariant(value.toString());
    case Kind::Data:
        return QVariant(value.toByteArray());
    case Kind::Date: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return std::nullopt;
        return QVariant(date.toUTC());
    }
    case Kind::Array: {
        QVariantList list;
        for (const QVariant& item : value.toList()) {
            auto stored = storableValue(item);
            if (!stored)
                return std::nullopt;
            list.append(*stored);
        }
        return QVariant(list);
    }
    case Kind::Dictionary: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            auto stored = storableValue(it.value());
            if (!stored)
                return std::nullopt;
            map.insert(it.key(), *stored);
        }
        return QVariant(map);
    }
    case Kind::None:
    case Kind::Other:
        break;
    }
    return std::nullopt;
}

// The name becomes part of a file path in suite(), so separators and parent steps are refused.
// ".." is refused anywhere, which also excludes a name such as "a..b".
bool UserDefaults::isValidSuiteName(const QString& name) {
    return !name.isEmpty() && name != u"." && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.contains(QStringLiteral("..")) && !name.contains(QChar(0));
}

// ---- the live store ----

struct JsonFileUserDefaults::State {
    // load() runs its body once through this flag; threads arriving meanwhile wait until the
    // values are in place.
    std::once_flag loadOnce;

    // Serialises file writes. Taken before `mutex` (never the other way round).
    std::mutex writeMutex;
    // The generation last written with success, guarded by writeMutex. It starts equal to
    // generation, so a store that is loaded but not changed is not written.
    quint64 writtenGeneration = 0;
    // Limits a run of failed writes to one log entry; a successful write resets it. Guarded by
    // writeMutex.
    bool writeFailureLogged = false;

    std::mutex mutex; // guards the fields below
    QVariantMap values;
    QVariantMap registered;
    // Rises with every change to values, so persist can tell whether the file is behind.
    quint64 generation = 0;
    // The file exists but could not be read: the values live in memory only, the file is never
    // written over, and `edits` (a key's new value, or none for a removal) are laid over its
    // values once a later write finds it readable.
    bool unreadable = false;
    QHash<QString, std::optional<QVariant>> edits;
};

JsonFileUserDefaults::JsonFileUserDefaults(QString filePath)
    : m_filePath(std::move(filePath)), m_state(std::make_unique<State>()) {}

JsonFileUserDefaults::~JsonFileUserDefaults() = default;

void JsonFileUserDefaults::load() const {
    std::call_once(m_state->loadOnce, [this] {
        FileContent content = readSettingsFile(m_filePath);
        switch (content.outcome) {
        case FileContent::Outcome::absent:
            return;
        case FileContent::Outcome::read: {
            std::lock_guard lock(m_state->mutex);
            m_state->values = std::move(content.values);
            return;
        }
        case FileContent::Outcome::unreadable: {
            {
                std::lock_guard lock(m_state->mutex);
                // Has to be set before any write is tried, since persist would otherwise replace a
                // file whose content was never seen.
                m_state->unreadable = true;
            }
            log().error("Settings file unreadable, working from memory | path={} problem={}",
                        logPublic(m_filePath), logPublic(content.problem));
            return;
        }
        case FileContent::Outcome::damaged:
            // The values stay empty, and the next change creates a new file under the original
            // name.
            logDamaged(m_filePath, content.problem, moveAside(m_filePath));
            return;
        }
    });
}

QVariant JsonFileUserDefaults::object(const QString& key) const {
    load();
    std::lock_guard lock(m_state->mutex);
    // A stored value hides the default for its key; after a removal the default shows again.
    auto it = m_state->values.constFind(key);
    if (it != m_state->values.cend())
        return *it;
    return m_state->registered.value(key);
}

void JsonFileUserDefaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    const auto stored = storableValue(value);
    if (!stored) {
        log().error("Cannot store a value of type {} | key={}", logPublic(value.typeName()),
                    logPublic(key));
        return;
    }
    // Must come before the insert: a load running later would replace the map and lose the new
    // value.
    load();
    {
        std::lock_guard lock(m_state->mutex);
        auto it = m_state->values.constFind(key);
        // Setting an equal value costs no file write. While the file is unreadable, values holds
        // only what was set since, so an equal value is already in edits.
        if (it != m_state->values.cend() && sameValue(*it, *stored))
            return;
        m_state->values.insert(key, *stored);
        if (m_state->unreadable)
            m_state->edits.insert(key, *stored);
        ++m_state->generation;
    }
    // Called after the lock has been released. persist takes writeMutex and then mutex, so holding
    // mutex here would deadlock.
    persist();
}

void JsonFileUserDefaults::remove(const QString& key) {
    load();
    {
        std::lock_guard lock(m_state->mutex);
        const bool removed = m_state->values.remove(key) != 0;
        // Also a key only the unreadable file may hold.
        if (m_state->unreadable)
            m_state->edits.insert(key, std::nullopt);
        if (!removed)
            return;
        ++m_state->generation;
    }
    persist();
}

// Neither loads the file nor raises the generation, because defaults are not persisted. An entry
// that cannot be stored is logged and skipped while the others still take effect.
void JsonFileUserDefaults::registerDefaults(const QVariantMap& defaults) {
    QVariantMap accepted;
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const auto stored = storableValue(it.value());
        if (!stored) {
            log().error("Cannot register a default of type {} | key={}",
                        logPublic(it.value().typeName()), logPublic(it.key()));
            continue;
        }
        accepted.insert(it.key(), *stored);
    }
    std::lock_guard lock(m_state->mutex);
    m_state->registered.insert(accepted);
}

QStringList JsonFileUserDefaults::storedKeys() const {
    load();
    std::lock_guard lock(m_state->mutex);
    return m_state->values.keys();
}

// Runs with writeMutex held by persist, which also covers writeFailureLogged. In the usual case it
// returns at once; after a failed load it reads the file again and merges the edits made since.
bool JsonFileUserDefaults::adoptFileIfReadable() {
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->unreadable)
            return true;
    }
    FileContent content = readSettingsFile(m_filePath);
    if (content.outcome == FileContent::Outcome::unreadable) {
        if (!m_state->writeFailureLogged) {
            m_state->writeFailureLogged = true;
            log().error("Settings file not written | path={} problem={}", logPublic(m_filePath),
                        logPublic(QStringLiteral("it could not be read: ") + content.problem));
        }
        return false;
    }
    if (content.outcome == FileContent::Outcome::damaged)
        logDamaged(m_filePath, content.problem, moveAside(m_filePath));
    // The file was read without this lock. A change made in the meantime is in edits, so it is
    // still merged here.
    std::lock_guard lock(m_state->mutex);
    QVariantMap values = std::move(content.values);
    // With a file of a=1, b=2 and the edits a=5, b removed, c=3, the result is a=5, c=3. A file
    // that is now absent or was damaged contributes no values.
    for (auto it = m_state->edits.cbegin(); it != m_state->edits.cend(); ++it) {
        if (it.value())
            values.insert(it.key(), *it.value());
        else
            values.remove(it.key());
    }
    m_state->values = std::move(values);
    m_state->edits.clear();
    m_state->unreadable = false;
    // The merged map is a state not yet written, so persist must not skip it.
    ++m_state->generation;
    log().info("Settings file readable again, changes laid over it | path={}",
               logPublic(m_filePath));
    return true;
}

// Writes the newest state, not that of the calling change. If two threads make changes 1 and 2 and
// the first then takes the snapshot, it writes both, and the second finds the generations equal
// and returns.
void JsonFileUserDefaults::persist() {
    std::lock_guard writeLock(m_state->writeMutex);
    if (!adoptFileIfReadable())
        return;
    QVariantMap snapshot;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->generation == m_state->writtenGeneration)
            return; // an earlier writer already wrote this state
        // Copied under the lock together with its generation, so that the two match; encoding and
        // disk work then run without blocking readers.
        snapshot = m_state->values;
        generation = m_state->generation;
    }
    const QByteArray json = QJsonDocument(encodeMap(snapshot)).toJson(QJsonDocument::Indented);

    QString problem;
    const QFileInfo info(m_filePath);
    QDir folder = info.dir();
    // Only a folder created here gets owner-only access; the permissions of an existing one are
    // left alone.
    if (!folder.exists()) {
        if (folder.mkpath(QStringLiteral(".")))
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner);
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure at any
    // step leaves the previous settings file intact.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        problem = file.errorString();
    } else {
        // Set before the content is written, so the settings do not pass through a file with wider
        // permissions.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (file.write(json) != json.size() || !file.commit())
            problem = file.errorString();
    }
    if (problem.isEmpty()) {
        // Records the generation of the snapshot, not the current one: a change made during the
        // write has a higher number and is written by its own persist. After a failure the number
        // stays, so the next change writes everything again.
        m_state->writtenGeneration = generation;
        m_state->writeFailureLogged = false;
        return;
    }
    if (!m_state->writeFailureLogged) {
        m_state->writeFailureLogged = true;
        log().error("Settings file not written | path={} problem={}", logPublic(m_filePath),
                    logPublic(problem));
    }
}

// ---- process-wide stores ----

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    return suite(kStandardSuite);
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString& name) {
    if (!isValidSuiteName(name)) {
        log().error("Invalid settings suite name | name={}", name);
        return nullptr;
    }
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<UserDefaults>> suites;
    // Held through lookup and creation, so two threads asking for a new name get the same store.
    // Two stores on one file would overwrite each other's changes.
    std::lock_guard lock(mutex);
    // Inserts an empty pointer for a new name, filled in below. The map keeps its share of each
    // store, so a store outlives the callers that drop theirs.
    auto& store = suites[name];
    if (!store) {
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/nuvolet");
        store =
            std::make_shared<JsonFileUserDefaults>(folder + u'/' + name + QStringLiteral(".json"));
    }
    return store;
}

} // namespace voxlet::platform
