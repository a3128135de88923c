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
        auto first = login.handleLogin();
        auto second = login.handleLogin(); // pressed again while busy: nothing
        QVERIFY(login.isLoading());
        sync(std::move(first));
        sync(std::move(second));
        QTRY_COMPARE(fx->navigator.top(), QStringLiteral("HomeView"));
        QCOMPARE(fx->navigator.stack().first().properties.value(QStringLiteral("refreshOnOpen")).toBool(), true);
        QCOMPARE(server->requests().size(), 2);
        QVERIFY(login.isSuccess());
    }

    void loginWithoutAnyAnswerReturnsToIdle() {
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
        fx->navigator.replaceAll(QStringLiteral("MyApp"));
        fx->navigator.push(QStringLiteral("RegisterView"));
        RegisterViewModel reg(screenServices(*fx));
        reg.sendDelayMs = 0;
        reg.noticeDelayMs = 0;
        reg.setPassword(QStringLiteral("a"));
        reg.setConfirmation(QStringLiteral("b"));
        sync(reg.handleRegister());
        QCOMPARE(reg.passwordError(), QStringLiteral("两次输入的密码不一致"));
        reg.setPassword(QStringLiteral("ab")); // typing clears the line at once
        QVERIFY(reg.passwordError().isEmpty());

        reg.setPassword(QString());
        reg.setConfirmation(QString());
        sync(reg.handleRegister()); // both empty: passes the match check, caught as missing
        QCOMPARE(fx->notices.text(), QStringLiteral("请填写完整信息"));

        reg.setProperty("userName", QStringLiteral("li"));
        reg.setPassword(QStringLiteral("pw"));
        reg.setConfirmation(QStringLiteral("pw"));
        sync(reg.handleRegister());
        QCOMPARE(fx->navigator.top(), QStringLiteral("MyApp"));
        QCOMPARE(fx->notices.title(), QStringLiteral("注册成功"));
        QCOMPARE(fx->notices.text(), QStringLiteral("欢迎加入 Quillmere，请使用账号密码登录"));
    }
};

QTEST_MAIN(TestLoginRules)
#include "tst_login_rules.moc"
