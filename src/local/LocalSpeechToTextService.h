#pragma once

#include "local/LocalProcessRuntime.h"
#include "local/LocalProcessingRecords.h"
#include "platform/network/URLSession.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace voxlet {

// The answer of a transcription: the trimmed, non-empty transcript, the service's wall time,
// the runtime's raw output and what its JSON said of "language" and "model".
struct LocalTranscriptionResult {
    QString text;
    double durationSeconds = 0;
    QString rawOutput;
    QMap<QString, QString> metadata;

    bool operator==(const LocalTranscriptionResult&) const = default;
};

class LocalSpeechToTextServiceProtocol {
public:
    virtual ~LocalSpeechToTextServiceProtocol() = default;
    virtual QCoro::Task<LocalTranscriptionResult> transcribe(LocalSpeechToTextRequest request) = 0;
};

// Sends the WAV file to the speech server's "inference" endpoint.
class LocalSpeechToTextService final : public LocalSpeechToTextServiceProtocol {
public:
    explicit LocalSpeechToTextService(
        QString serverBaseURL, platform::NetworkSession session = platform::makeNetworkSession());
    QCoro::Task<LocalTranscriptionResult> transcribe(LocalSpeechToTextRequest request) override;

    const QString& serverBaseURL() const { return m_serverBaseURL; }

private:
    QString m_serverBaseURL;
    platform::NetworkSession m_session;
};

// Runs the speech command-line tool once per file and reads the JSON it writes into the
// private folder.
class LocalCLISpeechToTextService final : public LocalSpeechToTextServiceProtocol {
public:
    LocalCLISpeechToTextService(std::shared_ptr<LocalProcessRuntimeProtocol> runtime,
                                LocalRuntimeProcessConfiguration configuration,
                                platform::PrivateFolder folder = localTemporaryFolder());
    QCoro::Task<LocalTranscriptionResult> transcribe(LocalSpeechToTextRequest request) override;

    const LocalRuntimeProcessConfiguration& configuration() const { return m_configuration; }

private:
    std::shared_ptr<LocalProcessRuntimeProtocol> m_runtime;
    LocalRuntimeProcessConfiguration m_configuration;
    platform::PrivateFolder m_folder;
};

} // namespace voxlet
