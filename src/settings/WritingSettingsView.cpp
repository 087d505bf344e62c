/*
 * Builds the pane for refinement, context reading and per-app tones, and keeps its widgets, its
 * fields and the stored preferences in step. Both user edits and loads go through the same
 * setters: each returns early on an equal value, then updates its field, passes stored settings on
 * to the preferences and brings the widget in line. Mapping edits copy the list, change the copy
 * and hand it to saveMappings, which normalizes, displays and stores it. The widgets must exist
 * before any setter runs, so the constructor builds everything and the stored values arrive when
 * the pane appears.
 */
#include "settings/WritingSettingsView.h"

#include "app/PreferencesManager.h"
#include "context/ContextEligibility.h"
#include "context/ContextTargetBuilder.h"
#include "insertion/AccessibilityBoost.h"
#include "permissions/CloudProcessingConsentStore.h"
#include "platform/async/Background.h"
#include "platform/async/StartTask.h"
#include "platform/workspace/ApplicationNameLookup.h"
#include "platform/workspace/InstalledApplications.h"
#include "settings/AppPickerDialog.h"
#include "settings/SettingsForm.h"
#include "state/AppState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace voxlet {

namespace {

// The default for the environment's restore hook, used when the caller supplies none.
void restoreSharedBoosts() {
    // Boosts go over the session bus; without one nothing was boosted (and the accessibility
    // layer cannot start).
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    // Made on the main thread, where the shared boost is first made.
    std::shared_ptr<AccessibilityBoost> boost = AccessibilityBoost::shared();
    // Restoring runs on a pool thread so the switch that caused it does not wait. The captured
    // shared_ptr keeps the boost alive until the job has run.
    QThreadPool::globalInstance()->start([boost] { boost->restore(); });
}

// The items stand in the order of allWritingTones(), which lets toneAt() and indexOf() turn an
// index into a tone and back. Sorting or filtering the items here would make the pickers store the
// wrong tone.
QComboBox* makeTonePicker(QWidget* parent) {
    auto* picker = new QComboBox(parent);
    for (const WritingTone tone : allWritingTones())
        picker->addItem(displayName(tone));
    return picker;
}

// The reverse of indexOf() on allWritingTones(). A combo box reports -1 when nothing is selected;
// that and an index past the end give neutral.
WritingTone toneAt(int index) {
    const auto& tones = allWritingTones();
    return index >= 0 && index < tones.size() ? tones[index] : WritingTone::neutral;
}

// A font set in pixels reports a point size of -1, so the size is scaled in whichever unit the
// font uses. At 0.85, 10 pt becomes 8.5 pt, while 10 px gives 8.5, is cut to 8 and then raised to
// the floor of 9.
QFont scaledFont(const QWidget& widget, double factor, bool bold = false) {
    QFont font = widget.font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(9, int(font.pixelSize() * factor)));
    font.setBold(bold);
    return font;
}

// QLabel guesses the format by default and would render a text that looks like markup. App names
// come from outside this pane, so they are shown literally.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The empty state's symbol: an app's rounded square, dashed.
QPixmap dashedAppSymbol(const QColor& color, int size, qreal scale) {
    // The pixmap is allocated in device pixels but drawn in logical ones: size 32 at scale 2 has
    // 64 × 64 pixels, and the ratio must be set before the painter starts for the coordinates
    // below to stay within 32.
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
    // For size 32 the inset is 3.84, leaving a square of 24.32 with corners of radius 7.04. The
    // margin also keeps the 2-wide pen from being cut off at the edge.
    const qreal inset = size * 0.12;
    painter.drawRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size * 0.22,
                            size * 0.22);
    return pixmap;
}

} // namespace

WritingSettingsView::WritingSettingsView(AppState& appState, Environment environment,
                                         QWidget* parent)
    : SettingsPaneWidget(appState, parent), m_environment(std::move(environment)) {
    // Each hook left empty gets its live implementation, so a caller can replace just the ones it
    // needs. This comes before the building below because rows look up their names through
    // applicationNames.
    if (!m_environment.applicationNames)
        m_environment.applicationNames = platform::ApplicationNameLookup::live();
    if (!m_environment.installedApplications)
        m_environment.installedApplications = &platform::installedApplications;
    if (!m_environment.restoreAccessibilityBoosts)
        m_environment.restoreAccessibilityBoosts = restoreSharedBoosts;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    layout->addWidget(form);
    buildRefinementSection(form);
    buildContextSection(form);
    buildMappingsSection(form);
    buildAddSheet();
    // Chooses between the empty state and the row list from the start. setMappings() returns early
    // on an equal list, so loading an empty list into an empty pane would never make that choice.
    rebuildMappingRows();
}

WritingSettingsView::~WritingSettingsView() = default;

