#include "dictation/DictationDelivery.h"

#include "app/Log.h"
#include "app/Text.h"
#include "dictation/Dictation.h"
#include "dictation/DictationAppState.h"
#include "dictation/DictationText.h"
#include "dictation/FloatingIndicator.h"
#include "insertion/AccessibilityTextInserter.h"
#include "insertion/TextInsertionManager.h"
#include "platform/Clock.h"

namespace voxlet::dictation {

namespace {

void showCopiedNotice(DictationPipeline& p) {
    if (auto* state = p.app())
        state->floatingIndicator().showMessage(TextInsertionManager::copiedNotice,
                                               FloatingIndicatorMessageStyle::info);
}

void insertText(Dictation& dictation, const QString& text) {
    if (!dictation.mayAct()) {
        logError(QStringLiteral("insertText skipped: the dictation was cancelled"),
                 Logger::general());
        return;
    }
    auto& p = dictation.pipeline();
    if (!p.env.inserter)
        return;
    // Readings still being taken are not waited for: the insertion reads afresh.
    const auto& ahead = dictation.keyUp.insertionReads;
    const InsertionOutcome outcome =
        p.insertion().insertDictatedText(text, ahead ? ahead->readyValue() : nullptr);
    if (outcome.method)
        p.trace.insertion(dictation.id(), outcome.insertMilliseconds, *outcome.method,
                          text::characterCount(outcome.insertedText));
}

void applyCommand(Dictation& dictation, const SmartRefinementResponse& answer,
                  const std::optional<QString>& rawTranscript, const ReplacementTarget& target) {
    const auto& log = Logger::general();
    if (!dictation.mayAct()) {
        logError(QStringLiteral("Command result skipped: the dictation was cancelled"), log);
        return;
    }
    auto& p = dictation.pipeline();
    logDebug(QStringLiteral("Handling command result: action=") +
                 answer.action.value_or(QStringLiteral("none")),
             log);
    const auto mark = p.env.clock->monotonic();
    const bool writeAllowed = p.isTrusted() && p.mayPostEvents();
    const auto prepared = ReplacementTarget::prepareReplacement(
        answer.result, target, p.env.inserter->probes(target.element));
    const qint64 chars = text::characterCount(answer.result);
    if (const auto* refusal = std::get_if<ReplacementRefusal>(&prepared)) {
        p.insertion().clipboard().copy(answer.result);
        logInfo(QStringLiteral("TextInsertionManager: command result not written (%1); copied "
                               "to the clipboard")
                    .arg(name(*refusal)),
                Logger::textInsertion());
        p.trace.insertion(dictation.id(), p.elapsedMs(mark), InsertionMethod::clipboardOnly, chars);
        showCopiedNotice(p);
        dictation.deliver(answer.result, rawTranscript);
        return;
    }
    const QString newText = std::get<QString>(prepared);
    std::optional<InsertionMethod> method;
    if (writeAllowed && target.source == ExistingTextSource::selection &&
        p.env.inserter->replaceSelection(newText, target.element))
        method = InsertionMethod::accessibility;
    else if (writeAllowed && target.source == ExistingTextSource::wholeField &&
             p.env.inserter->replaceAll(newText, target.element))
        method = InsertionMethod::accessibility;
    else if (p.insertion().clipboard().paste(newText))
        method = InsertionMethod::clipboardPaste;
    bool failed = false;
    if (!method) {
        p.insertion().clipboard().copy(newText);
        logInfo(QStringLiteral("TextInsertionManager: copied to clipboard (replaceAll fallback)"),
                Logger::textInsertion());
        method = InsertionMethod::clipboardOnly;
        failed = true;
    }
    p.trace.insertion(dictation.id(), p.elapsedMs(mark), *method, chars);
    if (failed)
        dictation.fail(QStringLiteral("Failed to update text field"));
    else
        dictation.deliver(answer.result, rawTranscript);
}

void copyResultWithNotice(Dictation& dictation, const QString& result,
                          const std::optional<QString>& rawTranscript) {
    if (!dictation.mayAct())
        return;
    auto& p = dictation.pipeline();
    const auto mark = p.env.clock->monotonic();
    if (p.env.inserter)
        p.insertion().clipboard().copy(result);
    p.trace.insertion(dictation.id(), p.elapsedMs(mark), InsertionMethod::clipboardOnly,
                      text::characterCount(result));
    showCopiedNotice(p);
    dictation.deliver(result, rawTranscript);
}

} // namespace

void deliverRawText(Dictation& dictation, const QString& text) {
    insertText(dictation, text);
    dictation.deliver(text, std::nullopt);
}

void fallBackToRawText(Dictation& dictation, const QString& text, const QString& refinementSource) {
    dictation.pipeline().trace.refinement(dictation.id(), std::nullopt, true, refinementSource);
    deliverRawText(dictation, text);
}

void deliverRefinedResult(Dictation& dictation, const SmartRefinementResponse& answer,
                          const std::optional<QString>& rawTranscript,
                          const std::optional<ReplacementTarget>& target, bool selectionSource,
                          bool existingTextDropped) {
    const auto& log = Logger::general();
    if (!dictation.mayAct()) {
        logError(QStringLiteral("Smart result dropped: the dictation was cancelled"), log);
        return;
    }
    auto& p = dictation.pipeline();
    const auto blank = blankResultOutcome(answer.result, answer.type, rawTranscript);
    using Kind = BlankResultOutcome::Kind;
    if (blank.kind == Kind::noSpeech) {
        dictation.fail(QStringLiteral("No speech detected"));
        return;
    }
    if (blank.kind == Kind::useTranscript) {
        logError(QStringLiteral("Smart result was blank; inserting the transcript instead (%1 "
                                "chars)")
                     .arg(text::characterCount(blank.transcript)),
                 log);
        insertText(dictation, blank.transcript);
        dictation.deliver(blank.transcript, std::nullopt);
        return;
    }
    const bool isCommand = answer.type == QLatin1String("command");
    const bool restricted = p.env.build.isSandboxed || !p.isTrusted();
    if (existingTextDropped && selectionSource) {
        logError(QStringLiteral("Smart result copied only: the refinement ran without the "
                                "selected text"),
                 log);
        copyResultWithNotice(dictation, answer.result, rawTranscript);
        return;
    }
    if (!restricted && !existingTextDropped && isCommand && target && p.mayPostEvents()) {
        applyCommand(dictation, answer, rawTranscript, *target);
        return;
    }
    logDebug(QStringLiteral("Handling text result"), log);
    insertText(dictation, answer.result);
    dictation.deliver(answer.result, rawTranscript);
}

} // namespace voxlet::dictation
