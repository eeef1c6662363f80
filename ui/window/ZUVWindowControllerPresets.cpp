/*
 * Builds the preset menus and the buttons at the foot of the side panel, passes preset reads and
 * writes on to the bound settings, and opens the auxiliary windows. setUpPresets uses the form,
 * the window and the settings, so all three must exist before it runs. It must itself run before
 * loadPresetsFromStorage, which aborts without the presets controller.
 */
#include "window/ZUVWindowController.h"

#include <QBoxLayout>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "foundation/Resources.h"
#include "foundation/Utilities.h"
#include "ui_ZUVWindowController.h"
#include "window/ZUVAboutWindowController.h"
#include "window/ZUVPopUpButton.h"
#include "window/ZUVPresetsController.h"
#include "window/ZUVSaveModalController.h"
#include "window/ZUVSettingsWindowController.h"
#include "window/ZUVSheet.h"
#include "window/ZUVUpdateSource.h"

namespace {

// Fills a placeholder of the form with a pull-down menu of the same role.
ZUVPopUpButton* popUpIn(QWidget* placeholder, const QString& objectName) {
    // Constructing the layout on the placeholder installs it there, so the placeholder must not
    // have a layout yet: Qt refuses a second one.
    auto* layout = new QHBoxLayout(placeholder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new ZUVPopUpButton(placeholder);
    button->setObjectName(objectName);
    // In a QDialog, a focused auto-default button would take the Return key from the default
    // button.
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
}

QPushButton* plainButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

void ZUVWindowController::setUpPresets() {
    QWidget* panel = ui_->sidePanel;
    presetsMenu_ = popUpIn(ui_->presetsMenu, QStringLiteral("presetsMenuButton"));
    presetsMenuDelete_ = popUpIn(ui_->presetsMenuDelete, QStringLiteral("presetsMenuDeleteButton"));
    auto* save = plainButton(ZUVLocalizedString("Save Preset…", "Save preset button"),
                             QStringLiteral("savePresetButton"), panel);
    ui_->presetsRow->addWidget(save);

    // Made without a parent; insertLayout below gives it to the panel's layout, which then owns
    // it.
    auto* auxRow = new QHBoxLayout;
    auto* settings = plainButton(ZUVLocalizedString("Settings…", "Settings button"),
                                 QStringLiteral("settingsButton"), panel);
    auto* movie = plainButton(ZUVLocalizedString("Tutorial", "Tutorial movies button"),
                              QStringLiteral("tutorialButton"), panel);
    auxRow->addWidget(settings);
    auxRow->addWidget(movie);
    auxRow->addStretch();

    // The presets and these buttons sit at the foot of the panel, over OK and
    // Cancel, whatever the panel holds above them.
    QVBoxLayout* side = ui_->sidePanelLayout;
    // removeItem detaches the row without deleting it, so it can be inserted again. This has to
    // come before the index is read: with presetsRow at 2 and buttonRow at 5, the removal moves
    // buttonRow to 4, presetsRow then goes in at 4 and auxRow at 5, and buttonRow ends at 6. An
    // index of 5 read beforehand would put presetsRow below the buttons.
    side->removeItem(ui_->presetsRow);
    const int buttons = side->indexOf(ui_->buttonRow);
    side->insertLayout(buttons, ui_->presetsRow);
    side->insertLayout(buttons + 1, auxRow);

    // Takes both menus, so it follows their creation above.
    presets_ =
        new ZUVPresetsController(presetsMenu_, presetsMenuDelete_, *settings_, window_.get(), this);
    // The panel, filled and titled now, keeps a steady width of 320 unless
    // its texts need more.
    panel->setMinimumWidth(std::max(320, panel->minimumSizeHint().width()));
    ::addAction(save, [this](QPushButton*) { presets_->openSavePresetsModal(); });
    ::addAction(settings, [this](QPushButton*) { openSettingsModal(); });
    ::addAction(movie, [this](QPushButton*) { showMovie(); });
}

void ZUVWindowController::loadPresetsFromStorage() {
    if (!presets_) qFatal("ZUVWindowController: the presets menus are missing");
    presets_->loadPresetsFromStorage();
}

std::optional<PresetSettings::RGBA> ZUVWindowController::defectColorRGBA() const {
    return settings_->defectColorRGBA();
}

void ZUVWindowController::setDefectColorRGBA(const RGBA& rgba) {
    settings_->setDefectColorRGBA(rgba);
}

bool ZUVWindowController::flag(const Setting& setting) const { return settings_->flag(setting); }

void ZUVWindowController::setFlag(const Setting& setting, bool value) {
    settings_->setFlag(setting, value);
}

int32_t ZUVWindowController::number(const Setting& setting) const {
    return settings_->number(setting);
}

void ZUVWindowController::setNumber(const Setting& setting, int32_t value) {
    settings_->setNumber(setting, value);
}

// ---- Auxiliary windows ----

ZUVAboutWindowController* ZUVWindowController::aboutWindow() {
    // The unique_ptr keeps ownership; callers borrow the pointer and must not delete it.
    if (!aboutWindow_) aboutWindow_ = std::make_unique<ZUVAboutWindowController>();
    return aboutWindow_.get();
}

ZUVSettingsWindowController* ZUVWindowController::settingsModal() {
    if (!settingsModal_) settingsModal_ = std::make_unique<ZUVSettingsWindowController>();
    return settingsModal_.get();
}

// The check comes first, so that no about window is made when there is no main window to attach
// the sheet to.
void ZUVWindowController::openAbout() {
    if (!window_) qFatal("ZUVWindowController: the about sheet needs the main window");
    ZUVSheet::begin(aboutWindow()->window(), window_.get());
}

void ZUVWindowController::openSettingsModal() {
    if (!window_) qFatal("ZUVWindowController: the settings sheet needs the main window");
    ZUVSheet::begin(settingsModal()->window(), window_.get());
}

void ZUVWindowController::showMovie() { URL::open(URL::tutorial()); }

// The leading :: reaches the free function; the plain name would find this method, which takes no
// arguments.
void ZUVWindowController::checkUpdate() {
    if (!window_) qFatal("ZUVWindowController: the update notice needs the main window");
    ::checkUpdate(window_.get(), ZUVUpdateSource::shared().updateAvailable());
}