// The controls start from the fields' current values; loadPreferences() brings in the stored ones
// later.
void WritingSettingsView::buildRefinementSection(SettingsForm* form) {
    QGroupBox* section = form->addSection(QStringLiteral("Refinement"));
    QVBoxLayout* rows = SettingsForm::rows(section);

    m_refinementToggle = new QCheckBox(QStringLiteral("Improve writing automatically"), section);
    m_refinementToggle->setObjectName(QStringLiteral("refinementEnabled"));
    // Set before the signal is connected, so the initial state does not run the setter.
    m_refinementToggle->setChecked(m_refinementEnabled);
    connect(m_refinementToggle, &QCheckBox::toggled, this,
            [this](bool checked) { setRefinementEnabled(checked); });
    rows->addWidget(m_refinementToggle);
    rows->addWidget(makeCaption(
        QStringLiteral(
            "Refinement fixes grammar, punctuation, and formatting before inserting text."),
        section));

    // Tone and language share one container so that setRefinementEnabled() can hide or show them
    // together.
    m_refinementOptions = new QWidget(section);
    m_refinementOptions->setObjectName(QStringLiteral("refinementOptions"));
    auto* options = new QVBoxLayout(m_refinementOptions);
    options->setContentsMargins(0, 0, 0, 0);
    auto* toneRow = new QHBoxLayout;
    auto* toneLabel = new QLabel(QStringLiteral("Writing Tone"), m_refinementOptions);
    m_defaultTonePicker = makeTonePicker(m_refinementOptions);
    m_defaultTonePicker->setObjectName(QStringLiteral("defaultTone"));
    m_defaultTonePicker->setAccessibleName(QStringLiteral("Writing Tone"));
    m_defaultTonePicker->setCurrentIndex(allWritingTones().indexOf(m_defaultTone));
    toneLabel->setBuddy(m_defaultTonePicker);
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so values set from
    // code do not come back through here.
    connect(m_defaultTonePicker, &QComboBox::activated, this,
            [this](int index) { setDefaultTone(toneAt(index)); });
    toneRow->addWidget(toneLabel);
    toneRow->addWidget(m_defaultTonePicker, 1);
    options->addLayout(toneRow);

    m_outputLanguagePicker = new LanguagePickerView<OutputLanguage>(
        QStringLiteral("Output Language"), m_outputLanguage,
        [this](OutputLanguage language) { setOutputLanguage(language); }, m_refinementOptions);
    m_outputLanguagePicker->setObjectName(QStringLiteral("outputLanguage"));
    options->addWidget(m_outputLanguagePicker);
    options->addWidget(makeCaption(
        QStringLiteral(
            "Set a target language to translate output. Use Auto to keep original language."),
        m_refinementOptions));
    rows->addWidget(m_refinementOptions);
}

// Three switches and the never-read list. The window and terminal switches share a clean-up when
// both are off, and the window switch also governs whether the nearby-text switch can be used.
void WritingSettingsView::buildContextSection(SettingsForm* form) {
    QGroupBox* section = form->addSection(QStringLiteral("Context"));
    QVBoxLayout* rows = SettingsForm::rows(section);

    m_windowContextToggle =
        new QCheckBox(QStringLiteral("Use window and website context"), section);
    m_windowContextToggle->setObjectName(QStringLiteral("windowContextEnabled"));
    m_windowContextToggle->setChecked(m_windowContextEnabled);
    connect(m_windowContextToggle, &QCheckBox::toggled, this,
            [this](bool checked) { setWindowContextEnabled(checked); });
    rows->addWidget(m_windowContextToggle);
    rows->addWidget(makeCaption(CloudProcessingConsentStore::windowContextHelp(), section));

    m_nearbyTextToggle =
        new QCheckBox(QStringLiteral("Read on-screen text around the box you type in"), section);
    m_nearbyTextToggle->setObjectName(QStringLiteral("nearbyTextContextEnabled"));
    m_nearbyTextToggle->setChecked(m_nearbyTextContextEnabled);
    connect(m_nearbyTextToggle, &QCheckBox::toggled, this,
            [this](bool checked) { setNearbyTextContextEnabled(checked); });
    rows->addWidget(m_nearbyTextToggle);
    rows->addWidget(makeCaption(CloudProcessingConsentStore::nearbyTextHelp(), section));

    m_terminalToggle =
        new QCheckBox(QStringLiteral("Read terminal and Claude Code context"), section);
    m_terminalToggle->setObjectName(QStringLiteral("terminalContextEnabled"));
    m_terminalToggle->setChecked(m_terminalContextEnabled);
    connect(m_terminalToggle, &QCheckBox::toggled, this,
            [this](bool checked) { setTerminalContextEnabled(checked); });
    rows->addWidget(m_terminalToggle);
    rows->addWidget(makeCaption(
        QStringLiteral(
            "On by default. In a terminal, or an editor's built-in terminal, sends the command "
            "line you're typing and the last message of your Claude Code session, with its "
            "project and file names, to our writing provider. Terminals can hold secrets, so "
            "switch this off if you'd rather nuvolet never read them. nuvolet tries to remove "
            "keys, tokens, passwords and card numbers it recognizes from this text first, but "
            "it can miss some. Only after you agree under Data & Privacy."),
        section));

    auto* neverReadRow = new QHBoxLayout;
    auto* neverReadLabel = new QLabel(QStringLiteral("Never read these apps"), section);
    m_neverReadField = new QLineEdit(section);
    m_neverReadField->setObjectName(QStringLiteral("neverReadApps"));
    m_neverReadField->setPlaceholderText(QStringLiteral("com.example.app, com.example.other"));
    m_neverReadField->setAccessibleName(QStringLiteral("Never read these apps"));
    neverReadLabel->setBuddy(m_neverReadField);
    // textEdited reports typing but not setText(), so filling the field from a load or the app
    // picker does not call the setter again.
    connect(m_neverReadField, &QLineEdit::textEdited, this,
            [this](const QString& text) { setNeverReadApps(text); });
    auto* chooseNeverRead = new QPushButton(QStringLiteral("Choose App…"), section);
    chooseNeverRead->setObjectName(QStringLiteral("choose-never-read-app"));
    connect(chooseNeverRead, &QPushButton::clicked, this, [this] { pickApp(AppPick::neverRead); });
    neverReadRow->addWidget(neverReadLabel);
    neverReadRow->addWidget(m_neverReadField, 1);
    neverReadRow->addWidget(chooseNeverRead);
    rows->addLayout(neverReadRow);
    rows->addWidget(makeCaption(
        QStringLiteral("Apps nuvolet must never read anything from, by the identifiers nuvolet "
                       "gives them, separated by commas: choose them from your installed apps, "
                       "or type them. Password managers, key stores and password fields are "
                       "always left out."),
        section));
}

