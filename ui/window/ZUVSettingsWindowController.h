// The settings window, a sheet of the main window: a toolbar with the general
// page, which offers the check for updates and the tutorial movies, and a
// close button.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <QAction>
#include <QPushButton>

class ZUVSettingsWindowController : public QObject {
    Q_OBJECT

public:
    explicit ZUVSettingsWindowController(QObject* parent = nullptr);
    ~ZUVSettingsWindowController() override;

    // The window, made on first access.
    QDialog* window();

    QWidget* generalView() const { return general; }
    // Gives the page its white background.
    void setGeneralView(QWidget* view);

    // The general page's toolbar item: prints "generalAction".
    void generalAction();
    // Shows the stored answer of the update-information source as an alert
    // sheet on this window.
    void checkForUpdate();
    void playTutorialMovie();
    // Ends the sheet with OK; nothing when the window is not a sheet.
    void closeModal();

    QAction* generalItem() const { return generalToolbarItem; }
    QPushButton* checkForUpdateButton() const { return checkButton; }
    QPushButton* tutorialButton() const { return tutorial; }
    QPushButton* closeButton() const { return close; }

private:
    QPointer<QDialog> settingsWindow;
    QPointer<QWidget> general;
    QPointer<QAction> generalToolbarItem;
    QPointer<QPushButton> checkButton;
    QPointer<QPushButton> tutorial;
    QPointer<QPushButton> close;
};
