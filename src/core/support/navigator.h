#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace quillmere {

class NoticeCenter;

// The navigation stack of the window. Screens are named; QML mirrors the stack. Rules live
// here so tests can check navigation without pixels.
class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList screens READ screens NOTIFY stackChanged)
    Q_PROPERTY(QString top READ top NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)

public:
    struct Entry {
        QString screen;
        QVariantMap properties;
    };

    explicit Navigator(NoticeCenter *notices = nullptr, QObject *parent = nullptr);

    Q_INVOKABLE void push(const QString &screen, const QVariantMap &properties = {});
    // Replaces the whole stack with one screen (login, logout).
    Q_INVOKABLE void replaceAll(const QString &screen, const QVariantMap &properties = {});
    // Going back: closes the notice that is showing, if any; otherwise the topmost screen,
    // unless it is the first one. Returns true when something closed.
    Q_INVOKABLE bool back();
    // Closes the topmost screen (unless it is the first), whatever notice is showing.
    Q_INVOKABLE bool pop();

    QStringList screens() const;
    QString top() const { return m_stack.isEmpty() ? QString() : m_stack.last().screen; }
    int depth() const { return int(m_stack.size()); }
    const QList<Entry> &stack() const { return m_stack; }

signals:
    void stackChanged();
    void pushed(const QString &screen, const QVariantMap &properties);
    void replacedAll(const QString &screen, const QVariantMap &properties);
    void popped();

private:
    NoticeCenter *m_notices;
    QList<Entry> m_stack;
};

} // namespace quillmere
