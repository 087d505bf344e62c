#pragma once

#include "context/ContextFragment.h"
#include "context/WindowTextSnapshot.h"
#include "platform/Clock.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace voxlet {

class FocusedContextCapture;

// One provider's line in the record of a run.
struct ContextProviderReport {
    enum class Status { contributed, empty, timedOut, skipped };

    QString name;
    Status status = Status::empty;
    qsizetype characters = 0; // UTF-16 units contributed after redaction and budgeting

    static QString rawValue(Status status);
    static std::optional<Status> statusFromRawValue(const QString& raw);

    bool operator==(const ContextProviderReport&) const = default;
};

// The folded fragment of a run and one report per provider (or the one refusal report).
struct GatheredContext {
    ContextFragment context;
    std::vector<ContextProviderReport> reports;

    bool operator==(const GatheredContext&) const = default;
};

// What one run reads about the frontmost app. Copies share the two reads.
struct ContextTarget {
    std::optional<QString> bundleIdentifier;
    std::optional<qint32> processIdentifier;
    bool windowContextEnabled = false;
    bool terminalContextEnabled = false;
    std::shared_ptr<FocusedContextCapture> focusedField;
    std::optional<QString> appName;
    QStringList neverReadApps;
    std::shared_ptr<WindowTextRead> windowText;
    bool nearbyTextContextEnabled = false;
};

// A source of context. `gather` never fails and may run on after its budget expired; its
// late result is dropped.
class ContextProvider {
public:
    virtual ~ContextProvider() = default;
    virtual QString name() const = 0;
    virtual bool isEnabled(const ContextTarget& target) const = 0;
    virtual QCoro::Task<std::optional<ContextFragment>> gather(ContextTarget target) const = 0;
};

using ContextProviders = std::vector<std::shared_ptr<const ContextProvider>>;

namespace ContextBudget {

// How a raced work ended: with its (optional) value, or by running out of time.
template <typename T> struct Outcome {
    bool timedOut = false;
    std::optional<T> value;

    static Outcome finished(std::optional<T> value) { return {false, std::move(value)}; }
    static Outcome timeout() { return {true, std::nullopt}; }
};

// Races `work` against `milliseconds` (0 or less: at once) on `clock`. The first to end
// decides; the loser is not cancelled and a late value is dropped. A work that throws counts
// as finished without a value.
QCoro::Task<Outcome<bool>> race(std::chrono::milliseconds milliseconds,
                                QCoro::Task<std::optional<bool>> work,
                                std::shared_ptr<platform::Clock> clock);
QCoro::Task<Outcome<ContextFragment>> race(std::chrono::milliseconds milliseconds,
                                           QCoro::Task<std::optional<ContextFragment>> work,
                                           std::shared_ptr<platform::Clock> clock);

} // namespace ContextBudget

// One dictation's gathering run: started at construction, awaited before refinement.
class ContextGathering {
public:
    ContextGathering(ContextTarget target, ContextProviders providers,
                     std::chrono::milliseconds milliseconds,
                     std::shared_ptr<platform::Clock> clock = platform::Clock::system());

    platform::SharedResult<GatheredContext> task;

    // Refuses a never-read app and a secure focused field; otherwise runs every enabled
    // provider on its own budget, redacts and budgets each result and folds them in provider
    // order. Never fails.
    static QCoro::Task<GatheredContext> gather(ContextTarget target, ContextProviders providers,
                                               std::chrono::milliseconds milliseconds,
                                               std::shared_ptr<platform::Clock> clock);

    struct ProviderResult {
        std::optional<ContextFragment> fragment;
        ContextProviderReport::Status status = ContextProviderReport::Status::empty;
    };
    // Folds the results (in provider order) into one fragment with a report each.
    static GatheredContext foldProviderResults(const ContextProviders& providers,
                                               const std::vector<ProviderResult>& results);
    // Each field cleaned as the budget cleans it (one line, or lines), before the redactor
    // sees it: characters the budget drops can then not split a secret in two.
    static ContextFragment cleanedForRedaction(const ContextFragment& fragment);
    // Number of UTF-16 units in the texts and terms.
    static qsizetype characterCount(const ContextFragment& fragment);
};

} // namespace voxlet
