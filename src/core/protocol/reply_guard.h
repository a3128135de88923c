#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

class QNetworkReply;

namespace quillmere {

// Deletes a QObject from the event loop instead of at once. Coroutines resume inside signals
// (a reply's finished, a timer's timeout); an object they own may still be emitting then, so
// what a coroutine frame owns is released this way.
struct DeleteLater {
    void operator()(QObject *object) const {
        if (object)
            object->deleteLater();
    }
};
template <typename T>
using LaterPtr = std::unique_ptr<T, DeleteLater>;

// Puts limits on one network reply: the wait for its head, the silence between two pieces of
// it, the whole exchange, and the bytes it may bring. A limit that runs out only marks the
// reply and queues its abort: the reply then finishes from the event loop, never inside the
// timer's or the reply's own signal.
class ReplyGuard : public QObject {
    Q_OBJECT

public:
    enum class Failure { None, TimedOut, TooLarge };

    // What a reply may hold that nobody has read yet. Left alone, the network layer takes an
    // answer in as fast as it comes and keeps all of it, whatever its length or framing; with a
    // bound it stops reading from the connection until the bytes are taken.
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    // `maxBytes` bounds the body (a Content-Length above it fails before any of it is read).
    // Call at once after the request was sent, before the event loop runs.
    ReplyGuard(QNetworkReply *reply, qint64 maxBytes);

    // Takes the body in as it arrives, counting it against the limit, for callers that want the
    // whole answer at once (the reply's bounded buffer would otherwise stall them). Past the
    // limit it stops taking and fails the reply as too large.
    void collectBody();
    // The body collected, with whatever the reply still holds (counted too); empty once it
    // failed as too large.
    QByteArray takeBody();

    void limitHead(std::chrono::milliseconds limit);
    void limitIdle(std::chrono::milliseconds limit);
    void limitTotal(std::chrono::milliseconds limit);

    Failure failure() const { return m_failure; }
    qint64 maxBytes() const { return m_maxBytes; }

    // `co_await guard.nextActivity()` resumes the coroutine once the reply has news (head, data,
    // end). The resumption is queued, so the coroutine never runs inside another object's
    // signal, and one that has ended or gone by then is not resumed.
    class ActivityAwaiter {
    public:
        explicit ActivityAwaiter(ReplyGuard *guard) : m_guard(guard) {}
        ~ActivityAwaiter();
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept;
        void await_resume() const noexcept {}

    private:
        QPointer<ReplyGuard> m_guard;
        std::coroutine_handle<> m_handle;
    };
    ActivityAwaiter nextActivity() { return ActivityAwaiter(this); }

private:
    void fail(Failure failure);
    void onProgress(qint64 received, qint64 total);
    void onActivity();
    void collect();
    void wake();

    QPointer<QNetworkReply> m_reply;
    qint64 m_maxBytes;
    Failure m_failure = Failure::None;
    bool m_collecting = false;
    QByteArray m_body;
    std::coroutine_handle<> m_waiting;
    bool m_wakePosted = false;
    QTimer m_head;
    QTimer m_idle;
    QTimer m_total;
};

} // namespace quillmere
