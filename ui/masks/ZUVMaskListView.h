// The mask list on screen: one row a mask (visibility check box, pen or
// brush icon, editable name) above the list's buttons. All state lives in the
// ZUVMaskController; this only shows it and forwards the user's actions.
#pragma once

#include <QAbstractListModel>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <functional>

#include "masks/ZUVMaskController.h"

class MaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MaskListModel(ZUVMaskController* controller, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void reload();

private:
    ZUVMaskController* controller_;
};

// Keys pressed in the list go to the window's own key handling; the table's
// (row navigation, type-ahead) is never used.
class ZUVTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    std::function<void(QKeyEvent*)> keyHandler;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class ZUVMaskListView : public QWidget {
    Q_OBJECT
public:
    explicit ZUVMaskListView(ZUVMaskController* controller, QWidget* parent = nullptr);

    ZUVTableView* tableView;
    QToolButton *addPathButton, *addPolygonButton, *deleteButton;
    QToolButton *maskMoveButton, *maskAddButton, *maskSubButton, *maskInvertButton;

private:
    void showSelection();
    void showToggles();

    ZUVMaskController* controller_;
    MaskListModel* model_;
    bool syncing_ = false;
};
