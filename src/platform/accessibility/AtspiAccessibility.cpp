// libatspi first: GLib headers use names that Qt defines as macros.
#include <atspi/atspi.h>

#include "platform/accessibility/AtspiAccessibility.h"

#include "platform/accessibility/ActiveWindowTitle.h"

#include "platform/accessibility/SessionAccessibilitySwitch.h"
#include "platform/accessibility/TextOffsets.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>
#include <unordered_map>

#include <dlfcn.h>
#include <unistd.h>

namespace voxlet::platform {

namespace detail {

namespace {
// The context of the thread that talks to libatspi, and that thread; set as it starts.
std::atomic<GMainContext*> atspiContext{nullptr};
std::atomic<std::thread::id> atspiThreadId{};
} // namespace

// The one thread that talks to libatspi. It owns a GLib main context, set as libatspi's, and
// runs submitted calls and the focus listener there.
class AtspiThread : public std::enable_shared_from_this<AtspiThread> {
public:
    AtspiThread() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {}

    ~AtspiThread() {
        g_main_loop_quit(m_loop);
        if (m_thread.joinable())
            m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    void start() {
        std::promise<void> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, &ready] {
            m_id = std::this_thread::get_id();
            atspiContext.store(m_context);
            atspiThreadId.store(m_id);
            g_main_context_push_thread_default(m_context);
            // libatspi asks for the default context (Qt's main loop) for the bus and for each
            // app's own connection; the setup function below puts them all here instead.
            atspi_init();
            atspi_set_main_context(m_context);
            m_listener = atspi_event_listener_new(&AtspiThread::onFocusEvent, this, nullptr);
            atspi_event_listener_register(m_listener, "object:state-changed:focused", nullptr);
            ready.set_value();
            g_main_loop_run(m_loop);
            atspi_event_listener_deregister(m_listener, "object:state-changed:focused", nullptr);
            g_object_unref(m_listener);
            if (m_focused)
                g_object_unref(m_focused);
            // Run what is still queued (releases of handles) before the context goes.
            while (g_main_context_iteration(m_context, FALSE)) {
            }
            g_main_context_pop_thread_default(m_context);
            GMainContext* own = m_context;
            atspiContext.compare_exchange_strong(own, nullptr);
        });
        started.wait();
    }

    bool isCurrent() const { return std::this_thread::get_id() == m_id; }

