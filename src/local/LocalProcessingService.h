#pragma once

#include "local/LocalRefinementService.h"
#include "local/LocalServerManager.h"
#include "local/LocalSpeechToTextService.h"

#include <memory>
#include <vector>

namespace voxlet {

// The pair of services of one local dictation. It also keeps the holds on the servers it was
// given: they are released, and the servers' use stamped, when it goes at the dictation's end.
class LocalProcessingService {
public:
    LocalProcessingService(std::shared_ptr<LocalSpeechToTextServiceProtocol> speechToTextService,
                           std::shared_ptr<LocalRefinementServiceProtocol> refinementService,
                           std::vector<LocalServerHold> holds = {});

    const std::shared_ptr<LocalSpeechToTextServiceProtocol>& speechToTextService() const {
        return m_speechToTextService;
    }
    const std::shared_ptr<LocalRefinementServiceProtocol>& refinementService() const {
        return m_refinementService;
    }

    QCoro::Task<LocalTranscriptionResult> transcribe(LocalSpeechToTextRequest request) const;
    QCoro::Task<LocalSmartRefinementResponse> refine(QString text,
                                                     std::optional<QString> existingText,
                                                     std::optional<QString> targetLanguage,
                                                     std::optional<QString> tone) const;

private:
    std::shared_ptr<LocalSpeechToTextServiceProtocol> m_speechToTextService;
    std::shared_ptr<LocalRefinementServiceProtocol> m_refinementService;
    std::vector<LocalServerHold> m_holds;
};

} // namespace voxlet
