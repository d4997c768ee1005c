#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QList>
#include <QMenu>
#include <QTest>
#include <QTimer>

// One entry of a context menu as it was offered.
struct MenuEntry {
    QString text;
    bool checked;
    bool enabled = true;
};

// Opens a widget's context menu as a right click would, lets `pick` choose one of its entries
// by text (an empty text dismisses the menu) and returns what the menu offered.
inline QList<MenuEntry> chooseFromMenu(QWidget* widget, const QString& pick)
{
    QList<MenuEntry> offered;
    QTimer::singleShot(0, widget, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            offered.append({action->text(), action->isChecked(), action->isEnabled()});
            if (action->text() == pick)
                chosen = action;
        }
        if (!chosen) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(2, 2),
                                 widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &rightClick);
    return offered;
}

inline const MenuEntry* entryOf(const QList<MenuEntry>& entries, const QString& text)
{
    for (const MenuEntry& entry : entries) {
        if (entry.text == text)
            return &entry;
    }
    return nullptr;
}

inline bool offersChecked(const QList<MenuEntry>& entries, const QString& text)
{
    const MenuEntry* entry = entryOf(entries, text);
    return entry && entry->checked;
}