    // Runs `work` on this thread and waits for its value.
    template <typename F> auto run(F work) -> decltype(work()) {
        using R = decltype(work());
        if (isCurrent())
            return work();
        std::packaged_task<R()> task(std::move(work));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    // Queues `work` on this thread without waiting.
    void post(std::function<void()> work) {
        auto* heap = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            m_context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // On this thread: a handle owning a reference to `accessible`.
    AXElement wrap(AtspiAccessible* accessible, AXElement::Kind kind = AXElement::Kind::object) {
        if (!accessible)
            return {};
        AtspiObject* object = ATSPI_OBJECT(accessible);
        const QString bus = object->app && object->app->bus_name
                                ? QString::fromUtf8(object->app->bus_name)
                                : QString();
        const QString path = object->path ? QString::fromUtf8(object->path) : QString();
        const qint64 pid = pidOf(accessible, bus);
        g_object_ref(accessible);
        std::weak_ptr<AtspiThread> weak = weak_from_this();
        std::shared_ptr<void> native(accessible, [weak](void* pointer) {
            if (auto thread = weak.lock())
                thread->post([pointer] { g_object_unref(pointer); });
            else
                g_object_unref(pointer);
        });
        return AXElement(kind, bus, path, pid, std::move(native));
    }

    qint64 pidOf(AtspiAccessible* accessible, const QString& bus) {
        if (bus.isEmpty())
            return 0;
        const auto found = m_pidByBus.find(bus);
        if (found != m_pidByBus.end())
            return found->second;
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(accessible, &error);
        if (error) {
            g_error_free(error);
            return 0;
        }
        m_pidByBus.emplace(bus, pid);
        return pid;
    }

    // Whether the app's text offsets count UTF-16 units: Qt's bridge does, where AT-SPI counts
    // code points.
    bool countsUtf16(AtspiAccessible* accessible) {
        AtspiObject* object = ATSPI_OBJECT(accessible);
        const QString bus = object->app && object->app->bus_name
                                ? QString::fromUtf8(object->app->bus_name)
                                : QString();
        const auto found = m_utf16ByBus.find(bus);
        if (found != m_utf16ByBus.end())
            return found->second;
        GError* error = nullptr;
        AtspiAccessible* app = atspi_accessible_get_application(accessible, &error);
        gchar* toolkit = app && !error ? atspi_accessible_get_toolkit_name(app, &error) : nullptr;
        if (app)
            g_object_unref(app);
        const bool qt = !error && toolkit && g_ascii_strcasecmp(toolkit, "Qt") == 0;
        g_free(toolkit);
        if (error) {
            g_error_free(error);
            return false;
        }
        m_utf16ByBus.emplace(bus, qt);
        return qt;
    }

    // The last element reported focused, while it still is.
    AtspiAccessible* trackedFocus() {
        if (!m_focused)
            return nullptr;
        AtspiStateSet* states = atspi_accessible_get_state_set(m_focused);
        const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        if (states)
            g_object_unref(states);
        return focused ? m_focused : nullptr;
    }

private:
    static void onFocusEvent(AtspiEvent* event, void* data) {
        auto* self = static_cast<AtspiThread*>(data);
        if (event->source) {
            if (event->detail1) {
                if (self->m_focused)
                    g_object_unref(self->m_focused);
                self->m_focused = ATSPI_ACCESSIBLE(g_object_ref(event->source));
            } else if (self->m_focused == event->source) {
                g_object_unref(self->m_focused);
                self->m_focused = nullptr;
            }
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    GMainContext* m_context;
    GMainLoop* m_loop;
    std::thread m_thread;
    std::thread::id m_id;
    AtspiEventListener* m_listener = nullptr;
    AtspiAccessible* m_focused = nullptr;
    std::unordered_map<QString, qint64> m_pidByBus;
    std::unordered_map<QString, bool> m_utf16ByBus;
};

} // namespace detail

} // namespace voxlet::platform

// libatspi (2.46) sets up each app's own peer-to-peer connection on GLib's default context,
// whatever atspi_set_main_context chose. The Qt main thread runs that context: it would dispatch
// the connection (and libatspi's cache updates) while the accessibility thread uses it, and
// touch it after that thread closed it when the app quits (a crash or a dead lock). libatspi
// calls this exported function through its own symbol table, so this definition comes first:
// a connection set up from the accessibility thread goes on that thread's context.
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection,
                                                        GMainContext* context) {
    using Setup = void (*)(DBusConnection*, GMainContext*);
    static const auto library =
        reinterpret_cast<Setup>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    if (!library)
        return;
    GMainContext* own = voxlet::platform::detail::atspiContext.load();
    if (own && std::this_thread::get_id() == voxlet::platform::detail::atspiThreadId.load() &&
        (!context || context == g_main_context_default()))
        context = own;
    library(connection, context);
}

namespace voxlet::platform {

namespace {

using detail::AtspiThread;

const QString manualAccessibility = QStringLiteral("AXManualAccessibility");
const QString enhancedUserInterface = QStringLiteral("AXEnhancedUserInterface");

bool isBoostAttribute(const QString& name) {
    return name == manualAccessibility || name == enhancedUserInterface;
}

bool onQtMainThread() {
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// D-Bus time-out or no reply: cannot complete; a gone object: invalid; anything else: missing.
AXError errorOf(GError* error) {
    const QString message = QString::fromUtf8(error->message ? error->message : "");
    g_error_free(error);
    static const char* const timedOut[] = {
        "Timeout", "timed out", "NoReply", "No reply", "Did not receive a reply", "timeout"};
    for (const char* word : timedOut)
        if (message.contains(QLatin1String(word)))
            return AXError::cannotComplete;
    static const char* const gone[] = {"UnknownObject",      "Unknown object",   "ServiceUnknown",
                                       "does not exist",     "no longer exists", "Disconnected",
                                       "not provided by any"};
    for (const char* word : gone)
        if (message.contains(QLatin1String(word)))
            return AXError::invalidUIElement;
    return AXError::noValue;
}

QString takeString(gchar* text) {
    QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

struct States {
    explicit States(AtspiAccessible* accessible)
        : set(atspi_accessible_get_state_set(accessible)) {}
    ~States() {
        if (set)
            g_object_unref(set);
    }
    States(const States&) = delete;
    States& operator=(const States&) = delete;
    bool has(AtspiStateType state) const { return set && atspi_state_set_contains(set, state); }
    AtspiStateSet* set;
};

std::optional<QString> axRole(AtspiRole role, const States& states) {
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return QStringLiteral("AXTextField");
    case ATSPI_ROLE_TEXT:
        return states.has(ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea")
                                                  : QStringLiteral("AXTextField");
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_PARAGRAPH:
        return QStringLiteral("AXTextArea");
    case ATSPI_ROLE_DOCUMENT_WEB:
        return QStringLiteral("AXWebArea");
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_HEADING:
        return QStringLiteral("AXStaticText");
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
        return QStringLiteral("AXScrollArea");
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
        return QStringLiteral("AXWindow");
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
        return QStringLiteral("AXSheet");
    case ATSPI_ROLE_APPLICATION:
        return QStringLiteral("AXApplication");
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
        return QStringLiteral("AXList");
    case ATSPI_ROLE_TREE:
        return QStringLiteral("AXOutline");
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
        return QStringLiteral("AXTable");
    case ATSPI_ROLE_TABLE_ROW:
        return QStringLiteral("AXRow");
    case ATSPI_ROLE_TABLE_CELL:
        return QStringLiteral("AXCell");
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
        return QStringLiteral("AXImage");
    case ATSPI_ROLE_LINK:
        return QStringLiteral("AXLink");
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return QStringLiteral("AXButton");
    case ATSPI_ROLE_COMBO_BOX:
        return QStringLiteral("AXComboBox");
    case ATSPI_ROLE_CHECK_BOX:
        return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_RADIO_BUTTON:
        return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_MENU_BAR:
        return QStringLiteral("AXMenuBar");
    case ATSPI_ROLE_MENU:
        return QStringLiteral("AXMenu");
    case ATSPI_ROLE_MENU_ITEM:
        return QStringLiteral("AXMenuItem");
    case ATSPI_ROLE_TOOL_BAR:
        return QStringLiteral("AXToolbar");
    case ATSPI_ROLE_INVALID:
        return std::nullopt;
    default:
        return QStringLiteral("AXGroup");
    }
}

// Reads of one object, made on the AT-SPI thread.
class Reader {
public:
    Reader(AtspiThread& thread, bool skipOwnProcess)
        : m_thread(thread), m_skipOwn(skipOwnProcess) {}

    AXResult read(const AXElement& element, const QString& name) {
        if (element.kind() == AXElement::Kind::systemWide) {
            if (name != QLatin1String("AXFocusedUIElement"))
                return {AXError::attributeUnsupported, {}};
            return elementResult(focusedAnywhere());
        }
        auto* accessible = static_cast<AtspiAccessible*>(element.native().get());
        if (!accessible)
            return readOffTheBus(element, name);
        if (element.kind() == AXElement::Kind::application) {
            if (name == QLatin1String("AXFocusedUIElement"))
                return elementResult(focusedIn(accessible));
            if (name == QLatin1String("AXFocusedWindow"))
                return elementResult(topLevelWindow(accessible, true));
            if (name == QLatin1String("AXMainWindow"))
                return elementResult(topLevelWindow(accessible, false));
        }
        return readObject(accessible, name);
    }

    // An app the accessibility bus does not know (xterm, kitty, an Electron app before its
    // boost) still has its active window: "AXWindow", its desktop title, no children.
    static AXResult readOffTheBus(const AXElement& element, const QString& name) {
        const QString windowPath = QStringLiteral("/pid/%1/window").arg(element.pid());
        if (element.kind() == AXElement::Kind::application &&
            (name == QLatin1String("AXFocusedWindow") || name == QLatin1String("AXMainWindow"))) {
            if (!activeWindowTitle(element.pid()))
                return {AXError::noValue, {}};
            return {AXError::success, AXValue::ofElement(AXElement(AXElement::Kind::object, {},
                                                                   windowPath, element.pid()))};
        }
        if (element.kind() != AXElement::Kind::object || element.path() != windowPath)
            return {AXError::invalidUIElement, {}};
        if (name == QLatin1String("AXRole"))
            return {AXError::success, AXValue::ofString(QStringLiteral("AXWindow"))};
        if (name == QLatin1String("AXTitle")) {
            const auto title = activeWindowTitle(element.pid());
            return title ? AXResult{AXError::success, AXValue::ofString(*title)}
                         : AXResult{AXError::noValue, {}};
        }
        if (name == QLatin1String("AXChildren"))
            return {AXError::success, AXValue::ofArray({})};
        return {AXError::noValue, {}};
    }

    AXResult stringForRange(const AXElement& element, AXTextRange range) {
        auto* accessible = static_cast<AtspiAccessible*>(element.native().get());
        if (!accessible)
            return {AXError::invalidUIElement, {}};
        if (m_thread.countsUtf16(accessible))
            return stringForUtf16Range(accessible, range);
        QString text;
        if (const AXError error = fullText(accessible, text); error != AXError::success)
            return {error, {}};
        const AXTextRange whole = widenedToWholeScalars(text, range);
        return {AXError::success, AXValue::ofString(text.mid(whole.location, whole.length))};
    }

    // An app that counts in UTF-16 units is asked for the range alone, and one unit on each
    // side, so that a surrogate pair split at either end is seen whole: a read near the caret
    // costs the same in a long text as in a short one.
    static AXResult stringForUtf16Range(AtspiAccessible* accessible, AXTextRange range) {
        qint64 count = 0;
        if (const AXError error = characterCount(accessible, count); error != AXError::success)
            return {error, {}};
        const qint64 location = std::clamp<qint64>(range.location, 0, count);
        const qint64 end =
            std::clamp<qint64>(range.location + std::max<qint64>(range.length, 0), location, count);
        const qint64 from = std::max<qint64>(location - 1, 0);
        const qint64 to = std::min<qint64>(end + 1, count);
        QString window;
        if (from < to)
            if (const AXError error = textBetween(accessible, from, to, window);
                error != AXError::success)
                return {error, {}};
        const AXTextRange whole = widenedToWholeScalars(window, {location - from, end - location});
        return {AXError::success, AXValue::ofString(window.mid(whole.location, whole.length))};
    }

    AXError write(const AXElement& element, const QString& name, const AXValue& value) {
        auto* accessible = static_cast<AtspiAccessible*>(element.native().get());
        if (!accessible)
            return AXError::invalidUIElement;
        if (!value.isString())
            return AXError::failure;
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(accessible);
        if (!editable)
            return AXError::attributeUnsupported;
        const QByteArray utf8 = value.string.toUtf8();
        GError* error = nullptr;
        if (name == QLatin1String("AXValue")) {
            atspi_editable_text_set_text_contents(editable, utf8.constData(), &error);
        } else if (name == QLatin1String("AXSelectedText")) {
            qint64 start = 0;
            qint64 end = 0;
            if (const AXError failed = selectionInCodePoints(accessible, start, end);
                failed != AXError::success) {
                g_object_unref(editable);
                return failed;
            }
            if (end > start)
                atspi_editable_text_delete_text(editable, start, end, &error);
            if (!error)
                atspi_editable_text_insert_text(editable, start, utf8.constData(), utf8.size(),
                                                &error);
        } else {
            g_object_unref(editable);
            return AXError::attributeUnsupported;
        }
        g_object_unref(editable);
        return error ? errorOrFailure(error) : AXError::success;
    }

private:
    static AXError errorOrFailure(GError* error) {
        const AXError mapped = errorOf(error);
        return mapped == AXError::noValue ? AXError::failure : mapped;
    }

    AXResult elementResult(AtspiAccessible* accessible) {
        if (!accessible)
            return {AXError::noValue, {}};
        AXValue value = AXValue::ofElement(m_thread.wrap(accessible));
        g_object_unref(accessible);
        return {AXError::success, value};
    }

    bool skipped(AtspiAccessible* accessible) {
        if (!m_skipOwn)
            return false;
        AtspiObject* object = ATSPI_OBJECT(accessible);
        const QString bus = object->app && object->app->bus_name
                                ? QString::fromUtf8(object->app->bus_name)
                                : QString();
        return m_thread.pidOf(accessible, bus) == getpid();
    }

    // A new reference to the focused element anywhere, or null.
    AtspiAccessible* focusedAnywhere() {
        if (AtspiAccessible* tracked = m_thread.trackedFocus(); tracked && !skipped(tracked))
            return ATSPI_ACCESSIBLE(g_object_ref(tracked));
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop)
            return nullptr;
        AtspiAccessible* found = nullptr;
        const int apps = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < apps && !found; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!app)
                continue;
            if (!skipped(app))
                found = focusedInWindows(app, true);
            g_object_unref(app);
        }
        g_object_unref(desktop);
        return found;
    }

