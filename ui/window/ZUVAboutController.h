// Frames the about window's content: a light grey container with rounded
// corners.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QBoxLayout;

class ZUVAboutController : public QObject {
    Q_OBJECT

public:
    explicit ZUVAboutController(QObject* parent = nullptr) : QObject(parent) {}

    const QColor backgroundColor = QColor::fromRgbF(0.86f, 0.86f, 0.86f, 1.0f);
    // Kept as the frame's colour; the frame has no border width, so it is not
    // drawn.
    const QColor borderColor = QColor::fromRgbF(0.79f, 0.79f, 0.79f, 1.0f);
    const qreal cornerRadius = 4.0;

    QWidget* aboutContainerView() const { return container; }
    // Paints the container with the background colour and rounded corners.
    void setAboutContainerView(QWidget* view);

private:
    QPointer<QWidget> container;
};

// The product's logo, name (its font scaled by nameScale), version when asked
// for, and subtitle, centred, appended to layout. The splash and the about
// window show the same title.
void addProductTitle(QBoxLayout* layout, QWidget* parent, qreal nameScale, bool withVersion);

// Paints window's own background (not its children's) white.
void setWhiteBackground(QWidget* window);
