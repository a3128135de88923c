// How long does "马上开始" keep a person waiting? From the press of the sheet's button to focus
// mode on the new task's first step, in the application's own window, against a real
// quillmere-server (SQLite in a temporary folder) and a chat service on loopback that answers at
// once. Each run types a new task, presses "马上开始", waits for focus mode, and goes back home.
// Reported per run: press → focus mode (the screen's flag), press → the first frame drawn after
// it, the chat service's own time (request read to answer written, both requests) and the waiting
// minus that time; then the median and 90th percentile of each. The goal is under 300 ms.
//
//   xvfb-run -a -s '-screen 0 1280x1024x24' build/<dir>/bench/startnow/bench_startnow [runs]
#include "ai/ai_helper.h"
#include "ai/ai_provider.h"
#include "app_services.h"
#include "app_setup.h"
#include "controllers/auth_controller.h"
#include "controllers/todo_controller.h"
#include "feedback/sound_service.h"
#include "focus_view_model.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/navigator.h"
#include "support/random_source.h"
#include "support/screens.h"
#include "window_setting.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

// Drives the real window through a chain of signals and timers, since the measured path is
// asynchronous. `main` brings up the server, the chat stub, the services and the window, then
// hands control to the event loop. From there `next` starts a run by invoking the buttons'
// `clicked` signals, the `pushed` handler finds the new session, and its `focusModeChanged`
// handler records the times, goes back and schedules `next` again. The handlers share `pressed`,
// which is valid only while a run is being timed, and `chatBefore`, the chat total at the press.
// When the wanted number of runs is done, `next` prints the summary and quits.
Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;

namespace {

// Lets the services run without an audio device. `play` finishes at once, so a caller that awaits
// it goes straight on.
class NoSoundPlayer final : public SoundPlayer {
public:
    void setAudioContext() override {}
    QCoro::Task<> play(QUrl) override { co_return; }
};

// Runs a nested event loop until the task has its value, so `main` can wait on a coroutine before
// `app.exec()`. The result sits in an optional, so `T` can't be void.
template <typename T> T await(QCoro::Task<T> &&task) {
    QEventLoop loop;
    std::optional<T> result;
    // The lambda is kept in a named variable because its captures live in the lambda object, which
    // has to outlast the coroutine's suspensions.
    auto runner = [&]() -> QCoro::Task<> {
        result = co_await std::move(task);
        loop.quit();
    };
    [[maybe_unused]] auto running = runner();
    // A task that finishes without suspending has already called `quit()` on a loop that wasn't
    // running, which has no effect; entering `exec()` then would wait forever.
    if (!result)
        loop.exec();
    return std::move(*result);
}

// A chat-completion service on loopback that answers every request at once: whole answers with
// an emoji, streamed answers with three steps. It adds up its own time per request, from the
// whole request read to the answer written.
class InstantChat : public QObject {
public:
    // A running total over all requests. The time for one run is the difference from the value
    // saved at its press.
    qint64 ownNanos = 0;
    int requests = 0;