    AtspiAccessible* focusedIn(AtspiAccessible* app) {
        if (AtspiAccessible* tracked = m_thread.trackedFocus();
            tracked && ATSPI_OBJECT(tracked)->app == ATSPI_OBJECT(app)->app)
            return ATSPI_ACCESSIBLE(g_object_ref(tracked));
        if (AtspiAccessible* found = focusedInWindows(app, true))
            return found;
        return focusedInWindows(app, false);
    }

    // The focused descendant of the app's (active) windows.
    AtspiAccessible* focusedInWindows(AtspiAccessible* app, bool activeOnly) {
        AtspiAccessible* found = nullptr;
        const int windows = atspi_accessible_get_child_count(app, nullptr);
        for (int i = 0; i < windows && !found; ++i) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(app, i, nullptr);
            if (!window)
                continue;
            if (!activeOnly || States(window).has(ATSPI_STATE_ACTIVE))
                found = focusedDescendant(window);
            g_object_unref(window);
        }
        return found;
    }

    static AtspiAccessible* focusedDescendant(AtspiAccessible* root) {
        constexpr int maxNodes = 4000;
        std::vector<AtspiAccessible*> queue{ATSPI_ACCESSIBLE(g_object_ref(root))};
        AtspiAccessible* found = nullptr;
        for (std::size_t next = 0; next < queue.size(); ++next) {
            AtspiAccessible* node = queue[next];
            if (!found && States(node).has(ATSPI_STATE_FOCUSED)) {
                found = ATSPI_ACCESSIBLE(g_object_ref(node));
                continue;
            }
            if (found || queue.size() >= maxNodes)
                continue;
            const int count = atspi_accessible_get_child_count(node, nullptr);
            for (int i = 0; i < count && queue.size() < maxNodes; ++i)
                if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr))
                    queue.push_back(child);
        }
        for (AtspiAccessible* node : queue)
            g_object_unref(node);
        return found;
    }

