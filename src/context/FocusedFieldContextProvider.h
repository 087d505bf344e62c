#pragma once

#include "context/ContextGathering.h"

namespace voxlet {

// Passes on what the key-down read of the focused field found: the text before the cursor
// and the field's hint.
class FocusedFieldContextProvider final : public ContextProvider {
public:
    explicit FocusedFieldContextProvider(QString name = QStringLiteral("focused_field"))
        : m_name(std::move(name)) {}

    QString name() const override { return m_name; }
    bool isEnabled(const ContextTarget& target) const override;
    QCoro::Task<std::optional<ContextFragment>> gather(ContextTarget target) const override;

private:
    QString m_name;
};

// Passes on the on-screen text near the focused field that the window read collected, as the
// text the dictation answers.
class NearbyTextContextProvider final : public ContextProvider {
public:
    explicit NearbyTextContextProvider(QString name = QStringLiteral("nearby_text"))
        : m_name(std::move(name)) {}

    QString name() const override { return m_name; }
    bool isEnabled(const ContextTarget& target) const override;
    QCoro::Task<std::optional<ContextFragment>> gather(ContextTarget target) const override;

private:
    QString m_name;
};

} // namespace voxlet