    InstantChat() {
        // Port 0 lets the system choose a free port; `url()` reads the chosen one back, so it has
        // to be called after this.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One `newConnection` signal may stand for several waiting connections, so the queue
            // is drained.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const QString &path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

private:
    // Called for each piece that arrives. It collects the bytes per socket and returns until the
    // header and the whole body are there, so a request split over several reads still gets one
    // answer.
    void read(QTcpSocket *socket) {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        qsizetype length = 0;
        // Header names are case-insensitive, hence `toLower`. The name with its colon is 15
        // characters long, and `trimmed` drops the space and the trailing carriage return. Without
        // this header the length stays 0 and the request ends with its head.
        for (const QByteArray &line : buffer.left(headEnd).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The 4 is the blank line that closes the head: with the head ending at 180 and a body of
        // 60 bytes, 244 bytes are needed.
        if (buffer.size() < headEnd + 4 + length)
            return;
        QElapsedTimer own;
        own.start();
        // The path alone decides the kind of answer, so this prefix must match the URL given to
        // `providers.plain` in `main`. It is tested before the buffer is cleared.
        const bool whole = buffer.startsWith("POST /api/v3/");
        buffer.clear();
        QByteArray body, type;
        if (whole) {
            const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                      {QStringLiteral("content"), QStringLiteral("📝")}};
            body = QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                              QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}})
                       .toJson(QJsonDocument::Compact);
            type = "application/json; charset=utf-8";
        } else {
            // The doubled backslash sends the JSON escape for a newline, not a raw one, which
            // would be invalid inside a JSON string and would split the event's line. Joined, the
            // three pieces read as three lines, one step on each.
            for (const char *step : {"打开文档\\n", "写第一行\\n", "发出去"})
                body += QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"") + step + "\"}}]}\n\n";
            body += "data: [DONE]\n\n";
            type = "text/event-stream";
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Pushes the bytes to the socket now, so that the write falls inside the time counted as
        // the service's own.
        socket->flush();
        ownNanos += own.nsecsElapsed();
        ++requests;
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Searches the visible items for an object name and gives null when there is none. The walk
// doesn't stop at a match, so with duplicates the last one visited wins; later siblings are
// visited first, so among siblings that is the earliest child.
QQuickItem *named(QQuickWindow *window, const QString &name) {
    // Starting one level up, where there is a parent, also covers items that lie beside the
    // content item.
    QList<QQuickItem *> stack{window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                                  : window->contentItem()};
    QQuickItem *found = nullptr;
    while (!stack.isEmpty()) {
        QQuickItem *item = stack.takeLast();
        if (item->objectName() == name && item->isVisible())
            found = item;
        stack += item->childItems();
    }
    return found;
}

// Picks the value at the nearest rank, without interpolating. For 20 values, p = 0.9 gives 0.9 ×
// 19 + 0.5 = 17.6, so index 17, the 18th smallest. The list is taken by value, so sorting leaves
// the caller's in run order.
double percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype at = std::min(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5));
    return values.at(at);
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    QTemporaryDir dir;
    QProcess server;
    server.setProgram(QStringLiteral(QUILLMERE_SERVER_BINARY));
    server.setArguments({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                         QStringLiteral("0"), QStringLiteral("--database"),
                         QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.sqlite"))});
    server.setStandardErrorFile(dir.filePath(QStringLiteral("stderr")));
    server.start();
    QByteArray out;
    // Waits up to 300 × 100 ms for the first full line, and stops early if the process ends.
    for (int i = 0; i < 300 && !out.contains('\n') && server.state() != QProcess::NotRunning; ++i) {
        server.waitForReadyRead(100);
        out += server.readAllStandardOutput();
    }
    const QByteArray prefix = "listening on ";
    if (!out.startsWith(prefix)) {
        std::fprintf(stderr, "quillmere-server did not start: %s\n", out.constData());
        return 1;
    }
    // The rest of the first line after the prefix is the base URL, with the port the server really
    // got.
    const QUrl serverUrl(
        QString::fromUtf8(out.mid(prefix.size(), out.indexOf('\n') - prefix.size()).trimmed()));

    // The seams take plain pointers to these locals, so they are declared before `services` and
    // destroyed after it.
    InstantChat chat;
    QNetworkAccessManager network;
    InMemoryPreferencesStore cache, preferences;
    InMemoryCredentialStore credentials;
    NoSoundPlayer sound;
    configureApplication();
    AppServices::registerQmlTypes();
    AppSeams seams;
    seams.installation.setServerBaseUrl(serverUrl);
    seams.network = &network;
    seams.clock = &Clock::system();
    seams.random = &RandomSource::system();
    seams.cache = &cache;
    seams.credentials = &credentials;
    seams.preferences = &preferences;
    seams.sound = &sound;
    AppServices services(seams);
    AiProviders providers;
    providers.plain =
        AiProvider{QStringLiteral("sk-bench"), chat.url(QStringLiteral("/api/v3/chat/completions")),
                   QStringLiteral("emoji-model")};
    // The same stub serves both providers; this path lacks the prefix that `InstantChat::read`
    // looks for, so it gets the streamed answer.
    providers.apiConfigs.append({QStringLiteral("sk-bench"), chat.url(QStringLiteral("/v1/chat/completions")),
                                 QStringLiteral("stream-model")});
    services.ai()->setProviders(providers);
    // The database is new in its temporary folder, so the account has to be registered before it
    // can log in.
    if (!await(services.auth()->registerUser(QStringLiteral("bench"), QStringLiteral("pw-bench"))) ||
        !await(services.auth()->login(QStringLiteral("bench"), QStringLiteral("pw-bench")))) {
        std::fprintf(stderr, "could not log in\n");
        return 1;
    }

    QQmlApplicationEngine engine;
    services.attachEngine(engine);
    if (!loadRoot(engine))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    services.attachWindow(window);
    setWindow(window); // sized, centred and shown, as at start-up

    Navigator &navigator = *services.navigator();
    QList<double> toFlag, toFrame, own, net;
    QElapsedTimer pressed;
    qint64 chatBefore = 0;
    // Nanoseconds from press to first frame, -1 while none has come. It is atomic because
    // `frameSwapped` may be emitted on the render thread, and the direct connection below runs the
    // handler there.
    std::atomic<qint64> frameAt{-1};
    int run = 0;
    // Declared ahead of its body because the handlers below schedule it; it is assigned before the
    // event loop starts.
    std::function<void()> next;

    // Focus mode: note the time, then the first frame drawn after it, then back home.
    QObject::connect(&navigator, &Navigator::pushed, &app, [&](const QString &screen) {
        if (screen != Screens::FocusView || !pressed.isValid())
            return;
        auto *session = qobject_cast<FocusViewModel *>(navigator.stack().constLast().model.data());
        if (!session)
            return;
        // With the session as context, the connection goes away when the session object does.
        QObject::connect(session, &FocusViewModel::focusModeChanged, session, [&, session] {
            // The signal also comes when focus mode is left, and only entering it during a timed
            // run counts.
            if (!session->isFocusMode() || !pressed.isValid())
                return;
            const double flag = double(pressed.nsecsElapsed()) / 1e6;
            frameAt = -1;
            // The handler needs its own connection to disconnect itself, and that exists only
            // after `connect` returns; the shared pointer lets it see the value filled in later.
            auto frame = std::make_shared<QMetaObject::Connection>();
            *frame = QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [&, frame] {
                    qint64 none = -1;
                    // Stores the time only if the value is still -1, so a second swap can't
                    // overwrite the first.
                    frameAt.compare_exchange_strong(none, pressed.nsecsElapsed());
                    QObject::disconnect(*frame);
                },
                Qt::DirectConnection);
            // The delay gives the frame time to be swapped before the figures are read. If none
            // came, the time of the flag stands in for it.
            QTimer::singleShot(300, &app, [&, flag] {
                const double chatMs = double(chat.ownNanos - chatBefore) / 1e6;
                const double frameMs = frameAt >= 0 ? double(frameAt) / 1e6 : flag;
                toFlag << flag;
                toFrame << frameMs;
                own << chatMs;
                // Subtracts from the time of the flag, not of the frame: 120 ms with 0.8 ms in the
                // chat service gives 119.2 ms.
                net << flag - chatMs;
                std::printf("run %2d: focus mode %7.1f ms, drawn %7.1f ms, chat service %5.2f ms, waiting "
                            "%7.1f ms (%s)\n",
                            run, flag, frameMs, chatMs, flag - chatMs,
                            qPrintable(session->currentStepText()));
                std::fflush(stdout);
                // Invalidated before going back, so that signals raised while the screens close
                // aren't taken for a new measurement.
                pressed.invalidate();
                navigator.back(); // leaves focus mode
                navigator.back(); // closes the session
                QTimer::singleShot(700, &app, next);
            });
        });
    });

    next = [&] {
        // Tested before the count goes up, so 20 runs mean a 21st call that only reports.
        if (run == runs) {
            std::printf("\n%d runs (median / p90):\n", runs);
            std::printf("  press -> focus mode on step 1:    %7.1f / %7.1f ms\n", percentile(toFlag, 0.5),
                        percentile(toFlag, 0.9));
            std::printf("  press -> that frame drawn:        %7.1f / %7.1f ms\n", percentile(toFrame, 0.5),
                        percentile(toFrame, 0.9));
            std::printf("  chat service's own time:          %7.2f / %7.2f ms\n", percentile(own, 0.5),
                        percentile(own, 0.9));
            std::printf("  waiting minus the chat service:   %7.1f / %7.1f ms  (goal: under 300 ms)\n",
                        percentile(net, 0.5), percentile(net, 0.9));
            app.quit();
            return;
        }
        ++run;
        QQuickItem *add = named(window, QStringLiteral("addButton"));
        if (!add) {
            std::fprintf(stderr, "no add button\n");
            app.exit(1);
            return;
        }
        QMetaObject::invokeMethod(add, "clicked");
        // The pause lets the sheet open, since its field and button are looked up by visible name.
        QTimer::singleShot(400, &app, [&] {
            // Typed: the field hands its text to the sheet's model as it changes.
            QQuickItem *field = named(window, QStringLiteral("addTodoText"));
            QQuickItem *start = named(window, QStringLiteral("addTodoStartNow"));
            if (!field || !start) {
                std::fprintf(stderr, "no add sheet\n");
                app.exit(1);
                return;
            }
            field->setProperty("text", QStringLiteral("写周报 %1").arg(run));
            // The chat total is saved and the clock started right before the press, so work done
            // directly in the click handler is counted.
            chatBefore = chat.ownNanos;
            pressed.start();
            QMetaObject::invokeMethod(start, "clicked");
        });
    };
    QTimer::singleShot(1500, &app, next); // the window is up and has settled
    const int code = app.exec();
    engine.clearComponentCache();
    server.kill();
    // Waits for the process to end before `dir` goes out of scope and removes the database folder.
    server.waitForFinished(5000);
    return code;
}
