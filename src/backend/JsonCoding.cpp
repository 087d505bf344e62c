#include "backend/JsonCoding.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace voxlet::json {

namespace {

QString keyName(const char* key) {
    return QString::fromUtf8(key);
}

QJsonValue required(const QJsonObject& object, const char* key) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd() || it.value().isNull())
        throw DecodingError(QStringLiteral("The data couldn't be read because it is missing. "
                                           "(key \"%1\")")
                                .arg(keyName(key)));
    return it.value();
}

[[noreturn]] void wrongType(const char* key, const QString& expected) {
    throw DecodingError(QStringLiteral("The data couldn't be read because it isn't in the "
                                       "correct format. (key \"%1\" is not %2)")
                            .arg(keyName(key), expected));
}

[[noreturn]] void wrongType(const char* key, const char* expected) {
    wrongType(key, QString::fromLatin1(expected));
}

std::optional<QJsonValue> optional(const QJsonObject& object, const char* key) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd() || it.value().isNull())
        return std::nullopt;
    return it.value();
}

QByteArray serialise(const QJsonValue& value) {
    // QJsonDocument writes arrays and objects only; wrap the value and strip the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

QJsonObject requireObject(const QJsonObject& object, const char* key) {
    const QJsonValue value = required(object, key);
    if (!value.isObject())
        wrongType(key, "an object");
    return value.toObject();
}

QString requireString(const QJsonObject& object, const char* key) {
    const QJsonValue value = required(object, key);
    if (!value.isString())
        wrongType(key, "a string");
    return value.toString();
}

QString requireNonEmptyString(const QJsonObject& object, const char* key) {
    QString text = requireString(object, key);
    if (text.isEmpty())
        wrongType(key, "a text that is not empty");
    return text;
}

bool requireBool(const QJsonObject& object, const char* key) {
    const QJsonValue value = required(object, key);
    if (!value.isBool())
        wrongType(key, "a boolean");
    return value.toBool();
}

double requireDouble(const QJsonObject& object, const char* key) {
    const QJsonValue value = required(object, key);
    if (!value.isDouble())
        wrongType(key, "a number");
    return value.toDouble();
}

double requireNonNegativeDouble(const QJsonObject& object, const char* key) {
    const double value = requireDouble(object, key);
    if (!std::isfinite(value) || value < 0)
        wrongType(key, "a finite number of at least 0");
    return value;
}

float requireFloat(const QJsonObject& object, const char* key) {
    const float value = static_cast<float>(requireDouble(object, key));
    if (!std::isfinite(value))
        wrongType(key, "a number that fits in a float");
    return value;
}

float requireNonNegativeFloat(const QJsonObject& object, const char* key) {
    const float value = requireFloat(object, key);
    if (value < 0)
        wrongType(key, "a number of at least 0");
    return value;
}

std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
    const std::optional<QJsonValue> value = optional(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        wrongType(key, "a string");
    return value->toString();
}

std::optional<bool> optionalBool(const QJsonObject& object, const char* key) {
    const std::optional<QJsonValue> value = optional(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isBool())
        wrongType(key, "a boolean");
    return value->toBool();
}

std::optional<double> optionalDouble(const QJsonObject& object, const char* key) {
    const std::optional<QJsonValue> value = optional(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble())
        wrongType(key, "a number");
    return value->toDouble();
}

static qint64 integerValue(const QJsonValue& value, const char* key) {
    const double number = value.isDouble() ? value.toDouble() : NAN;
    if (!std::isfinite(number) || std::trunc(number) != number ||
        std::fabs(number) >= 9223372036854775807.0)
        wrongType(key, "an integer");
    return static_cast<qint64>(number);
}

qint64 requireInteger(const QJsonObject& object, const char* key) {
    return integerValue(required(object, key), key);
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const char* key) {
    const std::optional<QJsonValue> value = optional(object, key);
    if (!value)
        return std::nullopt;
    return integerValue(*value, key);
}

qint64 requireNonNegativeInteger(const QJsonObject& object, const char* key) {
    const qint64 value = requireInteger(object, key);
    if (value < 0)
        wrongType(key, "an integer of at least 0");
    return value;
}

std::optional<double> optionalDoubleInRange(const QJsonObject& object, const char* key,
                                            double minimum, double maximum) {
    const std::optional<double> value = optionalDouble(object, key);
    if (value && !(std::isfinite(*value) && *value >= minimum && *value <= maximum))
        wrongType(key, QStringLiteral("a number from %1 to %2")
                           .arg(QString::number(minimum), QString::number(maximum)));
    return value;
}

std::optional<qint64> optionalNonNegativeInteger(const QJsonObject& object, const char* key) {
    const std::optional<qint64> value = optionalInteger(object, key);
    if (value && *value < 0)
        wrongType(key, "an integer of at least 0");
    return value;
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const char* key) {
    const std::optional<QJsonValue> value = optional(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isObject())
        wrongType(key, "an object");
    return value->toObject();
}

std::optional<QStringList> optionalStringList(const QJsonObject& object, const char* key) {
    const std::optional<QJsonValue> value = optional(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isArray())
        wrongType(key, "a list of texts");
    QStringList texts;
    for (const QJsonValue& item : value->toArray()) {
        if (!item.isString())
            wrongType(key, "a list of texts");
        texts.append(item.toString());
    }
    return texts;
}

QJsonObject parseObject(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("The data couldn't be read because it isn't in the "
                                           "correct format. (%1)")
                                .arg(error.errorString()));
    if (!document.isObject())
        throw DecodingError(QStringLiteral("The data couldn't be read because it isn't in the "
                                           "correct format. (expected an object)"));
    return document.object();
}

OrderedObject& OrderedObject::add(const QString& key, const QJsonValue& value) {
    m_members.append({key, serialise(value)});
    return *this;
}

OrderedObject& OrderedObject::add(const QString& key, const OrderedObject& value) {
    m_members.append({key, value.toJson()});
    return *this;
}

OrderedObject& OrderedObject::addIfPresent(const QString& key,
                                           const std::optional<QString>& value) {
    return value ? add(key, *value) : *this;
}

OrderedObject& OrderedObject::addIfPresent(const QString& key,
                                           const std::optional<QStringList>& value) {
    return value ? add(key, QJsonArray::fromStringList(*value)) : *this;
}

OrderedObject& OrderedObject::addIfPresent(const QString& key, const std::optional<qint64>& value) {
    return value ? add(key, QJsonValue(*value)) : *this;
}

QByteArray OrderedObject::toJson() const {
    QByteArray out = "{";
    bool first = true;
    for (const auto& [key, value] : m_members) {
        if (!first)
            out += ',';
        first = false;
        out += serialise(QJsonValue(key));
        out += ':';
        out += value;
    }
    out += '}';
    return out;
}

} // namespace voxlet::json
