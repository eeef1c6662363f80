/*
 * The title item is a plain string kept outside the menu, so the menu's actions are exactly the
 * entries that can be removed, and the button is enabled while there is one.
 */
#include "window/ZUVPopUpButton.h"

ZUVPopUpButton::ZUVPopUpButton(QWidget* parent) : QPushButton(parent), itemMenu(new QMenu(this)) {
    setMenu(itemMenu);
}

void ZUVPopUpButton::setTitleItem(const QString& title) {
    titleItem = title;
    setText(title);
}

QStringList ZUVPopUpButton::itemTitles() const {
    QStringList titles{titleItem};
    for (const QAction* action : itemMenu->actions()) titles.append(action->data().toString());
    return titles;
}

QList<QAction*> ZUVPopUpButton::presetActions() const { return itemMenu->actions(); }

void ZUVPopUpButton::addItem(const QString& title, std::function<void(const QString&)> action) {
    // The title is kept as the item's data; the text shows it as typed, an
    // "&" being no mnemonic.
    QAction* item =
        itemMenu->addAction(QString(title).replace(QLatin1Char('&'), QLatin1String("&&")));
    item->setData(title);
    connect(item, &QAction::triggered, this, [item, action = std::move(action)] {
        // The callback gets the title from the item's data, so "R&D" arrives as typed although the
        // item's text holds "R&&D".
        if (action) action(item->data().toString());
    });
    setEnabled(true);
}

void ZUVPopUpButton::removeItem(const QString& title) {
    for (QAction* item : itemMenu->actions()) {
        if (item->data().toString() != title) continue;
        itemMenu->removeAction(item);
        // Deletion waits for the event loop, as this item may be the one whose triggered handler
        // is running now.
        item->deleteLater();
        break;
    }
    setEnabled(!itemMenu->actions().isEmpty());
    setText(titleItem);
}