// Adds both the empty state and the row container to the section; rebuildMappingRows() shows one
// and hides the other.
void WritingSettingsView::buildMappingsSection(SettingsForm* form) {
    // The section gets no title of its own, since the header row below puts the title beside the
    // Add App button.
    QGroupBox* section = form->addSection();
    QVBoxLayout* rows = SettingsForm::rows(section);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("App-Specific Tones"), section);
    title->setFont(scaledFont(*title, 1.0, true));
    auto* addApp = new QPushButton(QStringLiteral("Add App"), section);
    addApp->setObjectName(QStringLiteral("add-app"));
    addApp->setFont(scaledFont(*addApp, 0.85));
    connect(addApp, &QPushButton::clicked, this, [this] { setShowAddSheet(true); });
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(addApp, 0, Qt::AlignVCenter);
    rows->addLayout(header);

    m_emptyMappings = new QWidget(section);
    m_emptyMappings->setObjectName(QStringLiteral("emptyMappings"));
    auto* empty = new QVBoxLayout(m_emptyMappings);
    empty->setContentsMargins(0, 8, 0, 8);
    empty->setSpacing(8);
    const QColor secondary = captionColor(*m_emptyMappings, CaptionTone::secondary);
    auto* symbol = new QLabel(m_emptyMappings);
    symbol->setPixmap(dashedAppSymbol(secondary, 32, devicePixelRatioF()));
    auto* emptyTitle = plainLabel(QStringLiteral("No app-specific tones"), m_emptyMappings);
    emptyTitle->setFont(scaledFont(*emptyTitle, 0.92));
    setCaptionTone(emptyTitle, CaptionTone::secondary);
    auto* emptyDetail = makeCaption(
        QStringLiteral("nuvolet will use your selected Writing Tone everywhere."), m_emptyMappings);
    // Tertiary: dimmer than a caption.
    QPalette tertiary = emptyDetail->palette();
    QColor dim = secondary;
    dim.setAlphaF(0.6);
    tertiary.setColor(QPalette::WindowText, dim);
    emptyDetail->setPalette(tertiary);
    for (QLabel* label : {symbol, emptyTitle, emptyDetail}) {
        label->setAlignment(Qt::AlignHCenter);
        empty->addWidget(label);
    }
    rows->addWidget(m_emptyMappings);

    m_mappingRows = new QWidget(section);
    m_mappingRows->setObjectName(QStringLiteral("mappings"));
    m_mappingRowsLayout = new QVBoxLayout(m_mappingRows);
    m_mappingRowsLayout->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(m_mappingRows);
}

