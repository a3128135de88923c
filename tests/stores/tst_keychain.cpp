// The session token in the desktop keychain (run inside a private D-Bus session with an unlocked
// gnome-keyring, see tests/support/with_keyring.sh).
#include "settings/credential_store.h"
#include "sync.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

#include <csignal>

using namespace quillmere;
using namespace quillmere::test;

class TestKeychain : public QObject {
    Q_OBJECT

private slots:
    void storesReadsAndRemovesTheToken() {
        if (qEnvironmentVariableIsSet("QUILLMERE_NO_KEYCHAIN"))
            QSKIP("runs with the private keyring only");
        KeychainCredentialStore store(QStringLiteral("Quillmere tests"));
        QVERIFY(!sync(store.read(QStringLiteral("token"))));
        QVERIFY(sync(store.write(QStringLiteral("token"), QStringLiteral("secret-token-1"))));
        // A second store object (a later start) finds the same token.
        KeychainCredentialStore later(QStringLiteral("Quillmere tests"));
        QCOMPARE(sync(later.read(QStringLiteral("token"))), QStringLiteral("secret-token-1"));
        QVERIFY(sync(later.write(QStringLiteral("token"), QString())));
        QCOMPARE(sync(store.read(QStringLiteral("token"))), QString()); // an empty token is still a token
        QVERIFY(sync(store.remove(QStringLiteral("token"))));
        QVERIFY(!sync(store.read(QStringLiteral("token"))));
        QVERIFY(sync(store.remove(QStringLiteral("token")))); // removing nothing is fine
    }

    void jobsThatAnswerAfterTheirLimitFinishHarmlessly() {
        // A keyring that prompts answers whenever the user does. Here the keyring daemon is
        // stopped, so every call runs out of time, and then resumed, so the abandoned jobs
        // finish long after the store gave up on them.
        if (qEnvironmentVariableIsSet("QUILLMERE_NO_KEYCHAIN"))
            QSKIP("runs with the private keyring only");
        const QDBusReply<uint> pid =
            QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
        QVERIFY2(pid.isValid(), "no Secret Service on the private session bus");
        KeychainCredentialStore patient(QStringLiteral("Quillmere late tests"), std::chrono::seconds(10));
        QVERIFY(sync(patient.write(QStringLiteral("token"), QStringLiteral("before"))));
        KeychainCredentialStore store(QStringLiteral("Quillmere late tests"), std::chrono::milliseconds(400));

        QCOMPARE(::kill(pid_t(pid.value()), SIGSTOP), 0);
        const bool wrote = sync(store.write(QStringLiteral("token"), QStringLiteral("late-token")));
        const std::optional<QString> read = sync(store.read(QStringLiteral("token")));
        const bool removed = sync(store.remove(QStringLiteral("other")));
        QCOMPARE(::kill(pid_t(pid.value()), SIGCONT), 0);
        QVERIFY(!wrote);
        QVERIFY(!read);
        QVERIFY(!removed);

        // The late answers arrive now; their jobs must end without touching freed memory. The
        // keyring answers in order, so the late write is in once a later read sees it.
        QTRY_COMPARE_WITH_TIMEOUT(sync(patient.read(QStringLiteral("token"))), std::optional<QString>(QStringLiteral("late-token")),
                                  15000);
        QVERIFY(sync(patient.remove(QStringLiteral("token"))));
    }

    void noKeychainMeansNoSessionNotAHang() {
        // Without a session bus there is no Secret Service: the calls end with nothing.
        if (!qEnvironmentVariableIsSet("QUILLMERE_NO_KEYCHAIN"))
            QSKIP("runs without a session bus only");
        KeychainCredentialStore store(QStringLiteral("Quillmere tests"), std::chrono::seconds(3));
        QVERIFY(!sync(store.write(QStringLiteral("token"), QStringLiteral("x"))));
        QVERIFY(!sync(store.read(QStringLiteral("token"))));

    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
