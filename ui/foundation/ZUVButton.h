// A button that shows its alternate image while the mouse is over it.
//
// Qt buttons have no alternate image; alternateIcon stands in for it (a
// property, so a form can set it). When the form has been set up, and at the
// latest before the button is first shown, awakeFromNib() takes the icon as
// imageOff and the alternate icon as imageOn; those two stay, whatever the
// icon is set to later.
#pragma once

#include <QIcon>
#include <QPushButton>

class ZUVButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QIcon alternateIcon READ alternateIcon WRITE setAlternateIcon)

public:
    using QPushButton::QPushButton;

    QIcon alternateIcon() const { return alternate; }
    void setAlternateIcon(const QIcon& icon) { alternate = icon; }

    QIcon imageOff() const { return off; }
    void setImageOff(const QIcon& image) { off = image; }
    QIcon imageOn() const { return on; }
    void setImageOn(const QIcon& image) { on = image; }

    // Takes the two images; runs once, by itself before the first show.
    void awakeFromNib();

protected:
    bool event(QEvent* event) override;
    // Shows imageOn while the button is enabled, off (unchecked) and in the
    // active window.
    void enterEvent(QEnterEvent* event) override;
    // Always shows imageOff again.
    void leaveEvent(QEvent* event) override;

private:
    QIcon alternate;
    QIcon off;
    QIcon on;
    bool awake = false;
};
