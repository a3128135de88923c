#pragma once
// What the two outbox benches share: a real quillmere-server started on an address, waiting on a
// coroutine from plain code, and the changes queued while the server is away.
#include "controllers/reward_controller.h"
#include "controllers/todo_controller.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QProcess>

#include <optional>

namespace quillmere::bench {

template <typename T>
T await(QCoro::Task<T> &&task) {
    QEventLoop loop;
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<> {
        result = co_await std::move(task);
        loop.quit();
    };
    [[maybe_unused]] auto running = runner();
    if (!result)
        loop.exec();
    return std::move(*result);
}

inline void awaitVoid(QCoro::Task<> &&task) {
    QEventLoop loop;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    [[maybe_unused]] auto running = runner();
    if (!done)
        loop.exec();
}

// Starts the server on `port` (0: a free one); its port, or 0.
inline int startServer(QProcess &server, const QString &database, int port) {
    server.setProgram(QStringLiteral(QUILLMERE_SERVER_BINARY));
    server.setArguments({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                         QString::number(port), QStringLiteral("--database"), QStringLiteral("sqlite:") + database});
    server.start();
    QByteArray out;
    for (int i = 0; i < 300 && !out.contains('\n') && server.state() != QProcess::NotRunning; ++i) {
        server.waitForReadyRead(100);
        out += server.readAllStandardOutput();
    }
    const QByteArray prefix = "listening on http://127.0.0.1:";
    return out.startsWith(prefix) ? out.mid(prefix.size(), out.indexOf('\n') - prefix.size()).trimmed().toInt() : 0;
}

// `count` changes, a quarter each: new tasks, edits, awards, focus choices.
inline void queueChanges(TodoController &todos, RewardController &rewards, int count) {
    for (int i = 0; i < count; ++i) {
        switch (i % 4) {
        case 0: {
            Todo t;
            t.name = QStringLiteral("任务 %1").arg(i);
            t.content = QString();
            t.level = 1;
            t.status = 0;
            t.index = i;
            await(todos.createTodos({t}));
            break;
        }
        case 1: {
            auto edited = std::make_shared<Todo>(*todos.todos().at(0));
            edited->content = QStringLiteral("第 %1 次修改").arg(i);
            await(todos.updateTodo(edited));
            break;
        }
        case 2:
            await(rewards.addPoints(3));
            break;
        default:
            await(todos.setFocusTodo(*todos.todos().at(todos.todos().size() - 1)->id));
            break;
        }
    }
}

} // namespace quillmere::bench
