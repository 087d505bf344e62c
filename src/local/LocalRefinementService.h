#pragma once

#include "local/LocalProcessRuntime.h"
#include "local/LocalProcessingRecords.h"
#include "platform/network/URLSession.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace voxlet {

class LocalRefinementServiceProtocol {
public:
    virtual ~LocalRefinementServiceProtocol() = default;

    virtual QCoro::Task<LocalTextRefinementResponse>
    refineRequest(LocalTextRefinementRequest request) = 0;

    // Smart refinement of a transcript: plain text to insert, or a command with an action.
    QCoro::Task<LocalSmartRefinementResponse> refine(QString text,
                                                     std::optional<QString> existingText,
                                                     std::optional<QString> targetLanguage,
                                                     std::optional<QString> tone);
};

// Asks the language-model server's chat-completions endpoint with the fixed clean-up prompt.
class LocalRefinementService final : public LocalRefinementServiceProtocol {
public:
    explicit LocalRefinementService(
        QString serverBaseURL, platform::NetworkSession session = platform::makeNetworkSession());
    QCoro::Task<LocalTextRefinementResponse>
    refineRequest(LocalTextRefinementRequest request) override;

    const QString& serverBaseURL() const { return m_serverBaseURL; }

    // The user message sent for a request.
    static QString serverPrompt(const LocalTextRefinementRequest& request);

private:
    QString m_serverBaseURL;
    platform::NetworkSession m_session;
};

// Runs the language model's command-line tool once per request. The prompt goes to the tool in
// a private file ("-f"), never on its command line, where every local user could read it.
class LocalCLIRefinementService final : public LocalRefinementServiceProtocol {
public:
    LocalCLIRefinementService(std::shared_ptr<LocalProcessRuntimeProtocol> runtime,
                              LocalRuntimeProcessConfiguration configuration,
                              platform::PrivateFolder folder = localTemporaryFolder());
    QCoro::Task<LocalTextRefinementResponse>
    refineRequest(LocalTextRefinementRequest request) override;

    const LocalRuntimeProcessConfiguration& configuration() const { return m_configuration; }

    // The whole prompt, wrapped in the chat template of `format`.
    static QString cliPrompt(const LocalTextRefinementRequest& request, LocalPromptFormat format);

private:
    std::shared_ptr<LocalProcessRuntimeProtocol> m_runtime;
    LocalRuntimeProcessConfiguration m_configuration;
    platform::PrivateFolder m_folder;
};

} // namespace voxlet