// The sheet is built once as a child of the pane and reused for each addition. Its input therefore
// has to be cleared on both ways out, which addMapping() and cancelAddMapping() do.
void WritingSettingsView::buildAddSheet() {
    m_addSheet = new QDialog(this);
    m_addSheet->setObjectName(QStringLiteral("addSheet"));
    m_addSheet->setWindowTitle(QStringLiteral("Add App Tone"));
    m_addSheet->setFixedWidth(420);
    auto* column = new QVBoxLayout(m_addSheet);
    column->setSpacing(16);

    auto* headline = new QLabel(QStringLiteral("Add App Tone"), m_addSheet);
    headline->setFont(scaledFont(*headline, 1.0, true));
    column->addWidget(headline);

    auto* fields = new QFormLayout;
    m_newBundleIdField = new QLineEdit(m_addSheet);
    m_newBundleIdField->setObjectName(QStringLiteral("newBundleId"));
    m_newBundleIdField->setAccessibleName(QStringLiteral("App identifier"));
    m_newBundleIdField->setPlaceholderText(QStringLiteral("e.g., org.gnome.TextEditor"));
    connect(m_newBundleIdField, &QLineEdit::textEdited, this,
            [this](const QString& text) { setNewBundleId(text); });
    auto* chooseApp = new QPushButton(QStringLiteral("Choose App…"), m_addSheet);
    chooseApp->setObjectName(QStringLiteral("choose-tone-app"));
    // In a dialog a focused auto-default button takes the Return key; without this, Return here
    // would open the app picker instead of adding.
    chooseApp->setAutoDefault(false);
    connect(chooseApp, &QPushButton::clicked, this, [this] { pickApp(AppPick::tone); });
    auto* identifierRow = new QHBoxLayout;
    identifierRow->addWidget(m_newBundleIdField, 1);
    identifierRow->addWidget(chooseApp);
    fields->addRow(QStringLiteral("App identifier"), identifierRow);
    m_newTonePicker = makeTonePicker(m_addSheet);
    m_newTonePicker->setObjectName(QStringLiteral("newTone"));
    m_newTonePicker->setAccessibleName(QStringLiteral("Tone"));
    m_newTonePicker->setCurrentIndex(allWritingTones().indexOf(m_newTone));
    connect(m_newTonePicker, &QComboBox::activated, this,
            [this](int index) { setNewTone(toneAt(index)); });
    fields->addRow(QStringLiteral("Tone"), m_newTonePicker);
    column->addLayout(fields);

    // Both messages start blank; refreshAddSheetChecks() fills, shows and hides them.
    m_validationMessage = makeCaption({}, m_addSheet, CaptionTone::error);
    m_validationMessage->setObjectName(QStringLiteral("validationMessage"));
    column->addWidget(m_validationMessage);
    m_existingMappingNotice = makeCaption({}, m_addSheet);
    m_existingMappingNotice->setObjectName(QStringLiteral("existingMappingNotice"));
    column->addWidget(m_existingMappingNotice);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_addSheet);
    cancel->setObjectName(QStringLiteral("cancel-add-app"));
    cancel->setAutoDefault(false);
    m_addButton = new QPushButton(QStringLiteral("Add"), m_addSheet);
    m_addButton->setObjectName(QStringLiteral("addMapping"));
    // Return adds, wherever the focus is; Escape rejects the sheet, which cancels.
    m_addButton->setAutoDefault(false);
    m_addButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_addButton);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, m_addSheet, &QDialog::reject);
    connect(m_addButton, &QPushButton::clicked, this, [this] { addMapping(); });
    // Cancel, Escape and closing the sheet all end in rejected. accept(), which a successful
    // addition uses, does not emit it, so adding never runs the cancel path.
    connect(m_addSheet, &QDialog::rejected, this, [this] { cancelAddMapping(); });
    refreshAddSheetChecks();
}

// Reads every preference again at each appearance, picking up changes made while the pane was out
// of sight.
void WritingSettingsView::paneAppeared() {
    loadPreferences();
}

// Just the mappings are read again; the switches, the pickers and the never-read field keep what
// they show.
void WritingSettingsView::settingsRevisionDidChange() {
    loadMappings();
}

// Runs each stored value through its setter. Values equal to the fields cost nothing; one that
// differs updates the widget and is also written back by the setter.
void WritingSettingsView::loadPreferences() {
    PreferencesManager& preferences = appState().preferencesManager();
    platform::UserDefaults& defaults = preferences.defaults();
    setRefinementEnabled(defaults.boolValue(prefs::refinementEnabled));
    // A missing tone and one that cannot be parsed both end as neutral.
    setDefaultTone(parseWritingTone(defaults.string(prefs::defaultTone).value_or(QString()))
                       .value_or(WritingTone::neutral));
    setOutputLanguage(preferences.outputLanguage());
    setWindowContextEnabled(defaults.boolValue(prefs::windowContextEnabled));
    setNearbyTextContextEnabled(defaults.boolValue(prefs::nearbyTextContextEnabled));
    setTerminalContextEnabled(defaults.boolValue(prefs::terminalContextEnabled));
    QStringList neverRead;
    for (const QVariant& entry :
         defaults.array(prefs::contextNeverReadApps).value_or(QVariantList{})) {
        // A list that holds anything but texts is no string list.
        if (entry.typeId() != QMetaType::QString) {
            // Entries already collected are dropped too: a list of "org.a" and the number 5 loads
            // as an empty field, not as "org.a".
            neverRead.clear();
            break;
        }
        neverRead.append(entry.toString());
    }
    // The setter takes the field's text, so the entries "org.a" and "org.b" become "org.a, org.b".
    setNeverReadApps(neverRead.join(QStringLiteral(", ")));
    loadMappings();
}

