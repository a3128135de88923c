// The session token in the desktop keychain (run inside a private D-Bus session with an unlocked
// gnome-keyring, see tests/support/with_keyring.sh).
#include "settings/credential_store.h"
#include "sync.h"

#include <QtTest>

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
