#pragma once

#include "models/my_data_response.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere {

// One write kept for the server while it could not be reached: what to send, in the user's
// words what it was, and how it shows on an account read before the server has it. Pure data:
// the outbox keeps and sends these, the rules below need no server.
struct QueuedChange {
    enum class Kind {
        CreateTodos,      // todos (with local ids)
        UpdateTodo,       // todos[0]: status, edits, steps, completion
        DeleteTodo,       // id
        SetFocus,         // id
        UpdateIndex,      // indices
        AddPoints,        // points
        SetTips,          // tips
        SetPool,          // texts
        SetDescription,   // text
        CreateRewardItem, // text (the prize), id (local)
        AddTemplate,      // tmpl
        UpdateTemplate,   // tmpl (its id)
        DeleteTemplate,   // id
        OrderTemplates,   // ids, in the new order
    };

    Kind kind = Kind::UpdateTodo;
    QString key;   // Idempotency-Key, made before the first attempt and kept for every resend
    QString label; // what it was, as the user would say it ("编辑任务：写周报")
    QDateTime time;
    int serverErrors = 0; // answers of a failing server (500 …) so far

    QList<Todo> todos;
    qint64 id = 0;
    QMap<qint64, qint64> indices;
    QList<qint64> ids;
    qint64 points = 0;
    QList<Tip> tips;
    QStringList texts;
    QString text;
    TodoTemplate tmpl;

    // The kind's name in the outbox file ("createTodos" …); none for a name not known.
    static QString kindName(Kind kind);
    static std::optional<Kind> kindFromName(const QString &name);

    QByteArray toJson() const;
    // Throws AppError for anything but what toJson writes.
    static QueuedChange fromJson(const QJsonObject &json);

    // What the server is sent.
    struct Request {
        QByteArray method;
        QString path;
        std::optional<QByteArray> body;
    };
    Request request() const;

    // Shows the change on `bundle` as the server will have it once sent.
    void applyTo(MyDataResponse &bundle) const;
    // The server gave the task made offline as `local` the id `server`: a change that names it
    // names the server's id from now on. True when something changed.
    bool rewriteId(qint64 local, qint64 server);
    // Whether the change names a task by an id the server has not given yet.
    bool namesLocalId() const;

    bool operator==(const QueuedChange &other) const = default;
};

// Local ids are negative; the server's are positive.
inline bool isLocalId(qint64 id) { return id < 0; }

// Why the server refused a change it was sent again, in Chinese, from its status.
QString refusedReason(int status);

} // namespace quillmere
