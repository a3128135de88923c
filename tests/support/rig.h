#pragma once
// The base layer of the test rig, shared by the stores' layer (StoreFixture) and the
// application's (AppRig): the seams every layer fakes the same way, the rig's fixed "now", and
// the one launcher of real task servers (task_server.h). The zone is the test zone
// (test_zone.h), set before main().

#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/random_source.h"
#include "task_server.h"
#include "test_zone.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

#include <memory>
#include <utility>

namespace quillmere::test {

// 2026-12-14 02:00:00 UTC: 10:00 on a Monday in the test zone.
inline constexpr qint64 kRigNowMicros = 1'797'213'600LL * 1'000'000;

// A network manager that remembers the order in which requests were sent ("METHOD /path");
// the server may receive them in another order, on parallel connections. It also knows how many
// are still waiting for their answers, so a test can wait for them instead of for a while.
class RecordingNetworkAccessManager final : public QNetworkAccessManager {
public:
    QList<QByteArray> sent;
    int unanswered() const { return m_unanswered; }
    // Waits until every request sent so far has its answer and what awaited the answer has run
    // (it resumes from the event loop, a few queued steps later). False when one is still out.
    bool waitAnswered(int timeoutMs = 10000) {
        if (!QTest::qWaitFor([this] { return m_unanswered == 0; }, timeoutMs))
            return false;
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return true;
    }

    // Replies still alive die with the base class, after this part is gone: stop counting first.
    ~RecordingNetworkAccessManager() override {
        for (QNetworkReply *reply : findChildren<QNetworkReply *>())
            reply->disconnect(this);
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *body) override {
        const QByteArray method = op == CustomOperation
                                      ? request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray()
                                      : QByteArray();
        sent << method + ' ' + request.url().path(QUrl::FullyEncoded).toUtf8();
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, body);
        ++m_unanswered;
        // Answered, or gone without an answer: counted once either way.
        auto done = [this, counted = std::make_shared<bool>(false)] {
            if (!std::exchange(*counted, true))
                --m_unanswered;
        };
        connect(reply, &QNetworkReply::finished, this, done);
        connect(reply, &QObject::destroyed, this, done);
        return reply;
    }

private:
    int m_unanswered = 0;
};

// The seams both layers hand to the code under test.
struct RigSeams {
    RecordingNetworkAccessManager network;
    InMemoryPreferencesStore cache;
    InMemoryCredentialStore credentials;
    // At kRigNowMicros until the test moves it.
    ManualClock clock{kRigNowMicros};
    Mt19937Random random{7};
};

} // namespace quillmere::test
