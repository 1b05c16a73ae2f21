#pragma once
// The keys a window's "&" captions claim: buttons, labels with a partner,
// tool-bar actions and tool-box pages. Two claims on one key leave both
// dead (Qt only moves the focus between them), so a window's keys must be
// its own.
#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMap>
#include <QStringList>
#include <QToolBox>
#include <QToolButton>
#include <QWidget>

// Keys claimed more than once among the widgets shown in the window (each
// with the captions that claim it); empty when every key is claimed once.
inline QStringList SharedMnemonics(QWidget* window) {
    QMap<QString, QStringList> claims;
    auto claim = [&claims](const QKeySequence& key, const QString& caption) {
        if (!key.isEmpty())
            claims[key.toString()] << caption;
    };
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(window) && !qobject_cast<QToolBox*>(b->parentWidget() ? b->parentWidget()->parentWidget() : nullptr) &&
            !qobject_cast<QToolBox*>(b->parentWidget())) // a tool box's page buttons: counted with the tool box
            claim(b->shortcut(), b->text());
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->isVisibleTo(window) && l->buddy())
            claim(QKeySequence::mnemonic(l->text()), l->text());
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        if (g->isVisibleTo(window))
            claim(QKeySequence::mnemonic(g->title()), g->title());
    for (QToolBox* t : window->findChildren<QToolBox*>())
        if (t->isVisibleTo(window))
            for (int i = 0; i < t->count(); ++i)
                claim(QKeySequence::mnemonic(t->itemText(i)), t->itemText(i));
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        if (bar->isVisibleTo(window))
            for (QAction* title : bar->actions())
                if (title->isVisible()) claim(QKeySequence::mnemonic(title->text()), title->text());
    // Actions answer through the widgets they are shown on (tool bars).
    for (QAction* a : window->findChildren<QAction*>()) {
        bool shown = false;
        for (QObject* o : a->associatedObjects())
            if (auto* w = qobject_cast<QWidget*>(o);
                w && w->isVisibleTo(window) && !qobject_cast<QMenu*>(w) && !qobject_cast<QMenuBar*>(w))
                shown = true;
        if (shown && a->isVisible() && a->shortcutContext() != Qt::WidgetShortcut)
            claim(a->shortcut(), a->text());
    }
    QStringList shared;
    for (auto it = claims.cbegin(); it != claims.cend(); ++it)
        if (it->size() > 1)
            shared << it.key() + QStringLiteral(": ") + it->join(QStringLiteral(" / "));
    return shared;
}
