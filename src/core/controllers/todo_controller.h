#pragma once

#include "models/my_data_response.h"
#include "record_list_model.h"
#include "stores.h"

#include <QCoroTask>
#include <QDate>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace quillmere {

class AuthController;
class Clock;

using TodoPtr = std::shared_ptr<Todo>;
using TodoListModel = RecordListModel<Todo>;
using TipListModel = RecordListModel<Tip>;

// The store of the user's tasks: loads the whole account (from the local cache, then the server),
// hands the parts that other stores own to them, and changes tasks on the server. Operations
// catch their own failures, write one console line and leave the state as it was.
class TodoController : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillmere::RecordListModelBase *todos READ todosModel CONSTANT)
    Q_PROPERTY(quillmere::RecordListModelBase *tips READ tipsModel CONSTANT)
    Q_PROPERTY(qint64 focusTodoId READ focusTodoId NOTIFY focusTodoChanged)
    // Read-only to QML: the flags change through the screens' view models, the balance only
    // with what the server reports.
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(qint64 points READ points NOTIFY pointsChanged)
    Q_PROPERTY(bool showTip READ showTip NOTIFY showTipChanged)
    Q_PROPERTY(int dependentsRevision READ dependentsRevision NOTIFY dependentsChanged)

public:
    static inline const QString kCacheKey = QStringLiteral("todo_data");
    // The notice of a request that failed or was refused.
    static inline const QString kNetworkTitle = QStringLiteral("提示");
    static inline const QString kNetworkText = QStringLiteral("网络连接失败");
    // The notice of an award the server did not store.
    static inline const QString kPointsNotSavedText = QStringLiteral("网络连接失败，积分未保存");
    // The cache's text: the owning session's key on the first line, the account bundle after it.
    static QString encodeCache(const QString &owner, const QByteArray &bundleJson);
    static std::optional<std::pair<QString, QString>> decodeCache(const QString &text);

    TodoController(Services services, const Stores &peers, QObject *parent = nullptr);

    TodoListModel &todos() { return *m_todos; }
    const TodoListModel &todos() const { return *m_todos; }
    RecordListModelBase *todosModel() const { return m_todos; }
    TipListModel &tips() { return *m_tips; }
    RecordListModelBase *tipsModel() const { return m_tips; }

    // The clock the store stamps times with.
    const Clock &clock() const;

    TodoPtr focusTodo() const { return m_focusTodo; }
    qint64 focusTodoId() const { return m_focusTodo && m_focusTodo->id ? *m_focusTodo->id : -1; }
    void setFocusTodoLocally(TodoPtr todo);
    bool isGenerating() const { return m_isGenerating; }
    void setIsGenerating(bool value);
    qint64 points() const { return m_points; }
    // A balance the server reported (the account data, an award, a deduction).
    void setPoints(qint64 value);
    bool showTip() const { return m_showTip; }
    void setShowTip(bool value);

    // The user of the last applied bundle, or none; the session store keeps it.
    const std::optional<User> &currentUser() const;

    // Operations.
    QCoro::Task<> fetchAllTodos();
    QCoro::Task<std::optional<MyDataResponse>> getMyData();
    // The same; a refusal's status goes to `*refusal` (which must outlive the wait).
    QCoro::Task<std::optional<MyDataResponse>> getMyData(int *refusal);
    QCoro::Task<> fetchLocal();
    QCoro::Task<> _saveToLocalStorage(MyDataResponse bundle);
    QCoro::Task<std::optional<MyDataResponse>> _loadFromLocalStorage();
    // Takes the bundle by value: its records move into the stores without copies.
    void _updateUIWithData(MyDataResponse bundle);
    QCoro::Task<bool> createTodo(QList<Todo> todos);
    // The same, giving the new tasks as the list now holds them (with the ids the server gave
    // them, in the order sent); none when they were not created, and then `refusal` (when given)
    // holds the server's status (0 when no answer came).
    QCoro::Task<std::optional<QList<TodoPtr>>> createTodos(QList<Todo> todos, int *refusal = nullptr);
    QCoro::Task<bool> updateTodo(TodoPtr todo, bool isRefresh = true);
    QCoro::Task<bool> deleteTodo(qint64 id);
    // A delete that can still be taken back: the task leaves the list (and the focus) at once
    // while the server keeps it; `showHiddenTodo` puts it back in its row, `deleteHiddenTodo`
    // deletes it on the server (a failure shows it again, with the network notice). False, and
    // nothing done, for a task that is not in the list, or not hidden.
    bool hideTodo(qint64 id);
    bool showHiddenTodo(qint64 id);
    QCoro::Task<bool> deleteHiddenTodo(qint64 id);
    QCoro::Task<bool> setFocusTodo(qint64 id);
    QCoro::Task<bool> updateIndex(QMap<qint64, qint64> indices);
    // Failures (no answer, or any status but 200) reach the caller.
    QCoro::Task<QList<Todo>> getCompletedTodos();
    // The server gave the task made offline as `local` the id `server`: the task takes it in
    // place, in its row (the focus stays on it).
    void adoptServerId(qint64 local, qint64 server);
    // Makes the parts that depend on the store as a whole redraw (the dashboard card).
    Q_INVOKABLE void refreshDependents();
    int dependentsRevision() const { return m_dependentsRevision; }

    // Awards random points with feedback. `context` is the calling screen: no confetti once it
    // is gone.
    QCoro::Task<> smallReward(QPointer<QObject> context, bool isShowPointAnimation = true, qint64 max = 1000,
                              qint64 min = 1, int tick = 150);

    // Completed tasks grouped by their local day, newest day first. UTC completion times are
    // converted to local time in place.
    using DayGroup = std::pair<QDate, QList<TodoPtr>>;
    static QList<DayGroup> groupTodosByDate(const QList<TodoPtr> &todos);

    // Forgets the account on logout: tasks, focus, points, tips and the cache.
    void clearAccount();
    // Tells the user that a change did not reach the server; with the server's status, why.
    void showNetworkFailure(int status = 0);
    // What a notice says about a request the server refused with `status`: the account's size
    // limits, throttling and a busy server each in their words, anything else as a failed
    // connection.
    static QString refusalText(int status);
    // Where the store's notices go; screens raise their own more precise ones there.
    NoticeCenter *notices() const { return m_services.notices; }

