#pragma once

#include "app_view_model.h"

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QPointer>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class AuthController;
class Navigator;
class TodoController;

// The window's keyboard: which of its shortcuts apply where (Ctrl+N, Ctrl+F, Ctrl+,), the list
// the shortcut dialog shows, and Enter pressing the focused button as Space does.
class KeyboardViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The shortcuts in the order the dialog lists them: maps with "keys" and "text".
    Q_PROPERTY(QVariantList shortcuts READ shortcuts CONSTANT)
    // Where the focus ring goes (window coordinates) and whether it shows: around the control
    // that holds the keyboard focus, while the keyboard (not the mouse) was used last.
    Q_PROPERTY(QRectF focusRect READ focusRect NOTIFY focusRingChanged)
    Q_PROPERTY(bool focusShown READ focusShown NOTIFY focusRingChanged)

public:
    struct Shortcut {
        QString keys;
        QString text;
    };
    static const QList<Shortcut> &shortcutList();

    explicit KeyboardViewModel(QObject *parent = nullptr);
    explicit KeyboardViewModel(const ScreenServices &services, QObject *parent = nullptr);

    QVariantList shortcuts() const;
    QRectF focusRect() const { return m_focusRect; }
    bool focusShown() const { return m_focusShown; }

    // Ctrl+N: only the home screen of a session adds tasks from the keyboard.
    Q_INVOKABLE bool canAddTask() const;
    // Ctrl+F: the focus session of the task whose row holds the keyboard focus (`focused`, the
    // window's active focus item) or, without one, of the task in focus. False when there is
    // neither or another screen than the home screen is in front.
    Q_INVOKABLE bool enterFocus(QQuickItem *focused);
    // Ctrl+,: the settings screen, once, over whatever screen of a session is in front.
    Q_INVOKABLE bool openSettings();
    // Enter and Return press a focused button (or delegate, check box, switch) as Space does.
    Q_INVOKABLE void watch(QQuickWindow *window);

    // The id of the task whose row holds `item`: the nearest item up its parents with a
    // positive `todoId`, -1 without one.
    static qint64 taskOfItem(const QQuickItem *item);

signals:
    void focusRingChanged();

protected:
    void attach(const ScreenServices &services) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onHomeScreen() const;
    void updateFocusRing();

    AuthController *m_auth = nullptr;
    TodoController *m_todos = nullptr;
    Navigator *m_navigator = nullptr;
    QPointer<QQuickWindow> m_window;
    bool m_keyboardUsed = false;
    bool m_focusShown = false;
    QRectF m_focusRect;
};

} // namespace quillmere
