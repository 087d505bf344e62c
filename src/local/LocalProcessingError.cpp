/*
 * Builds the user-facing sentence for each kind of local-processing failure. The constructor
 * stores the case and renders its text once as UTF-8 for what(), while description() builds it
 * afresh by visiting the variant. Optional previews of a tool's output are appended when they hold
 * text.
 */
#include "local/LocalProcessingError.h"

#include <cmath>

namespace voxlet {

namespace {

// A missing preview and an empty one count the same, so no sentence ends in a bare "stderr:"
// label.
bool present(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

// Joins the lambdas into one visitor for std::visit. There is no catch-all lambda, so a case added
// to the variant without one here fails to compile, and all lambdas must return the same type.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

LocalProcessingError::LocalProcessingError(Case c)
    : m_case(std::move(c)), m_what(description().toUtf8()) {}

QString LocalProcessingError::description() const {
    return std::visit(
        Overloaded{
            [](const ExecutableNotFound& e) {
                return e.taskLabel + QStringLiteral(" runtime not found at ") + e.path +
                       QStringLiteral(
                           ". Verify your local runtime path in settings and try again.");
            },
            [](const CommandLaunchFailed& e) {
                return e.taskLabel + QStringLiteral(" failed to start. Command: ") + e.command +
                       QStringLiteral(". Reason: ") + e.reason;
            },
            [](const CommandTimedOut& e) {
                // The fraction is cut off, not rounded: 12.9 reads as "12s".
                QString text = e.taskLabel + QStringLiteral(" timed out after ") +
                               QString::number(qint64(std::trunc(e.timeoutSeconds))) +
                               QStringLiteral("s. Command: ") + e.command + QStringLiteral(".");
                if (present(e.stderrPreview))
                    text += QStringLiteral(" stderr: ") + *e.stderrPreview;
                return text;
            },
            [](const CommandFailed& e) {
                QString text = e.taskLabel + QStringLiteral(" failed with exit code ") +
                               QString::number(e.exitCode) + QStringLiteral(". Command: ") +
                               e.command + QStringLiteral(".");
                // stderr takes precedence, and stdout is shown when stderr has nothing. Exit code
                // 3 with empty stderr and stdout "bad model" ends in "exit code 3. Command: ... .
                // output: bad model".
                if (present(e.stderrPreview))
                    text += QStringLiteral(" stderr: ") + *e.stderrPreview;
                else if (present(e.stdoutPreview))
                    text += QStringLiteral(" output: ") + *e.stdoutPreview;
                return text;
            },
            [](const InvalidResponse& e) {
                // No full stop is added after the reason, so callers pass a whole sentence where
                // they want one.
                QString text =
                    e.taskLabel + QStringLiteral(" returned an invalid response. ") + e.reason;
                if (present(e.outputPreview))
                    text += QStringLiteral(" output: ") + *e.outputPreview;
                return text;
            },
            [](const ServerStartFailed& e) {
                return e.taskLabel + QStringLiteral(" server failed to start. ") + e.reason;
            },
            [](const ServerNotReady& e) {
                return e.taskLabel + QStringLiteral(" server did not become ready on port ") +
                       QString::number(e.port) + QStringLiteral(" within the timeout period.");
            },
            [](const ServerRequestFailed& e) {
                return e.taskLabel + QStringLiteral(" server request failed (HTTP ") +
                       QString::number(e.statusCode) + QStringLiteral("). ") + e.reason;
            },
            [](const UnavailableInThisBuild&) {
                return QStringLiteral(
                    "On-device processing isn't available in this version of nuvolet.");
            },
        },
        m_case);
}

} // namespace voxlet
