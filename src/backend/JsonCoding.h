#pragma once

#include "backend/APIError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace voxlet::json {

// Readers of keyed records; each throws DecodingError for a missing required key or a value
// of the wrong type. An optional key that is missing or null reads as none.
QJsonObject requireObject(const QJsonObject& object, const char* key);
QString requireString(const QJsonObject& object, const char* key);
// A text that is not empty.
QString requireNonEmptyString(const QJsonObject& object, const char* key);
bool requireBool(const QJsonObject& object, const char* key);
double requireDouble(const QJsonObject& object, const char* key);
// A finite number not below 0.
double requireNonNegativeDouble(const QJsonObject& object, const char* key);
// A number that fits in a float (a larger one would read as infinite).
float requireFloat(const QJsonObject& object, const char* key);
// A whole number within the signed 64-bit range; a fraction or a text is a DecodingError.
qint64 requireInteger(const QJsonObject& object, const char* key);
// The same, and not below 0.
qint64 requireNonNegativeInteger(const QJsonObject& object, const char* key);
// A float (as requireFloat) not below 0.
float requireNonNegativeFloat(const QJsonObject& object, const char* key);
std::optional<QString> optionalString(const QJsonObject& object, const char* key);
std::optional<bool> optionalBool(const QJsonObject& object, const char* key);
std::optional<double> optionalDouble(const QJsonObject& object, const char* key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const char* key);
// Absent or null gives none; a present value must be a finite number in minimum...maximum.
std::optional<double> optionalDoubleInRange(const QJsonObject& object, const char* key,
                                            double minimum, double maximum);
// Absent or null gives none; a present value must be an integer not below 0.
std::optional<qint64> optionalNonNegativeInteger(const QJsonObject& object, const char* key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const char* key);
// Absent or null gives none; anything but a list of texts is a DecodingError.
std::optional<QStringList> optionalStringList(const QJsonObject& object, const char* key);

// The body parsed as a JSON object, else DecodingError.
QJsonObject parseObject(const QByteArray& data);

// A JSON object written with its keys in the order they were added.
class OrderedObject {
public:
    OrderedObject& add(const QString& key, const QJsonValue& value);
    OrderedObject& add(const QString& key, const OrderedObject& value);
    // Adds the value when there is one; none leaves the key out.
    OrderedObject& addIfPresent(const QString& key, const std::optional<QString>& value);
    OrderedObject& addIfPresent(const QString& key, const std::optional<QStringList>& value);
    OrderedObject& addIfPresent(const QString& key, const std::optional<qint64>& value);
    bool isEmpty() const { return m_members.isEmpty(); }
    QByteArray toJson() const;

private:
    QList<QPair<QString, QByteArray>> m_members; // key, serialised value
};

} // namespace voxlet::json