    // The app's windows are its top-level objects, whatever their role (a plain Qt window is a
    // filler): the active one for "AXFocusedWindow", the first for "AXMainWindow".
    static AtspiAccessible* topLevelWindow(AtspiAccessible* app, bool activeOnly) {
        const int windows = atspi_accessible_get_child_count(app, nullptr);
        for (int i = 0; i < windows; ++i) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(app, i, nullptr);
            if (!window)
                continue;
            if (!activeOnly || States(window).has(ATSPI_STATE_ACTIVE))
                return window;
            g_object_unref(window);
        }
        return nullptr;
    }

    static qint64 processOf(AtspiAccessible* accessible) {
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(accessible, &error);
        if (error) {
            g_error_free(error);
            return 0;
        }
        return pid;
    }

    static bool isTopLevel(AtspiAccessible* accessible) {
        AtspiAccessible* parent = atspi_accessible_get_parent(accessible, nullptr);
        if (!parent)
            return false;
        const bool application =
            atspi_accessible_get_role(parent, nullptr) == ATSPI_ROLE_APPLICATION;
        g_object_unref(parent);
        return application;
    }

    static AXError fullText(AtspiAccessible* accessible, QString& text) {
        return textBetween(accessible, 0, -1, text);
    }

    // The text from offset `from` to `to` (-1: the end), in the app's own units.
    static AXError textBetween(AtspiAccessible* accessible, qint64 from, qint64 to, QString& text) {
        AtspiText* textIface = atspi_accessible_get_text_iface(accessible);
        if (!textIface)
            return AXError::attributeUnsupported;
        GError* error = nullptr;
        gchar* contents =
            atspi_text_get_text(textIface, static_cast<gint>(from), static_cast<gint>(to), &error);
        g_object_unref(textIface);
        if (error) {
            g_free(contents);
            return errorOf(error);
        }
        text = takeString(contents);
        return AXError::success;
    }

    // The length of the text in the app's own units.
    static AXError characterCount(AtspiAccessible* accessible, qint64& count) {
        AtspiText* textIface = atspi_accessible_get_text_iface(accessible);
        if (!textIface)
            return AXError::attributeUnsupported;
        GError* error = nullptr;
        count = atspi_text_get_character_count(textIface, &error);
        g_object_unref(textIface);
        return error ? errorOf(error) : AXError::success;
    }

    // The first selection, else the caret as an empty range, in code points.
    static AXError selectionInCodePoints(AtspiAccessible* accessible, qint64& start, qint64& end) {
        AtspiText* textIface = atspi_accessible_get_text_iface(accessible);
        if (!textIface)
            return AXError::attributeUnsupported;
        GError* error = nullptr;
        const gint selections = atspi_text_get_n_selections(textIface, &error);
        if (!error && selections > 0) {
            AtspiRange* range = atspi_text_get_selection(textIface, 0, &error);
            if (range) {
                start = std::min(range->start_offset, range->end_offset);
                end = std::max(range->start_offset, range->end_offset);
                g_free(range);
            }
        } else if (!error) {
            start = end = atspi_text_get_caret_offset(textIface, &error);
        }
        g_object_unref(textIface);
        return error ? errorOf(error) : AXError::success;
    }

    AXResult readObject(AtspiAccessible* accessible, const QString& name) {
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(accessible, &error);
        if (error)
            return {errorOf(error), {}};
        if (name == QLatin1String("AXRole")) {
            const States states(accessible);
            auto mapped = axRole(role, states);
            if (mapped != QStringLiteral("AXWindow") && role != ATSPI_ROLE_APPLICATION &&
                isTopLevel(accessible))
                mapped = QStringLiteral("AXWindow");
            return mapped ? AXResult{AXError::success, AXValue::ofString(*mapped)}
                          : AXResult{AXError::noValue, {}};
        }
        if (name == QLatin1String("AXSubrole")) {
            if (role == ATSPI_ROLE_PASSWORD_TEXT)
                return {AXError::success, AXValue::ofString(QStringLiteral("AXSecureTextField"))};
            return {AXError::noValue, {}};
        }
        if (name == QLatin1String("AXRoleDescription"))
            return stringResult(atspi_accessible_get_role_name(accessible, &error), error);
        if (name == QLatin1String("AXTitle")) {
            // A window's title is the desktop's while it is the active window.
            if (isTopLevel(accessible)) {
                if (auto title = activeWindowTitle(processOf(accessible)))
                    return {AXError::success, AXValue::ofString(*title)};
            }
            return stringResult(atspi_accessible_get_name(accessible, &error), error);
        }
        if (name == QLatin1String("AXDescription"))
            return stringResult(atspi_accessible_get_description(accessible, &error), error);
        if (name == QLatin1String("AXIdentifier"))
            return stringResult(atspi_accessible_get_accessible_id(accessible, &error), error);
        if (name == QLatin1String("AXPlaceholderValue"))
            return objectAttribute(accessible, "placeholder-text");
        if (name == QLatin1String("AXDocument"))
            return documentURL(accessible);
        if (name == QLatin1String("AXEditable"))
            return {AXError::success,
                    AXValue::ofBool(States(accessible).has(ATSPI_STATE_EDITABLE))};
        if (name == QLatin1String("AXSelected")) {
            const States states(accessible);
            if (!states.has(ATSPI_STATE_SELECTABLE))
                return {AXError::noValue, {}};
            return {AXError::success, AXValue::ofBool(states.has(ATSPI_STATE_SELECTED))};
        }
        if (name == QLatin1String("AXChildren"))
            return children(accessible);
        if (name == QLatin1String("AXParent"))
            return parent(accessible);
        if (name == QLatin1String("AXValue") || name == QLatin1String("AXNumberOfCharacters") ||
            name == QLatin1String("AXSelectedText") || name == QLatin1String("AXSelectedTextRange"))
            return textAttribute(accessible, name);
        if (name == QLatin1String("AXFocusedUIElement")) {
            if (States(accessible).has(ATSPI_STATE_FOCUSED))
                return elementResult(ATSPI_ACCESSIBLE(g_object_ref(accessible)));
            return elementResult(focusedDescendant(accessible));
        }
        return {AXError::attributeUnsupported, {}};
    }

    static AXResult stringResult(gchar* text, GError* error) {
        if (error) {
            g_free(text);
            return {errorOf(error), {}};
        }
        if (!text)
            return {AXError::noValue, {}};
        return {AXError::success, AXValue::ofString(takeString(text))};
    }

    static AXResult objectAttribute(AtspiAccessible* accessible, const char* key) {
        GError* error = nullptr;
        GHashTable* attributes = atspi_accessible_get_attributes(accessible, &error);
        if (error) {
            if (attributes)
                g_hash_table_unref(attributes);
            return {errorOf(error), {}};
        }
        if (!attributes)
            return {AXError::noValue, {}};
        const auto* value = static_cast<const gchar*>(g_hash_table_lookup(attributes, key));
        AXResult result =
            value ? AXResult{AXError::success, AXValue::ofString(QString::fromUtf8(value))}
                  : AXResult{AXError::noValue, {}};
        g_hash_table_unref(attributes);
        return result;
    }

    static AXResult documentURL(AtspiAccessible* accessible) {
        AtspiDocument* document = atspi_accessible_get_document_iface(accessible);
        if (!document)
            return {AXError::noValue, {}};
        GError* error = nullptr;
        gchar key[] = "DocURL";
        gchar* url = atspi_document_get_document_attribute_value(document, key, &error);
        g_object_unref(document);
        AXResult result = stringResult(url, error);
        if (result.ok() && result.value.string.isEmpty())
            return {AXError::noValue, {}};
        return result;
    }

    AXResult children(AtspiAccessible* accessible) {
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(accessible, &error);
        if (error)
            return {errorOf(error), {}};
        std::vector<AXValue> list;
        for (gint i = 0; i < count; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &error);
            if (error)
                return {errorOf(error), {}};
            if (child) {
                list.push_back(AXValue::ofElement(m_thread.wrap(child)));
                g_object_unref(child);
            }
        }
        return {AXError::success, AXValue::ofArray(std::move(list))};
    }

    AXResult parent(AtspiAccessible* accessible) {
        GError* error = nullptr;
        AtspiAccessible* up = atspi_accessible_get_parent(accessible, &error);
        if (error) {
            if (up)
                g_object_unref(up);
            return {errorOf(error), {}};
        }
        if (up && atspi_accessible_get_role(up, nullptr) == ATSPI_ROLE_DESKTOP_FRAME) {
            g_object_unref(up);
            return {AXError::noValue, {}};
        }
        return elementResult(up);
    }

    AXResult textAttribute(AtspiAccessible* accessible, const QString& name) {
        // The selection of an app that counts in UTF-16 units needs only the text's length.
        if (name == QLatin1String("AXSelectedTextRange") && m_thread.countsUtf16(accessible)) {
            qint64 count = 0;
            qint64 start = 0;
            qint64 end = 0;
            if (const AXError error = characterCount(accessible, count); error != AXError::success)
                return {error, {}};
            if (const AXError error = selectionInCodePoints(accessible, start, end);
                error != AXError::success)
                return {error, {}};
            const qint64 from = std::clamp<qint64>(start, 0, count);
            const qint64 to = std::clamp<qint64>(end, from, count);
            return {AXError::success, AXValue::ofRange({from, to - from})};
        }
        QString text;
        if (const AXError error = fullText(accessible, text); error != AXError::success)
            return {error, {}};
        if (name == QLatin1String("AXValue"))
            return {AXError::success, AXValue::ofString(text)};
        if (name == QLatin1String("AXNumberOfCharacters"))
            return {AXError::success, AXValue::ofInteger(text.size())};
        qint64 start = 0;
        qint64 end = 0;
        if (const AXError error = selectionInCodePoints(accessible, start, end);
            error != AXError::success)
            return {error, {}};
        const bool utf16 = m_thread.countsUtf16(accessible);
        const qint64 from =
            utf16 ? std::min<qint64>(start, text.size()) : utf16OffsetOfCodePoint(text, start);
        const qint64 to =
            utf16 ? std::min<qint64>(end, text.size()) : utf16OffsetOfCodePoint(text, end);
        if (name == QLatin1String("AXSelectedText"))
            return {AXError::success, AXValue::ofString(text.mid(from, to - from))};
        return {AXError::success, AXValue::ofRange({from, to - from})};
    }

    AtspiThread& m_thread;
    bool m_skipOwn;
};

} // namespace