// Shows the cleaned form of the stored tones. The store is rewritten when cleaning changed
// something, so an ordinary load causes no write.
void WritingSettingsView::loadMappings() {
    PreferencesManager& preferences = appState().preferencesManager();
    const QMap<QString, WritingTone> stored = preferences.appTones();
    const QMap<QString, WritingTone> cleaned = AppToneMapping::cleaned(stored);
    setMappings(AppToneMapping::items(cleaned));
    if (cleaned != stored)
        preferences.resetAppTones(cleaned);
}

// The common end of adding, retoning and removing. The pane takes the normalized list before the
// store does, so a settingsRevisionDidChange() that follows the write already meets the new list.
void WritingSettingsView::saveMappings(const QList<AppToneMappingItem>& items) {
    const QList<AppToneMappingItem> normalized = AppToneMapping::normalized(items);
    setMappings(normalized);
    appState().preferencesManager().resetAppTones(AppToneMapping::mapping(normalized));
}

// Adds the sheet's entry, or changes the tone of the mapping that already has this identifier, so
// that no second row appears for one app. The condition is checked here again rather than relying
// on the button being disabled.
void WritingSettingsView::addMapping() {
    if (!canAddMapping())
        return;
    const QString identifier = AppToneMapping::normalizedIdentifier(m_newBundleId);
    // Works on a copy: setMappings() compares the new list with m_mappings, and an edit made in
    // place would look like no change and leave the rows as they were.
    QList<AppToneMappingItem> items = m_mappings;
    const auto existing = std::find_if(items.begin(), items.end(),
                                       [&](const auto& item) { return item.id == identifier; });
    if (existing != items.end())
        existing->tone = m_newTone;
    else
        items.append({identifier, identifier, m_newTone});
    // Saving comes before the resets, which also clear the identifier and tone that the new entry
    // was made from.
    saveMappings(items);
    setNewBundleId({});
    setNewTone(WritingTone::neutral);
    setShowAddSheet(false);
}

// Runs once the sheet has been rejected and is already hidden, so setShowAddSheet() merely lowers
// its flag. Without that, the next Add App click would find the flag still raised and open
// nothing.
void WritingSettingsView::cancelAddMapping() {
    setNewBundleId({});
    setNewTone(WritingTone::neutral);
    setShowAddSheet(false);
}

// Called by a row's picker with the row's id; an id no longer in the list changes nothing. As the
// ids stay the same, setMappings() can normally keep the rows and the picker that sent the change.
void WritingSettingsView::setMappingTone(const QString& id, WritingTone tone) {
    QList<AppToneMappingItem> items = m_mappings;
    const auto item =
        std::find_if(items.begin(), items.end(), [&](const auto& it) { return it.id == id; });
    if (item == items.end())
        return;
    item->tone = tone;
    saveMappings(items);
}

// Removes every item with this id. The removed row holds the button whose click is still being
// handled, which is why rebuildMappingRows() defers deletion.
void WritingSettingsView::removeMapping(const QString& id) {
    QList<AppToneMappingItem> items = m_mappings;
    items.removeIf([&](const AppToneMappingItem& item) { return item.id == id; });
    saveMappings(items);
}

// Goes through the environment's hook, which the constructor guarantees is filled.
void WritingSettingsView::restoreAccessibilityBoosts() {
    m_environment.restoreAccessibilityBoosts();
}

// An empty identifier gives no message although it cannot be added: a freshly opened sheet shows a
// disabled Add button rather than an error.
std::optional<QString> WritingSettingsView::validationMessage() const {
    const QString identifier = AppToneMapping::normalizedIdentifier(m_newBundleId);
    if (identifier.isEmpty() || AppToneMapping::isValidIdentifier(identifier))
        return std::nullopt;
    return QStringLiteral("Use an app identifier such as org.gnome.TextEditor or gimp: letters, "
                          "digits, \"-\" and \"_\", with dots between the parts.");
}

