#include "reply_guard.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace quillmere {

ReplyGuard::ReplyGuard(QNetworkReply *reply, qint64 maxBytes) : m_reply(reply), m_maxBytes(maxBytes) {
    // The bound reaches the network thread only once the request is under way there: at once
    // for a request without a body, from the event loop for one with a body (its start is
    // queued), so it is given again from the event loop, right after that start.
    reply->setReadBufferSize(kReadBufferBytes);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);
    for (QTimer *timer : {&m_head, &m_idle, &m_total}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] { fail(Failure::TimedOut); });
    }
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        m_head.stop();
        const QVariant length = m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        if (length.isValid() && length.toLongLong() > m_maxBytes)
            fail(Failure::TooLarge);
        onActivity();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (m_collecting)
            collect();
        onActivity();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &ReplyGuard::onProgress);
    connect(reply, &QNetworkReply::uploadProgress, this, [this] {
        if (m_idle.isActive())
            m_idle.start();
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_head.stop();
        m_idle.stop();
        m_total.stop();
        wake();
    });
}

ReplyGuard::ActivityAwaiter::~ActivityAwaiter() {
    // A coroutine destroyed while it waits must never be resumed.
    if (m_guard && m_handle && m_guard->m_waiting == m_handle)
        m_guard->m_waiting = {};
}

void ReplyGuard::ActivityAwaiter::await_suspend(std::coroutine_handle<> handle) noexcept {
    m_handle = handle;
    m_guard->m_waiting = handle;
    // News that came while the coroutine was running still counts.
    if (m_guard->m_reply && m_guard->m_reply->isFinished())
        m_guard->wake();
}

void ReplyGuard::wake() {
    if (m_wakePosted)
        return;
    m_wakePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_wakePosted = false;
            if (const auto waiting = std::exchange(m_waiting, {}))
                waiting.resume();
        },
        Qt::QueuedConnection);
}

void ReplyGuard::limitHead(std::chrono::milliseconds limit) { m_head.start(limit); }
void ReplyGuard::limitIdle(std::chrono::milliseconds limit) { m_idle.start(limit); }
void ReplyGuard::limitTotal(std::chrono::milliseconds limit) { m_total.start(limit); }

void ReplyGuard::collectBody() {
    m_collecting = true;
    collect();
}

void ReplyGuard::collect() {
    if (!m_reply || m_failure == Failure::TooLarge)
        return;
    // Never more than one byte past the limit, whatever the reply holds.
    const QByteArray bytes = m_reply->read(m_maxBytes - m_body.size() + 1);
    m_body += bytes;
    if (m_body.size() > m_maxBytes) {
        m_body.clear();
        fail(Failure::TooLarge);
    }
}

QByteArray ReplyGuard::takeBody() {
    // finished may come before the last readyRead was served.
    m_collecting = true;
    while (m_reply && m_failure != Failure::TooLarge && m_reply->bytesAvailable() > 0)
        collect();
    return std::exchange(m_body, {});
}

void ReplyGuard::onActivity() {
    if (m_idle.isActive())
        m_idle.start();
    wake();
}

void ReplyGuard::onProgress(qint64 received, qint64 total) {
    if (received > m_maxBytes || total > m_maxBytes)
        fail(Failure::TooLarge);
}

void ReplyGuard::fail(Failure failure) {
    if (m_failure != Failure::None)
        return;
    m_failure = failure;
    m_head.stop();
    m_idle.stop();
    m_total.stop();
    // The waiting coroutine wakes when the aborted reply finishes, from the event loop.
    if (m_reply)
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

} // namespace quillmere