AtspiAccessibility::AtspiAccessibility() : m_thread(std::make_shared<AtspiThread>()) {
    m_thread->start();
}

AtspiAccessibility::~AtspiAccessibility() = default;

int AtspiAccessibility::timeoutMs(const AXElement& element) const {
    const float seconds = element.timeoutSeconds().value_or(m_defaultTimeout.load());
    return std::max(1, static_cast<int>(seconds * 1000.0F + 0.5F));
}

void AtspiAccessibility::setDefaultTimeout(float seconds) {
    m_defaultTimeout.store(seconds);
}

AXElement AtspiAccessibility::systemWide() {
    return AXElement(AXElement::Kind::systemWide, {}, QStringLiteral("/"), 0);
}

AXElement AtspiAccessibility::application(qint64 pid) {
    const bool skipOwn = pid == getpid() && onQtMainThread();
    AXElement found;
    if (!skipOwn && pid > 0) {
        const int timeout = timeoutMs(AXElement());
        found = m_thread->run([this, pid, timeout] {
            atspi_set_timeout(timeout, timeout);
            AXElement app;
            AtspiAccessible* desktop = atspi_get_desktop(0);
            const int count = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
            for (int i = 0; i < count && app.isNull(); ++i) {
                AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop, i, nullptr);
                if (!child)
                    continue;
                AXElement candidate = m_thread->wrap(child, AXElement::Kind::application);
                if (candidate.pid() == pid)
                    app = candidate;
                g_object_unref(child);
            }
            if (desktop)
                g_object_unref(desktop);
            return app;
        });
    }
    if (found.isNull())
        return AXElement(AXElement::Kind::application, {}, QStringLiteral("/pid/%1").arg(pid), pid);
    return found;
}