// Asks canAddMapping() first, so an identifier that is empty or invalid never gets a notice. The
// comparison uses the normalized form, the same one addMapping() looks up.
std::optional<QString> WritingSettingsView::existingMappingNotice() const {
    if (!canAddMapping())
        return std::nullopt;
    const QString identifier = AppToneMapping::normalizedIdentifier(m_newBundleId);
    for (const AppToneMappingItem& item : m_mappings) {
        if (item.id == identifier)
            return QStringLiteral("Existing mapping will be updated.");
    }
    return std::nullopt;
}

// The one test behind the Add button, the notice and addMapping(), so the three cannot disagree
// about what may be added.
bool WritingSettingsView::canAddMapping() const {
    const QString identifier = AppToneMapping::normalizedIdentifier(m_newBundleId);
    return !identifier.isEmpty() && AppToneMapping::isValidIdentifier(identifier);
}

// Starts the picker as a task and returns at once; the window stays usable while the app list is
// read. Both Choose App buttons come here, and pick says where the choice goes.
void WritingSettingsView::pickApp(AppPick pick) {
    platform::startTask(showAppPicker(this, pick, m_environment.installedApplications),
                        QStringLiteral("writing-pane-app-picker"));
}

// Reaches the pane through a QPointer because the pane can be destroyed while the list is being
// read, for instance when another section is selected. The parameters are taken by value so that
// they live in the coroutine's own frame across the suspension.
QCoro::Task<>
WritingSettingsView::showAppPicker(QPointer<WritingSettingsView> view, AppPick pick,
                                   std::function<QList<platform::InstalledApplication>()> list) {
    // Many entry files: read on the thread pool.
    auto reading = platform::runInBackground(std::move(list));
    QList<platform::InstalledApplication> apps = co_await std::move(reading);
    // The pointer is null if the pane has gone in the meantime; nothing after the co_await may
    // touch the pane before this check.
    if (!view)
        co_return;
    // Over the add sheet while it is open, else over the pane.
    QWidget* parent = pick == AppPick::tone && view->m_addSheet && view->m_addSheet->isVisible()
                          ? static_cast<QWidget*>(view->m_addSheet)
                          : static_cast<QWidget*>(view);
    auto* picker = new AppPickerDialog(std::move(apps), parent);
    // open() below returns without waiting, so no code here is left to delete the dialog; it
    // deletes itself when closed.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // With the pane as the connection's context, the connection ends when the pane does, so the
    // raw pointer in the lambda is not used after that.
    connect(picker, &AppPickerDialog::chosen, view,
            [view = view.data(), pick](const platform::InstalledApplication& app) {
                view->appPicked(pick, app);
            });
    picker->open();
}

// For a tone, the choice just fills the sheet's identifier and the user still has to press Add.
// For the never-read list it takes effect at once.
void WritingSettingsView::appPicked(AppPick pick, const platform::InstalledApplication& app) {
    if (pick == AppPick::tone) {
        setNewBundleId(app.bundleIdentifier);
        return;
    }
    // Starts from the entries parsed out of the current text, including those typed by hand. An
    // app already listed in another letter case, such as "org.Gimp" for "org.gimp", is left alone
    // and the text stays unchanged.
    QStringList entries = normalizedAppList(m_neverReadApps);
    for (const QString& entry : entries)
        if (entry.compare(app.bundleIdentifier, Qt::CaseInsensitive) == 0)
            return;
    entries.append(app.bundleIdentifier);
    // This replaces the field's text with the joined entries, so the user's own spacing between
    // them is not kept.
    setNeverReadApps(entries.join(QStringLiteral(", ")));
}

QString WritingSettingsView::appDisplayName(const QString& bundleId) const {
    if (const auto name = m_environment.applicationNames->applicationName(bundleId))
        return *name;
    // Falls back to the last part of the identifier: "org.gnome.TextEditor" gives "TextEditor".
    // Without a dot lastIndexOf() returns -1, so mid(0) gives "gimp" whole.
    return bundleId.mid(bundleId.lastIndexOf(u'.') + 1);
}

// The pattern of the setters below: leave on an equal value, update the field, store, then adjust
// the widget.
void WritingSettingsView::setRefinementEnabled(bool value) {
    if (value == m_refinementEnabled)
        return;
    m_refinementEnabled = value;
    appState().preferencesManager().defaults().set(prefs::refinementEnabled, value);
    // Blocks toggled while the box is set from code, so the setter is not entered a second time.
    // When the user clicked, the box already has this value and setChecked() does nothing.
    const QSignalBlocker blocker(m_refinementToggle);
    m_refinementToggle->setChecked(value);
    m_refinementOptions->setVisible(value);
}

void WritingSettingsView::setDefaultTone(WritingTone value) {
    if (value == m_defaultTone)
        return;
    m_defaultTone = value;
    appState().preferencesManager().setDefaultTone(value);
    const QSignalBlocker blocker(m_defaultTonePicker);
    m_defaultTonePicker->setCurrentIndex(allWritingTones().indexOf(value));
}

