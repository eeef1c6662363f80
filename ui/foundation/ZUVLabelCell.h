// A label drawn narrowed and rounded with a line under it: the text and the
// background show only in the middle three fifths of the width, with corners
// of radius 2, and a line of width 2 runs along the whole bottom edge, in the
// background colour when there is one, else in the text colour.
//
// The background is the label's own backgroundColor (invalid: none), not the
// widget's auto-filled background, which would ignore the narrowing.
#pragma once

#include <QColor>
#include <QLabel>

class ZUVLabelCell : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)

public:
    using QLabel::QLabel;

    QColor backgroundColor() const { return background; }
    void setBackgroundColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background;
};