AXResult AtspiAccessibility::copyAttribute(const AXElement& element, const QString& name) {
    if (element.kind() == AXElement::Kind::application && isBoostAttribute(name))
        return readBoostAttribute(element, name);
    const bool mainThread = onQtMainThread();
    if (mainThread && element.pid() == getpid())
        return {AXError::cannotComplete, {}};
    const int timeout = timeoutMs(element);
    return m_thread->run([this, &element, &name, timeout, mainThread] {
        atspi_set_timeout(timeout, timeout);
        return Reader(*m_thread, mainThread).read(element, name);
    });
}

AXResult AtspiAccessibility::copyMultipleAttributes(const AXElement& element,
                                                    const QStringList& names) {
    const bool mainThread = onQtMainThread();
    if (mainThread && element.pid() == getpid())
        return {AXError::cannotComplete, {}};
    const int timeout = timeoutMs(element);
    return m_thread->run([this, &element, &names, timeout, mainThread]() -> AXResult {
        atspi_set_timeout(timeout, timeout);
        Reader reader(*m_thread, mainThread);
        std::vector<AXValue> values;
        for (const QString& name : names) {
            AXResult one = reader.read(element, name);
            if (one.error == AXError::cannotComplete)
                return {AXError::cannotComplete, {}};
            if (one.error == AXError::invalidUIElement && values.empty())
                return {AXError::invalidUIElement, {}};
            values.push_back(one.ok() ? std::move(one.value) : AXValue());
        }
        return {AXError::success, AXValue::ofArray(std::move(values))};
    });
}

