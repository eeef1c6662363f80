#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "foundation/ZUVSliderComboView.h"

namespace {

struct Typed {
    double lower, upper;
    const char* text;
    const char* shown;
    Qt::Key key;
};

// A typed value is never refused: it is brought into range, cut to a whole
// number, shown, and sent as the slider's action; Return and Tab both end
// the edit with no control keeping the focus.
TEST(SliderComboView, TypedValuesAreClampedAndSent) {
    const Typed cases[] = {
        {1, 100, "500", "100", Qt::Key_Return}, {1, 50, "12.7", "12", Qt::Key_Return},
        {1, 20, "-3", "1", Qt::Key_Tab},        {1, 20, "abc", "1", Qt::Key_Enter},
        {1, 50, "30", "30", Qt::Key_Tab},
    };
    for (const Typed& c : cases) {
        QWidget window;
        auto* view = new ZUVSliderComboView(&window);
        view->setRange(c.lower, c.upper);
        view->setDoubleValue(c.lower);
        window.show();
        QSignalSpy action(view, &ZUVSliderComboView::action);
        view->textField()->setFocus();
        view->textField()->selectAll();
        QTest::keyClicks(view->textField(), c.text);
        QTest::keyClick(view->textField(), c.key);
        EXPECT_EQ(view->textField()->text(), c.shown) << c.text;
        EXPECT_EQ(view->doubleValue(), QString(c.shown).toDouble()) << c.text;
        EXPECT_GE(action.count(), 1) << c.text;
        EXPECT_EQ(QApplication::focusWidget(), nullptr) << c.text;
    }
}

TEST(SliderComboView, ProgrammaticValueShowsWithoutAction) {
    ZUVSliderComboView view;
    view.setRange(1, 20);
    QSignalSpy action(&view, &ZUVSliderComboView::action);
    view.setDoubleValue(7);
    EXPECT_EQ(view.textField()->text(), "7");
    EXPECT_EQ(action.count(), 0);
    // Moving the slider itself is the user's change: the field follows.
    view.sliderControl()->setValue(9);
    EXPECT_EQ(view.textField()->text(), "9");
    EXPECT_EQ(action.count(), 1);
}

TEST(SliderComboView, TickLabels) {
    ZUVSliderComboView view;
    // Setting none first still makes the three, empty.
    view.setLabels(std::nullopt);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(view.tick(i)->text().isEmpty());
    view.setLabels(ZUVSliderComboView::Labels{"1", "10", "20"});
    EXPECT_EQ(view.tick(0)->text(), "1");
    EXPECT_EQ(view.tick(1)->text(), "10");
    EXPECT_EQ(view.tick(2)->text(), "20");
    view.setLabels(std::nullopt);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(view.tick(i)->text().isEmpty());
}

TEST(SliderComboView, RangeOfOneValue) {
    ZUVSliderComboView view;
    view.setRange(5, 5);
    EXPECT_EQ(view.range(), std::make_pair(5.0, 5.0));
}

// The wheel neither moves the slider nor scrolls the panel around it.
TEST(SliderComboView, WheelChangesNothing) {
    QScrollArea area;
    auto* panel = new QWidget;
    panel->setMinimumSize(200, 2000);
    auto* view = new ZUVSliderComboView(panel);
    view->setRange(1, 20);
    view->setDoubleValue(10);
    view->setGeometry(0, 0, 180, 40);
    area.setWidget(panel);
    area.resize(220, 200);
    area.show();
    ZUVSlider* slider = view->sliderControl();
    const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
    QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &wheel);
    EXPECT_EQ(view->doubleValue(), 10);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
}

}  // namespace
