/*
 * Forwards a dictation's transcribe and refine calls to the two services it was built with, and
 * owns the server holds alongside them.
 */
#include "local/LocalProcessingService.h"

namespace voxlet {

LocalProcessingService::LocalProcessingService(
    std::shared_ptr<LocalSpeechToTextServiceProtocol> speechToTextService,
    std::shared_ptr<LocalRefinementServiceProtocol> refinementService,
    std::vector<LocalServerHold> holds)
    : m_speechToTextService(std::move(speechToTextService)),
      m_refinementService(std::move(refinementService)), m_holds(std::move(holds)) {}

QCoro::Task<LocalTranscriptionResult>
LocalProcessingService::transcribe(LocalSpeechToTextRequest request) const {
    // The service's own task is returned unawaited and does not keep this object or its holds
    // alive, so the caller keeps the object until the task ends.
    return m_speechToTextService->transcribe(std::move(request));
}

QCoro::Task<LocalSmartRefinementResponse>
LocalProcessingService::refine(QString text, std::optional<QString> existingText,
                               std::optional<QString> targetLanguage,
                               std::optional<QString> tone) const {
    return m_refinementService->refine(std::move(text), std::move(existingText),
                                       std::move(targetLanguage), std::move(tone));
}

} // namespace voxlet
