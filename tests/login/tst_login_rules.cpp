// The rules behind the login and registration screens without pixels.
#include "login_view_model.h"
#include "screen_fixture.h"
#include "screen_rules_fixture.h"
#include "sync.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

// Drives the login and registration view models against a scripted HTTP server and checks what the
// user is told, which screen is on top and what was sent. Qt Test runs init() before and cleanup()
// after each test function and each data row, so cases do not build on one another. A case makes a
// view model from the fixture's services, sets its fields and passes the handler's result through
// sync() before checking. The functions ending in _data supply the rows that the function of the
// same name fetches.
class TestLoginRules : public QObject, ScreenRulesFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void loginRules() {
        LoginViewModel login(screenServices(*fx));
        login.successDelayMs = 0;
        sync(login.handleLogin()); // empty fields
        QCOMPARE(fx->notices.text(), QStringLiteral("请填写完整信息"));
        // No request at all shows that missing fields are caught locally, before the server is
        // asked.
        QVERIFY(server->requests().isEmpty());

        login.setProperty("userName", QStringLiteral(" "));
        login.setProperty("password", QStringLiteral("bad"));
        sync(login.handleLogin());
        QCOMPARE(fx->notices.title(), QStringLiteral("登录失败"));
        QCOMPARE(fx->notices.text(), QStringLiteral("账号或密码错误"));
        QVERIFY(!login.isLoading());
        // A name of spaces is sent as it is.
        QCOMPARE(QJsonDocument::fromJson(server->requests().last().body).object().value(QStringLiteral("Username")).toString(),
                 QStringLiteral(" "));

