#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace quillmere {

class NoticeCenter;

// The first step of going back that a screen takes itself (the focus session leaves focus mode
// before the screen closes). A screen's view model hands it to Navigator::adopt.
class BackStep {
public:
    virtual ~BackStep() = default;
    // True when the screen took the step and stays open; false lets the navigator close it.
    virtual bool stepBack() = 0;
};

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
        // The view model that adopted the entry, and its back step (see adopt).
        QPointer<QObject> model;
        BackStep *backStep = nullptr;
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
    // Going back, the one way Esc and every back control take: the top screen's own back step
    // first (see adopt); otherwise closes the notice that is showing, if any (not one with a
    // button: it stays over the screen beneath); otherwise the topmost screen, unless it is the
    // first one. Returns true when something happened.
    Q_INVOKABLE bool back();
    // Going back once work on the screen has ended (a task completed): the notice that is
    // showing, or else the topmost screen; the screen's back step is not asked.
    bool closeNoticeOrScreen();
    // Closes the topmost screen (unless it is the first), whatever notice is showing.
    Q_INVOKABLE bool pop();

    // The view model of the screen just opened makes itself known: when the top entry is
    // `screen`, it becomes that entry's model, and going back asks `backStep` (if any) first.
    // Returns false, adopting nothing, when another screen is on top (a test without a screen).
    bool adopt(const QString &screen, QObject *model, BackStep *backStep = nullptr);
    // Closes the screen that `model` adopted when it is the topmost one; otherwise nothing.
    bool close(const QObject *model);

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
