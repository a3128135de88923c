#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace quillmere {

class NoticeCenter;

// The navigation stack of the window. Screens are named (support/screens.h); QML mirrors the
// stack. Rules live here so tests can check navigation without pixels. A name that is not in
// the list of screens is refused with a console line and changes nothing.
class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList screens READ screens NOTIFY stackChanged)
    Q_PROPERTY(QString top READ top NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)

public:
    // Work that runs once when a pushed screen closes (see push).
    using OnClosed = std::function<void()>;
    // Turns the closing work QML passes (a JS function, held in a QVariant) into a callable, or
    // an empty function when the value is not callable. The QML layer installs it: the core
    // knows no script engine.
    using ScriptCallAdapter = std::function<OnClosed(const QVariant &)>;
    static void setScriptCallAdapter(ScriptCallAdapter adapter);

    struct Entry {
        QString screen;
        QVariantMap properties;
        OnClosed onClosed;
    };

    explicit Navigator(NoticeCenter *notices = nullptr, QObject *parent = nullptr);

    // Each returns false, with a console line, when it refuses the screen's name.
    Q_INVOKABLE bool push(const QString &screen, const QVariantMap &properties = {});
    // `onClosed` runs exactly once, after the entry has left the stack (pop, back, replaceAll),
    // so the screen beneath is on top by then. When the entry replaces itself (replaceTop) the
    // work moves to the new entry: the screen beneath is not shown again until that one closes.
    // Work still pending when the navigator is destroyed does not run.
    bool push(const QString &screen, const QVariantMap &properties, OnClosed onClosed);
    // From QML: `onClosed` is a JS function; anything else is refused.
    Q_INVOKABLE bool push(const QString &screen, const QVariantMap &properties, const QVariant &onClosed);
    // Replaces the whole stack with one screen (login, logout).
    Q_INVOKABLE bool replaceAll(const QString &screen, const QVariantMap &properties = {});
    // The top screen hands over to another one: same depth, and going back shows what was beneath.
    Q_INVOKABLE bool replaceTop(const QString &screen, const QVariantMap &properties = {});
    // Going back: closes the notice that is showing, if any; otherwise the topmost screen,
    // unless it is the first one. Returns true when something closed.
    Q_INVOKABLE bool back();
    // Closes the topmost screen (unless it is the first), whatever notice is showing.
    Q_INVOKABLE bool pop();

    // Whether this build has a view for the screen (Screens::built); the others show a
    // placeholder, and the menu does not open them.
    Q_INVOKABLE bool isBuilt(const QString &screen) const;

    QStringList screens() const;
    QString top() const { return m_stack.isEmpty() ? QString() : m_stack.last().screen; }
    int depth() const { return int(m_stack.size()); }
    const QList<Entry> &stack() const { return m_stack; }

signals:
    void stackChanged();
    void pushed(const QString &screen, const QVariantMap &properties);
    void replacedAll(const QString &screen, const QVariantMap &properties);
    void replacedTop(const QString &screen, const QVariantMap &properties);
    void popped();

private:
    bool accepts(const QString &screen, const char *operation) const;

    NoticeCenter *m_notices;
    QList<Entry> m_stack;
};

} // namespace quillmere
