/*
 * Works the real list widget with simulated clicks and keys and checks that it and the controller
 * stay in step. Changes run both ways: button clicks, table selection, renames and eye toggles
 * reach the controller, and the controller's own changes show up in the rows and the buttons. The
 * fake window underneath counts preview updates, so a change that is reported twice is noticed
 * too.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "FakeWindowDelegate.h"
#include "masks/ZUVMaskListView.h"

namespace {

struct MaskListViewTest : MaskListFixture {
    // Belongs to the derived fixture, so it is destroyed before the controller it points to.
    std::unique_ptr<ZUVMaskListView> view;
    void SetUp() override {
        // Runs first so that the window and the controller are linked before the view is built on
        // them.
        MaskListFixture::SetUp();
        view = std::make_unique<ZUVMaskListView>(&controller);
        view->resize(400, 300);
        view->show();
    }
    QAbstractItemModel* model() const { return view->tableView->model(); }
    QModelIndex row(int r) const { return model()->index(r, 0); }
};

}  // namespace

TEST_F(MaskListViewTest, NewMasksShowNameAndIconAndAreSelected) {
    QTest::mouseClick(view->addPathButton, Qt::LeftButton);
    QTest::mouseClick(view->addPolygonButton, Qt::LeftButton);
    ASSERT_EQ(model()->rowCount(), 2);
    EXPECT_EQ(row(0).data().toString(), "New Path Mask");
    EXPECT_EQ(row(1).data().toString(), "New Polygon Mask");
    EXPECT_FALSE(row(0).data(Qt::DecorationRole).value<QPixmap>().isNull());
    EXPECT_EQ(view->tableView->selectionModel()->selectedRows().value(0), row(1));
    EXPECT_EQ(controller.selectedRow(), 1u);

    // Selecting in the table drives the controller's selection.
    view->tableView->selectRow(0);
    EXPECT_EQ(controller.selectedRow(), 0u);
}

TEST_F(MaskListViewTest, RenameThroughTheEditorIsKept) {
    controller.addPathMask();
    view->tableView->edit(row(0));
    auto* editor = view->tableView->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // With the old name selected, the typed text replaces it instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, "Sky");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits on a queued call
    EXPECT_EQ(controller.masks()[0]->name, "Sky");
    controller.addPathMask();  // the rows are rebuilt
    // The rebuilt row takes its text from the mask, so this fails if the rename only reached the
    // table item.
    EXPECT_EQ(row(0).data().toString(), "Sky");
}

TEST_F(MaskListViewTest, EyeToggleDisablesAndUpdatesThePreview) {
    controller.addPathMask();
    controller.addPathMask();
    const int before = delegate.previewUpdates;
    // Row 1 is selected here, yet hiding row 0 still clears the selection, in the controller and
    // in the table. Showing a row again selects that row.
    EXPECT_TRUE(model()->setData(row(0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(controller.masks()[0]->settings.enabled);
    EXPECT_FALSE(controller.selectedMask());
    EXPECT_TRUE(view->tableView->selectionModel()->selectedRows().isEmpty());
    // Exactly one update: clearing the table's selection must not cause a second one.
    EXPECT_EQ(delegate.previewUpdates, before + 1);
    model()->setData(row(0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(controller.selectedRow(), 0u);
    EXPECT_EQ(row(0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(MaskListViewTest, TogglesFollowTheEditMode) {
    controller.addPolygonMask();
    QTest::mouseClick(view->maskAddButton, Qt::LeftButton);
    // A click on a checkable button checks it by itself, so the view has to set it back after the
    // controller refuses.
    EXPECT_FALSE(view->maskAddButton->isChecked());  // no outline yet
    QTest::mouseClick(view->maskMoveButton, Qt::LeftButton);
    EXPECT_TRUE(view->maskMoveButton->isChecked());
    // A second click on the active toggle leaves its mode rather than entering it again.
    QTest::mouseClick(view->maskMoveButton, Qt::LeftButton);
    EXPECT_EQ(controller.selectedMaskEditingMode(), EditType::closed);
    controller.addMask(squareOutline(10, 10, 10));
    QTest::mouseClick(view->maskSubButton, Qt::LeftButton);
    EXPECT_TRUE(view->maskSubButton->isChecked());
    // Going straight from subtract to add must release the first button, since a mask has one edit
    // mode at a time.
    QTest::mouseClick(view->maskAddButton, Qt::LeftButton);
    EXPECT_TRUE(view->maskAddButton->isChecked());
    EXPECT_FALSE(view->maskSubButton->isChecked());

    const int before = delegate.previewUpdates;
    QTest::mouseClick(view->maskInvertButton, Qt::LeftButton);
    EXPECT_TRUE(controller.selectedMask()->inverted);
    EXPECT_EQ(delegate.previewUpdates, before + 1);
}

TEST_F(MaskListViewTest, DeleteAndKeysGoToTheWindow) {
    controller.addPathMask();
    controller.addPathMask();
    std::vector<int> keys;
    // The handler takes the keys in place of the table. Row 1 is selected, so an Up key handled by
    // the table would have moved the selection to row 0.
    view->tableView->keyHandler = [&](QKeyEvent* e) { keys.push_back(e->key()); };
    view->tableView->setFocus();
    QTest::keyClick(view->tableView, Qt::Key_Up);
    QTest::keyClick(view->tableView, Qt::Key_Escape);
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Up, Qt::Key_Escape}));
    EXPECT_EQ(controller.selectedRow(), 1u);  // the table did not move

    const int before = delegate.previewUpdates;
    QTest::mouseClick(view->deleteButton, Qt::LeftButton);
    EXPECT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(delegate.previewUpdates, before + 1);
    // Deleting does not pass the selection on to the remaining mask.
    EXPECT_FALSE(controller.selectedMask());
}
