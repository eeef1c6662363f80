// The about window: the product, its version and a link to the maker's home
// page. As a sheet it ends with OK on a click that no control takes; run
// application-modally (the host's about command, which has no window to hang
// a sheet on) the same click stops that run.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include "window/ZUVAboutController.h"

class QPushButton;

class ZUVAboutWindowController : public QObject {
    Q_OBJECT

public:
    explicit ZUVAboutWindowController(QObject* parent = nullptr);
    ~ZUVAboutWindowController() override;

    // The window, made on first access with a white background.
    QDialog* window();
    ZUVAboutController& aboutController() { return frame; }
    QPushButton* linkButton() const { return link; }

    // Opens the maker's home page; the window stays.
    void openURL();
    void closeWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QDialog> aboutWindow;
    QPushButton* link = nullptr;  // a child of the window
    ZUVAboutController frame;
};