AXResult AtspiAccessibility::copyParameterizedAttribute(const AXElement& element,
                                                        const QString& name,
                                                        const AXValue& parameter) {
    if (name != QLatin1String("AXStringForRange") || !parameter.isRange())
        return {AXError::attributeUnsupported, {}};
    const bool mainThread = onQtMainThread();
    if (mainThread && element.pid() == getpid())
        return {AXError::cannotComplete, {}};
    const int timeout = timeoutMs(element);
    return m_thread->run([this, &element, &parameter, timeout, mainThread] {
        atspi_set_timeout(timeout, timeout);
        return Reader(*m_thread, mainThread).stringForRange(element, parameter.range);
    });
}

AXError AtspiAccessibility::setAttribute(const AXElement& element, const QString& name,
                                         const AXValue& value) {
    if (element.kind() == AXElement::Kind::application && isBoostAttribute(name))
        return value.isBool() ? writeBoostAttribute(element, name, value.boolean)
                              : AXError::failure;
    const bool mainThread = onQtMainThread();
    if (mainThread && element.pid() == getpid())
        return AXError::cannotComplete;
    const int timeout = timeoutMs(element);
    return m_thread->run([this, &element, &name, &value, timeout, mainThread] {
        atspi_set_timeout(timeout, timeout);
        return Reader(*m_thread, mainThread).write(element, name, value);
    });
}