void WritingSettingsView::setOutputLanguage(OutputLanguage value) {
    if (value == m_outputLanguage)
        return;
    m_outputLanguage = value;
    // Stored as a language code rather than as the enum's number.
    appState().preferencesManager().defaults().set(prefs::outputLanguage, languageCode(value));
    m_outputLanguagePicker->setSelection(value);
}

void WritingSettingsView::setWindowContextEnabled(bool value) {
    if (value == m_windowContextEnabled)
        return;
    m_windowContextEnabled = value;
    appState().preferencesManager().defaults().set(prefs::windowContextEnabled, value);
    // Window and terminal reading share the boosts, so they are given back when the second of the
    // two goes off. With the terminal switch still on, turning this one off keeps them; turning
    // the terminal off afterwards restores them.
    if (!value && !m_terminalContextEnabled)
        restoreAccessibilityBoosts();
    const QSignalBlocker blocker(m_windowContextToggle);
    m_windowContextToggle->setChecked(value);
    // Nearby text can be switched while window context is on. Disabling the box leaves its own
    // value as it was, ready for when window context returns.
    m_nearbyTextToggle->setEnabled(value);
}

void WritingSettingsView::setNearbyTextContextEnabled(bool value) {
    if (value == m_nearbyTextContextEnabled)
        return;
    m_nearbyTextContextEnabled = value;
    appState().preferencesManager().defaults().set(prefs::nearbyTextContextEnabled, value);
    const QSignalBlocker blocker(m_nearbyTextToggle);
    m_nearbyTextToggle->setChecked(value);
}

void WritingSettingsView::setTerminalContextEnabled(bool value) {
    if (value == m_terminalContextEnabled)
        return;
    m_terminalContextEnabled = value;
    appState().preferencesManager().defaults().set(prefs::terminalContextEnabled, value);
    // The counterpart of the test in setWindowContextEnabled(): whichever switch goes off last
    // triggers the restore.
    if (!value && !m_windowContextEnabled)
        restoreAccessibilityBoosts();
    const QSignalBlocker blocker(m_terminalToggle);
    m_terminalToggle->setChecked(value);
}

void WritingSettingsView::setNeverReadApps(const QString& value) {
    if (value == m_neverReadApps)
        return;
    // The field holds the raw text while the store gets the list of entries parsed from it. The
    // comparison above is on the raw text, so even an added space passes through and is stored.
    m_neverReadApps = value;
    appState().preferencesManager().defaults().set(prefs::contextNeverReadApps,
                                                   normalizedAppList(value));
    // What the user typed stays as typed; only a load replaces the field's text.
    if (m_neverReadField->text() != value) {
        // Reached when the text came from a load or the picker. For typed text the two are equal,
        // and calling setText() anyway would move the cursor to the end at each key.
        const QSignalBlocker blocker(m_neverReadField);
        m_neverReadField->setText(value);
    }
}

// Replaces the list and picks the lighter way to show it: new tones on the existing rows, or new
// rows.
void WritingSettingsView::setMappings(const QList<AppToneMappingItem>& value) {
    if (value == m_mappings)
        return;
    // The four-iterator form also compares lengths, so ids must match in number and order. Going
    // from a, b to a, b with another tone keeps the rows; going to a, b, c or to b, a rebuilds
    // them. This has to be worked out before m_mappings is overwritten.
    const auto sameRows =
        std::equal(value.cbegin(), value.cend(), m_mappings.cbegin(), m_mappings.cend(),
                   [](const auto& a, const auto& b) { return a.id == b.id; });
    m_mappings = value;
    if (sameRows)
        updateMappingTones();
    else
        rebuildMappingRows();
    // Whether the sheet's identifier already has a mapping depends on this list.
    refreshAddSheetChecks();
}

void WritingSettingsView::updateMappingTones() {
    // Only tones changed: the rows stay, so the picker in use keeps its focus.
    for (int index = 0; index < m_mappings.size(); ++index) {
        // Relies on the layout's item at each index being the row of the mapping at that index, as
        // rebuildMappingRows() leaves it. Any other item added to this layout would shift the
        // tones.
        QWidget* row = m_mappingRowsLayout->itemAt(index)->widget();
        auto* tone = row->findChild<QComboBox*>(QStringLiteral("tone"));
        const QSignalBlocker blocker(tone);
        tone->setCurrentIndex(allWritingTones().indexOf(m_mappings[index].tone));
    }
}

void WritingSettingsView::setShowAddSheet(bool value) {
    if (value == m_showAddSheet)
        return;
    // The flag changes before the dialog does, so a call that arrives while the dialog opens or
    // closes sees the new state.
    m_showAddSheet = value;
    if (value) {
        m_addSheet->open();
        m_newBundleIdField->setFocus();
    } else if (m_addSheet->isVisible()) {
        // Closes with accept(), because reject() would lead back into cancelAddMapping(). After a
        // rejection the sheet is already hidden and this is skipped.
        m_addSheet->accept();
    }
}

