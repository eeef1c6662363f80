// A pull-down button: its first item is the fixed title that the button
// always shows; the items after it make its menu. A form places it (as a
// promoted QPushButton) where the window's presets menus go.
#pragma once

#include <QMenu>
#include <QPushButton>
#include <QStringList>

#include <functional>

class ZUVPopUpButton : public QPushButton {
    Q_OBJECT

public:
    explicit ZUVPopUpButton(QWidget* parent = nullptr);

    // The first item, shown as the button's text.
    void setTitleItem(const QString& title);
    // Every item's title, the first one included.
    QStringList itemTitles() const;
    // The menu entries after the first item.
    QList<QAction*> presetActions() const;

    // Appends an item whose choice calls action with its title; the button is
    // then enabled.
    void addItem(const QString& title, std::function<void(const QString&)> action);
    // Removes the first item after the title item with that title; the button
    // is enabled exactly when it still holds one, and shows its title item.
    void removeItem(const QString& title);

private:
    QString titleItem;
    QMenu* itemMenu;
};
