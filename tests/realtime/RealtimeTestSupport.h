/*
 * Gives the tests constants for four realtime transcription paths and a builder for a JSON start
 * answer, in which only the session id varies; being inline, they can be included in several test
 * sources.
 */
#pragma once

#include <QJsonObject>
#include <QString>

namespace voxlet::test {

inline const QString startPath = QStringLiteral("/v1/transcribe/realtime/start");
inline const QString chunkPath = QStringLiteral("/v1/transcribe/realtime/chunk");
inline const QString completePath = QStringLiteral("/v1/transcribe/realtime/complete");
inline const QString cancelPath = QStringLiteral("/v1/transcribe/realtime/cancel");

// A start answer for a ready session.
inline QJsonObject sessionJson(const QString& id) {
    return {{"session_id", id}, {"status", "ready"}, {"provider", "soniox"},
            {"model", "rt-2"},  {"init_ms", 240},    {"expires_at", "2025-01-01T00:05:00Z"}};
}

} // namespace voxlet::test