// Keeps the text as entered; the checks and addMapping() normalize it when they need it. The field
// is rewritten just when it differs, so typing does not disturb the cursor.
void WritingSettingsView::setNewBundleId(const QString& value) {
    if (value == m_newBundleId)
        return;
    m_newBundleId = value;
    if (m_newBundleIdField->text() != value) {
        const QSignalBlocker blocker(m_newBundleIdField);
        m_newBundleIdField->setText(value);
    }
    refreshAddSheetChecks();
}

// No refresh of the checks here, since the tone has no part in whether a mapping may be added.
void WritingSettingsView::setNewTone(WritingTone value) {
    if (value == m_newTone)
        return;
    m_newTone = value;
    const QSignalBlocker blocker(m_newTonePicker);
    m_newTonePicker->setCurrentIndex(allWritingTones().indexOf(value));
}

void WritingSettingsView::rebuildMappingRows() {
    // A row may be the sender of the change that rebuilds: it goes once its signal is done.
    while (QLayoutItem* item = m_mappingRowsLayout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            // Detached at once, because deleteLater() leaves the widget in existence until control
            // is back in the event loop and it would otherwise remain a child of the container.
            row->setParent(nullptr);
            row->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own its widget, so the two are freed
        // separately.
        delete item;
    }
    for (const AppToneMappingItem& item : m_mappings)
        m_mappingRowsLayout->addWidget(makeMappingRow(item));
    m_emptyMappings->setVisible(m_mappings.isEmpty());
    m_mappingRows->setVisible(!m_mappings.isEmpty());
}

// Builds one row whose controls call back with the mapping's id rather than its position, so they
// stay correct when the list changes order.
QWidget* WritingSettingsView::makeMappingRow(const AppToneMappingItem& item) {
    auto* row = new QWidget(m_mappingRows);
    row->setObjectName(QStringLiteral("mappingRow"));
    row->setAccessibleName(item.bundleId);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = plainLabel(appDisplayName(item.bundleId), row);
    name->setObjectName(QStringLiteral("appDisplayName"));
    auto* identifier = makeCaption(item.bundleId, row);
    identifier->setObjectName(QStringLiteral("bundleId"));
    identifier->setWordWrap(false);
    names->addWidget(name);
    names->addWidget(identifier);
    layout->addLayout(names);
    layout->addStretch(1);

    auto* tone = makeTonePicker(row);
    tone->setObjectName(QStringLiteral("tone"));
    tone->setAccessibleName(QStringLiteral("Tone"));
    tone->setFixedWidth(150);
    // The tone is read from m_mappings by id, so the list must be assigned before the rows are
    // made; an id not found there shows neutral.
    const auto current = std::find_if(m_mappings.cbegin(), m_mappings.cend(),
                                      [&](const auto& it) { return it.id == item.id; });
    tone->setCurrentIndex(allWritingTones().indexOf(
        current != m_mappings.cend() ? current->tone : WritingTone::neutral));
    // The handlers need their own copy: item can refer to an element of m_mappings, which
    // setMappings() replaces while this row may still be in use.
    const QString id = item.id;
    connect(tone, &QComboBox::activated, this,
            [this, id](int index) { setMappingTone(id, toneAt(index)); });
    layout->addWidget(tone, 0, Qt::AlignVCenter);

    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("removeMapping"));
    remove->setAutoRaise(true);
    // Uses the icon theme's trash symbol, or the widget style's own where the theme has none.
    remove->setIcon(QIcon::fromTheme(QStringLiteral("user-trash"),
                                     style()->standardIcon(QStyle::SP_TrashIcon)));
    remove->setToolTip(QStringLiteral("Remove mapping"));
    remove->setAccessibleName(QStringLiteral("Remove mapping"));
    connect(remove, &QToolButton::clicked, this, [this, id] { removeMapping(id); });
    layout->addWidget(remove, 0, Qt::AlignVCenter);
    return row;
}

// Brings the sheet in line with the identifier and the mappings. At most one message shows, as the
// notice is sought just when there is no error. An empty identifier gives neither, with Add
// disabled; a valid one that is already mapped gives the notice, with Add enabled.
void WritingSettingsView::refreshAddSheetChecks() {
    const auto message = validationMessage();
    const auto notice = message ? std::nullopt : existingMappingNotice();
    m_validationMessage->setText(message.value_or(QString()));
    m_validationMessage->setVisible(message.has_value());
    m_existingMappingNotice->setText(notice.value_or(QString()));
    m_existingMappingNotice->setVisible(notice.has_value());
    m_addButton->setEnabled(canAddMapping());
}

} // namespace voxlet
