// The dialog's fixed zoom steps and the rules of the zoom field.
//
// Steps are the eight fractions 1/8 ... 2/1. A factor within 0.001 of a step
// counts as that step, so zooming in from 0.1245 gives 1/6, not 1/8.
//
// The zoom field (ZUVZoomComboBox) lists the steps as percentages. Picking an
// entry chooses that step; a typed entry is read as a percentage and clamped
// to the window's zoom range, and text that is no number keeps the zoom as it
// is. Typing never goes through the list's index, so an edit can never fall
// back to 100 % as an unselected list would.
#pragma once

#include <QComboBox>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class ZUVMagnification {
public:
    static constexpr std::array<std::pair<int, int>, 8> zoomRationals{
        {{1, 8}, {1, 6}, {1, 4}, {1, 3}, {1, 2}, {2, 3}, {1, 1}, {2, 1}}};
    // The window's zoom range; the window controller's zoom setter clamps to it.
    static constexpr double minWindowZoom = 0.1;
    static constexpr double maxWindowZoom = 2.0;

    virtual ~ZUVMagnification() = default;

    // numerator / denominator of each step, ascending; made on first use.
    const std::vector<double>& zoomDoubles() const;
    // The first step above zoom + 0.001, else zoom unchanged.
    double zoomIn(double zoom) const;
    // The first step (from the top) below zoom - 0.001, else zoom unchanged.
    double zoomOut(double zoom) const;

    virtual int numberOfItems() const { return int(zoomRationals.size()); }
    // The step at index; 1.0 for an index outside the list.
    double objectValueForItemAt(int index) const;

private:
    mutable std::vector<double> zoomDoubles_;
};

// The zoom as the field shows it: a percentage with at most one decimal
// ("12.5%", "16.7%", "100%").
QString zoomText(double zoom);
// The number a typed entry gives as a zoom factor ("150", "150 %", "66.7%"
// give 1.5, 1.5, 0.667), or none when the text is no number.
std::optional<double> parseZoomText(const QString& text);
// The zoom a typed entry asks for: its value clamped to the window's zoom
// range, or currentZoom when the text is no number.
double zoomForTypedText(const QString& text, double currentZoom);

// The editable zoom field over the steps. It reports the user's choice with
// zoomChosen (a picked step, or a committed typed entry) and shows whatever
// showZoom gives it; it never changes the zoom on its own. Return or Tab
// commit the entry and leave no widget focused, as does closing the list.
class ZUVZoomComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ZUVZoomComboBox(QWidget* parent = nullptr);

    const ZUVMagnification& magnifier() const { return magnifier_; }
    // Shows zoom in the field; call it whenever the zoom factor changes.
    void showZoom(double zoom);
    void hidePopup() override;

signals:
    void zoomChosen(double zoom);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commitText();
    void endEdit();

    ZUVMagnification magnifier_;
    double shownZoom_ = 1.0;
};
