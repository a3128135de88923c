#pragma once

#include "controllers/todo_controller.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillmere {

class Clock;
class Navigator;

// Shows the difficulty rating and waits for it to close: the rating result, or none when the
// user dismissed it.
class RatingDialogHost {
public:
    virtual ~RatingDialogHost() = default;
    virtual QCoro::Task<std::optional<QVariantMap>> showRating(QPointer<QObject> context) = 0;
};

// Shows SpringDifficultySelector.qml in the window of `context`, above everything but the
// feedback overlay.
class QmlRatingDialogHost final : public RatingDialogHost {
public:
    QCoro::Task<std::optional<QVariantMap>> showRating(QPointer<QObject> context) override;
    static inline const QUrl kDialogUrl{QStringLiteral("qrc:/Quillmere/SpringDifficultySelector.qml")};
};

// Completing a task, wherever it starts: rate it, store the rating and the completion time in
// the task object the store holds, pay points, clear the focus and send the task. None of the
// three requests is waited for; they leave in the order points, focus, task. The application
// root makes one (QML: the singleton CompletionFlow of Quillmere.Core).
class CompletionFlow : public QObject {
    Q_OBJECT

public:
    CompletionFlow(TodoController *todos, Navigator *navigator, const Clock &clock, RatingDialogHost *dialogs,
                   QObject *parent = nullptr);

    // Returns true when the task was completed, false when the rating was dismissed.
    QCoro::Task<bool> CompeleteTask(QPointer<QObject> context, TodoPtr task);

    // For QML: completes the task with id `todoId` of the task store. `context` is the calling
    // screen (an item of it); `callback`, if given, receives true once the task was completed,
    // false when the rating was dismissed or the task is not in the store.
    Q_INVOKABLE void completeTask(QObject *context, qint64 todoId, const QJSValue &callback = QJSValue());

signals:
    // After every run of the flow, for screens that prefer a signal to a callback.
    void finished(qint64 todoId, bool completed);

private:
    static QCoro::Task<> sendCompletion(QPointer<TodoController> todos, TodoPtr task, std::optional<qint64> previousLevel);

    QCoro::Task<> run(QPointer<QObject> context, qint64 todoId, QJSValue callback);

    QPointer<TodoController> m_todos;
    QPointer<Navigator> m_navigator;
    const Clock &m_clock;
    RatingDialogHost *m_dialogs;
};

} // namespace quillmere