        login.setProperty("password", QStringLiteral("good"));
        // Both calls are made before either result goes to sync(), so the second meets a login
        // still in progress. Waiting for the first before making the second would not test a
        // repeated press.
        auto first = login.handleLogin();
        auto second = login.handleLogin(); // pressed again while busy: nothing
        QVERIFY(login.isLoading());
        sync(std::move(first));
        sync(std::move(second));
        // QTRY_COMPARE keeps events running until the value matches or its time runs out, so the
        // screen need not have changed by the time sync() returns.
        QTRY_COMPARE(fx->navigator.top(), QStringLiteral("HomeView"));
        QCOMPARE(fx->navigator.stack().first().properties.value(QStringLiteral("refreshOnOpen")).toBool(), true);
        // One request came from the rejected "bad" password and one from the first press with
        // "good"; neither the empty form nor the second press added any.
        QCOMPARE(server->requests().size(), 2);
        QVERIFY(login.isSuccess());
    }

    void loginWithoutAnyAnswerReturnsToIdle() {
        // This case has a fixture of its own, pointed at an address that refuses connections, so
        // the notices to check are in offline, not in fx.
        StoreFixture offline(ScriptedServer::refusingUrl());
        offline.createStores();
        LoginViewModel login(screenServices(offline));
        login.setProperty("userName", QStringLiteral("a"));
        login.setProperty("password", QStringLiteral("b"));
        sync(login.handleLogin());
        QVERIFY(!login.isLoading());
        QVERIFY(!login.isSuccess());
        QCOMPARE(offline.notices.title(), QStringLiteral("登录失败"));
    }

    void registrationRules() {
        // MyApp goes underneath RegisterView so that a successful registration can be seen to
        // return to it.
        fx->navigator.replaceAll(QStringLiteral("MyApp"));
        fx->navigator.push(QStringLiteral("RegisterView"));
        RegisterViewModel reg(screenServices(*fx));
        reg.sendDelayMs = 0;
        reg.noticeDelayMs = 0;
        // Both values are also under 8 characters, yet the mismatch is what gets reported: the
        // match check comes before the length check.
        reg.setPassword(QStringLiteral("a"));
        reg.setConfirmation(QStringLiteral("b"));
        sync(reg.handleRegister());
        QCOMPARE(reg.passwordError(), QStringLiteral("两次输入的密码不一致"));
        reg.setPassword(QStringLiteral("ab")); // typing clears the line at once
        // The fields still differ here ("ab" and "b"), so the line goes away because of the edit,
        // not because a new check passed.
        QVERIFY(reg.passwordError().isEmpty());

        reg.setPassword(QString());
        reg.setConfirmation(QString());
        sync(reg.handleRegister()); // both empty: passes the match check, caught as missing
        QCOMPARE(fx->notices.text(), QStringLiteral("请填写完整信息"));

        reg.setProperty("userName", QStringLiteral("li"));
        reg.setPassword(QStringLiteral("pw-li-secret"));
        reg.setConfirmation(QStringLiteral("pw-li-secret"));
        sync(reg.handleRegister());
        QCOMPARE(fx->navigator.top(), QStringLiteral("MyApp"));
        QCOMPARE(fx->notices.title(), QStringLiteral("注册成功"));
        QCOMPARE(fx->notices.text(), QStringLiteral("欢迎加入 Quillmere，请使用账号密码登录"));
    }

    // New passwords need 8 characters (not UTF-16 units); the screen says so without sending.
    void shortPasswordsAreRefusedBeforeSending_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sent");
        QTest::newRow("7 letters") << QStringLiteral("1234567") << false;
        QTest::newRow("8 letters") << QStringLiteral("12345678") << true;
        // These seven characters take 21 bytes in UTF-8, so counting bytes instead of characters
        // would wrongly let them through.
        QTest::newRow("7 Chinese characters") << QStringLiteral("我的七个字密码") << false;
        QTest::newRow("8 Chinese characters") << QStringLiteral("我的八个字的密码") << true;
        // Four emoji are eight UTF-16 units but four characters.
        QTest::newRow("4 emoji") << QStringLiteral("😀😀😀😀") << false;
    }

    void shortPasswordsAreRefusedBeforeSending() {
        QFETCH(QString, password);
        QFETCH(bool, sent);
        fx->navigator.replaceAll(QStringLiteral("MyApp"));
        fx->navigator.push(QStringLiteral("RegisterView"));
        RegisterViewModel reg(screenServices(*fx));
        reg.sendDelayMs = 0;
        reg.noticeDelayMs = 0;
        reg.setProperty("userName", QStringLiteral("li"));
        reg.setPassword(password);
        reg.setConfirmation(password);
        sync(reg.handleRegister());
        QCOMPARE(server->requests().size(), sent ? 1 : 0);
        if (sent) {
            QVERIFY(reg.passwordError().isEmpty());
            QCOMPARE(fx->notices.title(), QStringLiteral("注册成功"));
            return;
        }
        QCOMPARE(reg.passwordError(), QStringLiteral("密码至少需要 8 个字符"));
        QVERIFY(!reg.isLoading());
        QCOMPARE(fx->navigator.top(), QStringLiteral("RegisterView"));
        // For the emoji row this gives 5 characters, still too short and no longer equal to the
        // confirmation, and the line must clear all the same.
        reg.setPassword(password + QStringLiteral("1")); // typing clears the line
        QVERIFY(reg.passwordError().isEmpty());
    }

    // A throttling or busy server is named as such, not as a wrong password or no network.
    void busyServerIsNamed_data() {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("login 429") << false << 429 << QStringLiteral("操作过于频繁，请稍后再试");
        QTest::newRow("login 503") << false << 503 << QStringLiteral("服务器繁忙，请稍后再试");
        QTest::newRow("register 429") << true << 429 << QStringLiteral("操作过于频繁，请稍后再试");
        QTest::newRow("register 503") << true << 503 << QStringLiteral("服务器繁忙，请稍后再试");
    }

    void busyServerIsNamed() {
        QFETCH(bool, registering);
        QFETCH(int, status);
        QFETCH(QString, text);
        server->setHandler([status](const ScriptedServer::Request &) {
            ScriptedServer::Response refused;
            refused.status = status;
            // None of the expected texts matches this body, so the wording has to follow from the
            // status code.
            refused.body = R"({"error":"try again later"})";
            return refused;
        });
        if (registering) {
            fx->navigator.replaceAll(QStringLiteral("MyApp"));
            fx->navigator.push(QStringLiteral("RegisterView"));
            RegisterViewModel reg(screenServices(*fx));
            reg.sendDelayMs = 0;
            reg.setProperty("userName", QStringLiteral("li"));
            reg.setPassword(QStringLiteral("pw-li-secret"));
            reg.setConfirmation(QStringLiteral("pw-li-secret"));
            sync(reg.handleRegister());
            QVERIFY(!reg.isLoading());
            QCOMPARE(fx->navigator.top(), QStringLiteral("RegisterView"));
            QCOMPARE(fx->notices.title(), QStringLiteral("注册失败"));
        } else {
            LoginViewModel login(screenServices(*fx));
            login.successDelayMs = 0;
            login.setProperty("userName", QStringLiteral("li"));
            login.setProperty("password", QStringLiteral("pw-li-secret"));
            sync(login.handleLogin());
            QVERIFY(!login.isLoading());
            QVERIFY(!fx->auth->isLoggedIn());
            QCOMPARE(fx->notices.title(), QStringLiteral("登录失败"));
        }
        // Both branches share this check because the expected text depends on the status alone;
        // only the title tells login from registration.
        QCOMPARE(fx->notices.text(), text);
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included after it for the
// test to link.
QTEST_MAIN(TestLoginRules)
#include "tst_login_rules.moc"