std::optional<qint64> AtspiAccessibility::processIdentifier(const AXElement& element) {
    if (element.kind() == AXElement::Kind::systemWide || element.isNull() || element.pid() <= 0)
        return std::nullopt;
    return element.pid();
}

bool AtspiAccessibility::isProcessTrusted() {
    const std::optional<bool> enabled = SessionAccessibilitySwitch::isEnabled(500);
    return enabled && *enabled && !m_switchTurnedOnHere.load();
}

bool AtspiAccessibility::enableSwitchForUser(int timeoutMs) {
    return m_thread->run([this, timeoutMs] {
        m_switchTurnedOnHere.store(false);
        const std::optional<bool> enabled = SessionAccessibilitySwitch::isEnabled(timeoutMs);
        if (enabled && *enabled)
            return true;
        return SessionAccessibilitySwitch::setEnabled(true, timeoutMs);
    });
}

// The records and the switch transitions belong to the accessibility thread, which serialises
// them.
AXResult AtspiAccessibility::readBoostAttribute(const AXElement& element, const QString& name) {
    const int timeout = timeoutMs(element);
    return m_thread->run([this, &element, &name, timeout]() -> AXResult {
        if (m_boostRecords.count({element.pid(), name}))
            return {AXError::success, AXValue::ofBool(true)};
        if (m_switchTurnedOnHere.load())
            return {AXError::success, AXValue::ofBool(false)};
        const std::optional<bool> enabled = SessionAccessibilitySwitch::isEnabled(timeout);
        if (!enabled)
            return {AXError::cannotComplete, {}};
        return {AXError::success, AXValue::ofBool(*enabled)};
    });
}

AXError AtspiAccessibility::writeBoostAttribute(const AXElement& element, const QString& name,
                                                bool on) {
    const int timeout = timeoutMs(element);
    return m_thread->run([this, &element, &name, on, timeout] {
        if (!on) {
            m_boostRecords.erase({element.pid(), name});
            if (m_switchTurnedOnHere.load() && m_boostRecords.empty()) {
                SessionAccessibilitySwitch::setEnabled(false, timeout);
                m_switchTurnedOnHere.store(false);
            }
            return AXError::success;
        }
        if (element.pid() <= 0)
            return AXError::invalidUIElement;
        if (!m_switchTurnedOnHere.load()) {
            const std::optional<bool> enabled = SessionAccessibilitySwitch::isEnabled(timeout);
            if (!enabled)
                return AXError::cannotComplete;
            if (!*enabled) {
                // Marked first: a reader woken by the switch's change signal must not take it
                // for the user's.
                m_switchTurnedOnHere.store(true);
                if (!SessionAccessibilitySwitch::setEnabled(true, timeout)) {
                    m_switchTurnedOnHere.store(false);
                    return AXError::failure;
                }
            }
        }
        m_boostRecords.insert({element.pid(), name});
        return AXError::success;
    });
}

std::shared_ptr<Accessibility> Accessibility::live() {
    // Lives for the whole process: handles anywhere may still release through its thread.
    static auto* const instance =
        new std::shared_ptr<Accessibility>(std::make_shared<AtspiAccessibility>());
    return *instance;
}

} // namespace voxlet::platform
