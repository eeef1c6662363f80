// A plain view of the main window that shows the crosshair cursor while the
// mouse is over it (and over any child that sets no cursor of its own).
#pragma once

#include <QWidget>

class ZUVWindowView : public QWidget {
public:
    explicit ZUVWindowView(QWidget* parent = nullptr) : QWidget(parent) {
        setCursor(Qt::CrossCursor);
    }
};
