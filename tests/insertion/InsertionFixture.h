#pragma once

#include "insertion/AccessibilityTextInserter.h"
#include "insertion/InsertionEnvironment.h"

#include "support/FakeAccessibility.h"
#include "support/FakeDesktop.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace voxlet::test {

// A desktop of fakes: one app (pid 4242, "com.example.editor") in front with a focused field.
class InsertionFixture : public ::testing::Test {
protected:
    static constexpr qint64 appPid = 4242;

    InsertionFixture() {
        // Turns on the debug messages that tests look for in logs. The setting applies to the
        // whole process, so the destructor resets it.
        QLoggingCategory::setFilterRules(QStringLiteral("dev.corvandi.Voxlet.*.debug=true"));
        environment->accessibility = accessibility;
        environment->workspace = workspace;
        environment->pasteboard = pasteboard;
        environment->keyPoster = keyPoster;
        environment->defaults = defaults;
        // Reads the flag at each call, so a test can change it after the inserter has been made.
        environment->isSandboxed = [this] { return sandboxed.load(); };
        environment->mayPostEvents = [this] { return mayPost.load(); };
        // Does not sleep; it only adds up the requested milliseconds, which keeps the tests fast.
        environment->pause = [this](std::chrono::milliseconds duration) {
            paused += duration.count();
        };
        // An unknown bundle is never refused. A known one is refused if it contains "1password" or
        // is on the list passed in.
        environment->rules.isNeverReadApp = [](const std::optional<QString>& bundle,
                                               const QStringList& list) {
            return bundle && (bundle->contains("1password") || list.contains(*bundle));
        };
        environment->rules.isTerminalApp = [](const std::optional<QString>& bundle) {
            return bundle == QStringLiteral("com.googlecode.iterm2");
        };
        // A selection range is required. An absent role or subrole differs from the refused names,
        // so a field without either still passes.
        environment->rules.isEditableField = [](const std::optional<QString>& role,
                                                const std::optional<QString>& subrole, bool range) {
            return range && role != QStringLiteral("AXSecureTextField") &&
                   subrole != QStringLiteral("AXSecureTextField") &&
                   role != QStringLiteral("AXStaticText");
        };
        environment->rules.lastLine =
            [](const std::optional<QString>& text) -> std::optional<QString> {
            if (!text)
                return std::nullopt;
            // Takes what follows the last line break. For "a\nb" that is "b"; a text ending in a
            // line break has an empty last line, which becomes no value.
            const QString line = text->section('\n', -1).trimmed();
            return line.isEmpty() ? std::nullopt : std::optional<QString>(line);
        };
        environment->rules.redact = [](const QString& text) {
            QString redacted = text;
            return redacted.replace(QRegularExpression("sk-[A-Za-z0-9]+"), "[redacted]");
        };
        environment->showMessage = [this](const QString& text,
                                          FloatingIndicatorMessageStyle style) {
            messages.append(text);
            styles.append(style);
        };
        // Moves on 7 ms with each reading: 0, 7, 14 and so on. Time differences are therefore
        // never zero and do not depend on the machine.
        environment->monotonic = [this] {
            return std::chrono::nanoseconds(clockMs.fetch_add(7) * 1000000);
        };

        platform::RunningApplication editor;
        editor.bundleIdentifier = "com.example.editor";
        editor.processIdentifier = appPid;
        editor.localizedName = "Editor";
        workspace->setFrontmost(editor);

        field = accessibility->addElement(appPid, "/field");
        accessibility->set(field, "AXEditable", platform::AXValue::ofBool(true));
        accessibility->setString(field, "AXRole", "AXTextField");
        accessibility->setFocused(field);
        // Created last, when the environment is completely filled.
        inserter = std::make_shared<AccessibilityTextInserter>(environment);
    }

    // The field holds `text` with the selection `range`.
    void setField(const QString& text, FieldTextRange range) {
        accessibility->setString(field, "AXValue", text);
        accessibility->set(field, "AXSelectedTextRange",
                           platform::AXValue::ofRange({range.location, range.length}));
        accessibility->setString(field, "AXSelectedText", text.mid(range.location, range.length));
        accessibility->set(field, "AXNumberOfCharacters",
                           platform::AXValue::ofInteger(text.size()));
    }

    ~InsertionFixture() override { QLoggingCategory::setFilterRules(QString()); }

    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeKeyEventPoster> keyPoster = std::make_shared<FakeKeyEventPoster>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<InsertionEnvironment> environment = std::make_shared<InsertionEnvironment>();
    // Atomic, as are the three members below, because the environment's callbacks may run on
    // another thread than the test.
    std::atomic<bool> sandboxed{false};
    std::atomic<bool> mayPost{true};
    std::atomic<qint64> paused{0};
    std::atomic<qint64> clockMs{0};
    QStringList messages;
    QList<FloatingIndicatorMessageStyle> styles;
    platform::AXElement field;
    std::shared_ptr<AccessibilityTextInserter> inserter;
    LogCapture logs;
};

} // namespace voxlet::test
