/*
 * Gives the window its keyboard behaviour: the list of shortcuts, the actions that open focus mode
 * and settings, and the ring around the focused control. The actions check login and the current
 * screen before they push another one. Once watch() is given a window, its events pass through
 * eventFilter(), which notes whether keyboard or pointer was used last and lets Enter press
 * buttons; updateFocusRing() combines that flag with the focused item and signals QML when the
 * ring changes.
 */
#include "keyboard_view_model.h"

#include "controllers/auth_controller.h"
#include "controllers/services.h"
#include "controllers/todo_controller.h"
#include "support/navigator.h"
#include "support/screens.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace quillmere {

const QList<KeyboardViewModel::Shortcut> &KeyboardViewModel::shortcutList() {
    static const QList<Shortcut> list{
        {QStringLiteral("Ctrl+N"), QStringLiteral("添加任务（首页）")},
        {QStringLiteral("Ctrl+F"), QStringLiteral("进入当前任务的专注模式")},
        {QStringLiteral("Ctrl+,"), QStringLiteral("打开设置")},
        {QStringLiteral("Ctrl+Q"), QStringLiteral("退出")},
        {QStringLiteral("F1"), QStringLiteral("显示快捷键")},
        {QStringLiteral("Tab / Shift+Tab"), QStringLiteral("移到下一个 / 上一个控件")},
        {QStringLiteral("Enter / 空格"), QStringLiteral("按下当前控件；在输入框中提交")},
        {QStringLiteral("Esc"), QStringLiteral("关闭最上层的菜单、面板或对话框，然后返回上一页")},
        {QStringLiteral("↑ ↓"), QStringLiteral("在列表中移动")},
        {QStringLiteral("PageUp / PageDown"), QStringLiteral("在列表中翻页")},
        {QStringLiteral("Home / End"), QStringLiteral("到列表开头 / 结尾")},
        {QStringLiteral("Ctrl+C"), QStringLiteral("复制选中的文字")},
    };
    return list;
}

KeyboardViewModel::KeyboardViewModel(QObject *parent) : AppViewModel(parent) {}

KeyboardViewModel::KeyboardViewModel(const ScreenServices &services, QObject *parent) : KeyboardViewModel(parent) {
    attach(services);
}

// Not called when the QML engine has no application root, so the actions test these pointers
// before using them.
void KeyboardViewModel::attach(const ScreenServices &s) {
    m_auth = s.auth;
    m_todos = s.todos;
    m_navigator = s.navigator;
}

QVariantList KeyboardViewModel::shortcuts() const {
    QVariantList out;
    for (const Shortcut &s : shortcutList())
        out.append(QVariantMap{{QStringLiteral("keys"), s.keys}, {QStringLiteral("text"), s.text}});
    return out;
}

bool KeyboardViewModel::onHomeScreen() const {
    return m_auth && m_auth->isLoggedIn() && m_navigator && m_navigator->top() == Screens::MyApp;
}

bool KeyboardViewModel::canAddTask() const { return onHomeScreen(); }

qint64 KeyboardViewModel::taskOfItem(const QQuickItem *item) {
    for (; item; item = item->parentItem()) {
        bool ok = false;
        const qint64 id = item->property("todoId").toLongLong(&ok);
        if (ok && id > 0)
            return id;
    }
    return -1;
}

bool KeyboardViewModel::enterFocus(QQuickItem *focused) {
    if (!onHomeScreen() || !m_todos)
        return false;
    TodoPtr todo = m_todos->todos().findById(taskOfItem(focused));
    // A focused task that is already completed gives way to the current focus task, which may
    // itself be missing, unsaved or completed, hence the second check.
    if (!todo || todo->isCompleted())
        todo = m_todos->focusTodo();
    if (!todo || !todo->id || todo->isCompleted())
        return false;
    const qint64 id = *todo->id;
    startDetached(m_todos->setFocusTodo(id));
    return m_navigator->push(Screens::FocusView, {{QStringLiteral("todoId"), id}});
}

bool KeyboardViewModel::openSettings() {
    // With the settings already on top, a repeated shortcut must not stack a second copy.
    if (!m_auth || !m_auth->isLoggedIn() || !m_navigator || m_navigator->top() == Screens::SettingView)
        return false;
    return m_navigator->push(Screens::SettingView);
}

void KeyboardViewModel::watch(QQuickWindow *window) {
    // Lets go of the previous window first, so that only one window drives the ring; a null window
    // just stops the watching.
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    // The focused control may move (a list scrolls, a sheet rises): the ring follows each frame.
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardViewModel::updateFocusRing);
    connect(window, &QQuickWindow::afterAnimating, this, &KeyboardViewModel::updateFocusRing);
}

void KeyboardViewModel::updateFocusRing() {
    QQuickItem *item = m_window ? m_window->activeFocusItem() : nullptr;
    // Only what Tab stops at: not a list, a screen or a popup that holds the focus for its children.
    const bool shown = m_keyboardUsed && item && item->activeFocusOnTab() && item->isVisible();
    // A hidden ring keeps its last rectangle, so focus moving while it is hidden causes no signal.
    const QRectF rect = shown ? item->mapRectToScene(item->boundingRect()) : m_focusRect;
    // This runs on every frame, so QML is told only of a real change.
    if (shown == m_focusShown && rect == m_focusRect)
        return;
    m_focusShown = shown;
    m_focusRect = rect;
    emit focusRingChanged();
}

bool KeyboardViewModel::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        m_keyboardUsed = false;
        updateFocusRing();
        return false;
    case QEvent::KeyPress:
        if (!m_keyboardUsed) {
            m_keyboardUsed = true;
            // The filter sees the key before the window does. Queued, the update runs after a
            // first Tab has moved the focus, so the ring does not flash on the old control.
            QMetaObject::invokeMethod(this, &KeyboardViewModel::updateFocusRing, Qt::QueuedConnection);
        }
        break;
    case QEvent::KeyRelease:
        break;
    default:
        return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    // Enter on the number pad carries KeypadModifier, which is masked out; Ctrl+Enter and other
    // combinations pass through unchanged.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QQuickItem *focused = m_window->activeFocusItem();
    // Buttons of every kind take Space; a text field keeps its Enter (it submits its form).
    if (!focused || !focused->inherits("QQuickAbstractButton"))
        return false;
    // Press and release are both translated, because a button clicks when Space is released. The
    // copy goes straight to the item, so this window filter does not meet it again, and returning
    // true keeps the original Enter from being delivered too.
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
    QCoreApplication::sendEvent(focused, &space);
    return true;
}

} // namespace quillmere
