#include "context/ContextGathering.h"

#include "backend/ContextText.h"
#include "context/ContextEligibility.h"
#include "context/ContextRedactor.h"
#include "platform/async/Deadline.h"

namespace voxlet {

using Status = ContextProviderReport::Status;

QString ContextProviderReport::rawValue(Status status) {
    switch (status) {
    case Status::contributed:
        return QStringLiteral("contributed");
    case Status::empty:
        return QStringLiteral("empty");
    case Status::timedOut:
        return QStringLiteral("timedOut");
    case Status::skipped:
        return QStringLiteral("skipped");
    }
    return {};
}

std::optional<Status> ContextProviderReport::statusFromRawValue(const QString& raw) {
    for (const Status status :
         {Status::contributed, Status::empty, Status::timedOut, Status::skipped}) {
        if (rawValue(status) == raw)
            return status;
    }
    return std::nullopt;
}

namespace ContextBudget {

namespace {

template <typename T>
QCoro::Task<std::optional<T>> neverFailing(QCoro::Task<std::optional<T>> work) {
    try {
        std::optional<T> value = co_await std::move(work);
        co_return value;
    } catch (...) {
        co_return std::nullopt;
    }
}

template <typename T>
QCoro::Task<Outcome<T>> raceOf(std::chrono::milliseconds milliseconds,
                               QCoro::Task<std::optional<T>> work,
                               std::shared_ptr<platform::Clock> clock) {
    const auto limit = std::max(milliseconds, std::chrono::milliseconds(0));
    auto guarded = neverFailing<T>(std::move(work));
    std::optional<std::optional<T>> outcome =
        co_await platform::withDeadline(std::move(guarded), limit, *clock);
    if (!outcome)
        co_return Outcome<T>::timeout();
    co_return Outcome<T>::finished(std::move(*outcome));
}

} // namespace

QCoro::Task<Outcome<bool>> race(std::chrono::milliseconds milliseconds,
                                QCoro::Task<std::optional<bool>> work,
                                std::shared_ptr<platform::Clock> clock) {
    return raceOf<bool>(milliseconds, std::move(work), std::move(clock));
}

QCoro::Task<Outcome<ContextFragment>> race(std::chrono::milliseconds milliseconds,
                                           QCoro::Task<std::optional<ContextFragment>> work,
                                           std::shared_ptr<platform::Clock> clock) {
    return raceOf<ContextFragment>(milliseconds, std::move(work), std::move(clock));
}

} // namespace ContextBudget

namespace {

ContextFragment budgetedFragment(const ContextFragment& fragment) {
    return ContextFragment::fromRefinementContext(fragment.toRefinementContext().budgeted());
}

QCoro::Task<std::optional<bool>> focusIsSecure(std::shared_ptr<WindowTextRead> read) {
    const WindowTextSnapshot snapshot = co_await read->task.get();
    co_return snapshot.focusedIsSecure;
}

QCoro::Task<bool> secureFieldTest(ContextTarget target, std::chrono::milliseconds milliseconds,
                                  std::shared_ptr<platform::Clock> clock) {
    if (!target.windowText)
        co_return false;
    auto work = focusIsSecure(target.windowText);
    const ContextBudget::Outcome<bool> outcome =
        co_await ContextBudget::race(milliseconds, std::move(work), std::move(clock));
    co_return !outcome.timedOut && outcome.value.value_or(false);
}

QCoro::Task<std::optional<ContextFragment>>
gatherFrom(std::shared_ptr<const ContextProvider> provider, ContextTarget target) {
    std::optional<ContextFragment> fragment = co_await provider->gather(std::move(target));
    co_return fragment;
}

QCoro::Task<ContextGathering::ProviderResult>
runProvider(std::shared_ptr<const ContextProvider> provider, ContextTarget target,
            std::chrono::milliseconds milliseconds, std::shared_ptr<platform::Clock> clock) {
    auto work = gatherFrom(std::move(provider), std::move(target));
    ContextBudget::Outcome<ContextFragment> outcome =
        co_await ContextBudget::race(milliseconds, std::move(work), std::move(clock));
    ContextGathering::ProviderResult result;
    if (outcome.timedOut) {
        result.status = Status::timedOut;
    } else {
        result.fragment = std::move(outcome.value);
        result.status = Status::empty;
    }
    co_return result;
}

QCoro::Task<ContextGathering::ProviderResult> skippedProvider() {
    ContextGathering::ProviderResult result;
    result.status = Status::skipped;
    co_return result;
}

GatheredContext refusal(const QString& name) {
    GatheredContext gathered;
    gathered.reports.push_back({name, Status::skipped, 0});
    return gathered;
}

} // namespace

ContextGathering::ContextGathering(ContextTarget target, ContextProviders providers,
                                   std::chrono::milliseconds milliseconds,
                                   std::shared_ptr<platform::Clock> clock)
    : task(gather(std::move(target), std::move(providers), milliseconds, std::move(clock))) {}

QCoro::Task<GatheredContext> ContextGathering::gather(ContextTarget target,
                                                      ContextProviders providers,
                                                      std::chrono::milliseconds milliseconds,
                                                      std::shared_ptr<platform::Clock> clock) {
    if (isNeverReadApp(target.bundleIdentifier, target.neverReadApps))
        co_return refusal(QStringLiteral("never_read_app"));

    // Every task starts at once and runs beside the others; awaiting them in provider order
    // gives the fold that order whatever order they finish in.
    QCoro::Task<bool> secure = secureFieldTest(target, milliseconds, clock);
    std::vector<QCoro::Task<ProviderResult>> running;
    running.reserve(providers.size());
    for (const auto& provider : providers) {
        if (provider->isEnabled(target))
            running.push_back(runProvider(provider, target, milliseconds, clock));
        else
            running.push_back(skippedProvider());
    }
    std::vector<ProviderResult> results;
    results.reserve(running.size());
    for (auto& child : running) {
        ProviderResult result = co_await std::move(child);
        results.push_back(std::move(result));
    }
    GatheredContext gathered = foldProviderResults(providers, results);

    const bool focusIsSecure = co_await std::move(secure);
    if (focusIsSecure)
        co_return refusal(QStringLiteral("secure_field"));
    gathered.context = dropGenericTitles(std::move(gathered.context), target.appName);
    co_return gathered;
}

ContextFragment ContextGathering::cleanedForRedaction(const ContextFragment& fragment) {
    ContextFragment cleaned;
    cleaned.beforeCursor = sanitizeMultilineContextText(fragment.beforeCursor);
    cleaned.windowTitle = sanitizeSingleLineContextText(fragment.windowTitle);
    cleaned.fieldHint = sanitizeSingleLineContextText(fragment.fieldHint);
    cleaned.site = sanitizeSingleLineContextText(fragment.site);
    cleaned.replyTo = sanitizeMultilineContextText(fragment.replyTo);
    for (const QString& term : fragment.terms) {
        if (auto single = sanitizeSingleLineContextText(term))
            cleaned.terms.append(*single);
    }
    return cleaned;
}

qsizetype ContextGathering::characterCount(const ContextFragment& fragment) {
    qsizetype count = 0;
    for (const auto* field : {&fragment.beforeCursor, &fragment.windowTitle, &fragment.fieldHint,
                              &fragment.site, &fragment.replyTo}) {
        if (*field)
            count += (*field)->size();
    }
    for (const QString& term : fragment.terms)
        count += term.size();
    return count;
}

GatheredContext ContextGathering::foldProviderResults(const ContextProviders& providers,
                                                      const std::vector<ProviderResult>& results) {
    GatheredContext gathered;
    ContextFragment running;
    for (size_t i = 0; i < results.size() && i < providers.size(); ++i) {
        const QString name = providers[i]->name();
        const ProviderResult& result = results[i];
        if (!result.fragment) {
            gathered.reports.push_back({name, result.status, 0});
            continue;
        }
        const ContextFragment cut = budgetedFragment(
            ContextRedactor::redactFragment(cleanedForRedaction(*result.fragment)));
        for (auto [into, from] :
             {std::pair{&running.beforeCursor, &cut.beforeCursor},
              std::pair{&running.windowTitle, &cut.windowTitle},
              std::pair{&running.fieldHint, &cut.fieldHint}, std::pair{&running.site, &cut.site},
              std::pair{&running.replyTo, &cut.replyTo}}) {
            if (!*into)
                *into = *from;
        }
        running.terms.append(cut.terms);
        const qsizetype count = characterCount(cut);
        gathered.reports.push_back({name, count >= 1 ? Status::contributed : Status::empty, count});
    }
    gathered.context = budgetedFragment(running);
    return gathered;
}

} // namespace voxlet