signals:
    void focusTodoChanged();
    void isGeneratingChanged();
    void pointsChanged();
    void showTipChanged();
    void dependentsChanged();

private:
    void onTodosChanged();
    AuthController *auth() const;
    // A bundle from the server or the cache, about to be shown: its account's outbox is read and
    // the changes still waiting are shown on it.
    void prepareBundle(MyDataResponse &bundle);
    // Replaces the task's row with `todo` (same id), keeping the focus on it.
    void replaceRow(const TodoPtr &todo, bool isRefresh);

    Services m_services;
    const Stores &m_peers;
    TodoListModel *m_todos;
    TipListModel *m_tips;
    // The user's focus choices: an account read before the server stored the latest one (the
    // cache, or a fetch sent while the choice was on its way) must not undo it on screen.
    quint64 m_focusChoices = 0;
    quint64 m_focusChoicesEnded = 0; // choices whose request has ended, stored or not
    qint64 m_chosenFocusId = -1;
    bool m_focusChosenThisSession = false;
    void keepChosenFocus();
    TodoPtr m_focusTodo;
    qint64 m_hiddenFocusId = -1; // the task in focus when it was hidden
    bool m_isGenerating = false;
    qint64 m_points = 0;
    bool m_showTip = true;
    int m_dependentsRevision = 0;

    // The task in focus as QML reads it (todoToVariant), or null. It follows the focus and every
    // change of the task list, edits of the task in place included.
    Q_PROPERTY(QVariant focusTodo READ focusTodoRecord NOTIFY focusTodoRecordChanged)

public:
    QVariant focusTodoRecord() const { return m_focusRecord; }

signals:
    void focusTodoRecordChanged();

private:
    void updateFocusRecord();
    QVariant m_focusRecord = QVariant::fromValue(nullptr);
};

} // namespace quillmere
