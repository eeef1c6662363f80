/*
 * Binds a Qt table and a row of buttons to the controller's mask list. The model keeps no copy of
 * the masks and reads the controller on each query, so the table must be told of a change before
 * it shows it. Clicks, check boxes and name edits go to the controller; its signals come back to
 * the view, which then reloads the model, repaints one row, or sets the selection and toggles
 * again. The syncing_ flag marks selection changes made by the view itself, so they are not sent
 * back as if the user had made them.
 */
#include "masks/ZUVMaskListView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPixmap>
#include <QVBoxLayout>

#include "foundation/Resources.h"

MaskListModel::MaskListModel(ZUVMaskController* controller, QObject* parent)
    : QAbstractListModel(parent), controller_(controller) {}

// The list is flat, so a valid parent has no children; only the invisible root reports the masks.
int MaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(controller_->masks().size());
}

QVariant MaskListModel::data(const QModelIndex& index, int role) const {
    // An index past the end of the list yields an empty value instead of reading outside the
    // vector.
    if (!index.isValid() || size_t(index.row()) >= controller_->masks().size()) return {};
    const Mask& mask = *controller_->masks()[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return mask.name;
    case Qt::CheckStateRole: return mask.settings.enabled ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
        return QPixmap::fromImage(
            bundleImage(mask.type == PenType::path ? Icon::pen : Icon::brush));
    default: return {};
    }
}

// No dataChanged is emitted here: the view's constructor emits it when the controller sends
// maskDataChanged. Returning true tells the delegate that the edit was taken.
bool MaskListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    const size_t row = size_t(index.row());
    if (role == Qt::CheckStateRole) {
        // Only Qt::Checked counts as on; a partially checked value would hide the mask.
        controller_->eyeButton(row, Qt::CheckState(value.toInt()) == Qt::Checked);
        return true;
    }
    if (role == Qt::EditRole) {
        // Outer blanks are cut, so "  Sky " is passed on as "Sky", and a name of blanks alone
        // arrives as an empty string.
        controller_->renameMask(row, value.toString().trimmed());
        return true;
    }
    return false;
}

Qt::ItemFlags MaskListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable;
}

// There is nothing to load between the two calls: the reset makes attached views ask for the row
// count and data afresh.
void MaskListModel::reload() {
    beginResetModel();
    endResetModel();
}

// The base class is not called, so without a keyHandler a key press has no effect on the table.
void ZUVTableView::keyPressEvent(QKeyEvent* event) {
    if (keyHandler) keyHandler(event);
}

namespace {

QToolButton* makeButton(QWidget* parent, const QString& text, bool checkable) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(checkable);
    return button;
}

}  // namespace

// Everything made here has this widget as its parent and is deleted with it. The model must be set
// before selectionModel() is connected below, since setModel() installs a new selection model.
ZUVMaskListView::ZUVMaskListView(ZUVMaskController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller), model_(new MaskListModel(controller, this)) {
    tableView = new ZUVTableView(this);
    tableView->setModel(model_);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setEditTriggers(QAbstractItemView::DoubleClicked |
                               QAbstractItemView::EditKeyPressed);
    tableView->horizontalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->hide();
    tableView->setShowGrid(false);

    addPathButton = makeButton(this, tr("Pen"), false);
    addPolygonButton = makeButton(this, tr("Polygon"), false);
    deleteButton = makeButton(this, tr("Delete"), false);
    maskMoveButton = makeButton(this, tr("Move"), true);
    maskAddButton = makeButton(this, tr("Add"), true);
    maskSubButton = makeButton(this, tr("Subtract"), true);
    maskInvertButton = makeButton(this, tr("Invert"), true);

    // Two rows, the list's own actions over the edit modes of the selected
    // outline, so that every title shows whole in a panel of modest width.
    auto* listRow = new QHBoxLayout;
    for (QToolButton* b : {addPathButton, addPolygonButton, deleteButton}) listRow->addWidget(b);
    listRow->addStretch();
    auto* editRow = new QHBoxLayout;
    for (QToolButton* b : {maskMoveButton, maskAddButton, maskSubButton, maskInvertButton})
        editRow->addWidget(b);
    editRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView);
    layout->addLayout(listRow);
    layout->addLayout(editRow);

    connect(addPathButton, &QToolButton::clicked, this, [this] { controller_->addPathMask(); });
    connect(addPolygonButton, &QToolButton::clicked, this,
            [this] { controller_->addPolygonMask(); });
    connect(deleteButton, &QToolButton::clicked, this, [this] { controller_->deleteButton(); });
    // clicked comes from the user's presses, not from setChecked(), so showToggles() can set these
    // buttons without calling the controller again.
    connect(maskMoveButton, &QToolButton::clicked, this,
            [this](bool on) { controller_->moveMask(on); });
    connect(maskAddButton, &QToolButton::clicked, this, [this](bool on) {
        controller_->addPathToMask(on);
        showToggles();  // refused without an outline: the button springs back
    });
    connect(maskSubButton, &QToolButton::clicked, this, [this](bool on) {
        controller_->subtractPathFromMask(on);
        showToggles();
    });
    connect(maskInvertButton, &QToolButton::clicked, this, [this](bool on) {
        // invertMask() takes no argument, so the button's state is stored before the call.
        controller_->invertToggle = on;
        controller_->invertMask();
    });

    connect(controller_, &ZUVMaskController::masksChanged, this, [this] {
        // A reset clears the table's selection; the controller's stands.
        syncing_ = true;
        model_->reload();
        syncing_ = false;
        // Runs after the reload because the controller's row has to be looked up among the new
        // rows.
        showSelection();
        showToggles();
    });
    connect(controller_, &ZUVMaskController::maskDataChanged, this, [this](size_t row) {
        // Only this row is announced, so the selection stays and needs no restoring, unlike after
        // a reset.
        const QModelIndex index = model_->index(int(row));
        emit model_->dataChanged(index, index);
    });
    connect(controller_, &ZUVMaskController::selectionChanged, this, [this] { showSelection(); });
    connect(controller_, &ZUVMaskController::togglesChanged, this, [this] { showToggles(); });
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Changes made by showSelection() come from the controller; passing them on would call
        // select() from inside its own notification.
        if (syncing_) return;
        const QModelIndexList rows = tableView->selectionModel()->selectedRows();
        controller_->select(rows.isEmpty() ? std::nullopt
                                           : std::optional<size_t>(size_t(rows.first().row())));
    });
    // The model is reset on every change; its selection model stays.
    showToggles();
}

// Copies the controller's selection to the table. It leaves syncing_ false at the end, whatever it
// was before, so a caller that needs the flag afterwards must set it again.
void ZUVMaskListView::showSelection() {
    syncing_ = true;
    QItemSelectionModel* selection = tableView->selectionModel();
    if (const auto row = controller_->selectedRow())
        selection->select(model_->index(int(*row)),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selection->clearSelection();
    syncing_ = false;
}

void ZUVMaskListView::showToggles() {
    maskMoveButton->setChecked(controller_->moveToggle());
    maskAddButton->setChecked(controller_->addToggle());
    maskSubButton->setChecked(controller_->subToggle());
    // Delete depends on the list having masks, not on a row being selected.
    const bool any = !controller_->masks().empty();
    deleteButton->setEnabled(any);
}
