#pragma once

#include "app_view_model.h"
#include "controllers/todo_controller.h"
#include "models/todo_template.h"
#include "press_guard.h"
#include "screen_services.h"
#include "start_now.h"

#include <QCoroQmlTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillmere {

class Navigator;
class NoticeCenter;
class TodoController;
class TodoTemplateController;
class UndoCenter;

// What a task row does: its buttons, its menu and its edit sheet. Every change goes through
// the stores; the row only draws.
class TodoRowActions : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)
    Q_PROPERTY(QVariantList paletteColors READ paletteColors CONSTANT)

public:
    explicit TodoRowActions(QObject *parent = nullptr);
    explicit TodoRowActions(const ScreenServices &services, QObject *parent = nullptr);

    // The task colour palette as colour texts (decimal ARGB), in the order shown.
    QVariantList palette() const;
    // The same palette as colours, for drawing the swatches.
    QVariantList paletteColors() const;
    // The colour text an edit starts with: the task's colour read and written back, grey when
    // absent or unreadable.
    Q_INVOKABLE QString normalizedColor(const QString &colorText) const;

    // Tap on the focus button: the focus changes at once and the focus screen opens. `origin`,
    // when given, is the window point of the button, where the screen's colour dot flies from.
    Q_INVOKABLE void startFocus(qint64 id, const QVariant &origin = QVariant());
    // Long press on the focus button and right swipe: the completion flow.
    Q_INVOKABLE void complete(qint64 id);
    // Tap on the reopen button of a finished task; the task ends when the store has answered.
    Q_INVOKABLE QCoro::QmlTask reopen(qint64 id);
    // "马上开始" in the row menu: offered for an unfinished task of now without steps; the press
    // opens its focus session and breaks it down (startnow::startTask). Presses while one is on
    // its way are ignored.
    Q_INVOKABLE bool canStartNow(qint64 id) const;
    Q_INVOKABLE void startNow(qint64 id);
    QCoro::Task<startnow::Outcome> startNowTask(qint64 id);
    Q_INVOKABLE void backToNow(qint64 id);
    Q_INVOKABLE void showDetails(qint64 id);
    // The same from the row menu, which hides while the detail screen is up: `onClosed` (a JS
    // function) runs once that screen has closed, to show the menu again.
    Q_INVOKABLE void showDetails(qint64 id, const QVariant &onClosed);
    Q_INVOKABLE void moveToLater(qint64 id);
    Q_INVOKABLE void saveAsTemplate(qint64 id);
    // The menu's "删除": the task leaves the list at once and "撤销" can bring it back for a few
    // seconds (UndoCenter); the server deletes it after that. A task of the date browser's own
    // list is deleted at once.
    Q_INVOKABLE void deleteTodo(qint64 id);
    static inline const QString kDeletedText = QStringLiteral("任务已删除");
    // "保存修改": false (and nothing sent) when the name is empty.
    Q_INVOKABLE bool canSave(const QString &name) const { return !name.isEmpty(); }
    // Ends with true when the server stored the edit; the sheet stays open otherwise.
    Q_INVOKABLE QCoro::QmlTask saveEdit(qint64 id, const QString &name, const QString &content,
                                        const QString &colorText);
    QCoro::Task<bool> saveEditTask(qint64 id, QString name, QString content, QString colorText);

    // Rows of tasks the task store does not hold (the date browser's finished tasks of other
    // days): where to find them by id when the store has no such task.
    using TaskLookup = std::function<TodoPtr(qint64)>;
    void setMoreTasks(TaskLookup lookup) { m_moreTasks = std::move(lookup); }

signals:
    // The completion flow is asked to run for a task.
    void completionRequested(qint64 id);

private:
    // Sends a copy of the task with the new status.
    void sendStatus(qint64 id, qint64 status);
    QCoro::Task<> reopenTask(qint64 id);
    QCoro::Task<> saveTemplate(TodoTemplate tmpl);

    void attach(const ScreenServices &services) override;
    TodoPtr find(qint64 id) const;

    TaskLookup m_moreTasks;
    TodoController *m_todos = nullptr;
    TodoTemplateController *m_templates = nullptr;
    NoticeCenter *m_notices = nullptr;
    Navigator *m_navigator = nullptr;
    UndoCenter *m_undo = nullptr;
    ScreenServices m_services;
    PressGuard m_startNow;
};

} // namespace quillmere
