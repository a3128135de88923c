// The profile's texts without pixels or a server: the registration date on the user's clock,
// the name's first character, the description on the card and in the editor.
#include "offline_stores_fixture.h"
#include "screen_fixture.h"
#include "user_info_view_model.h"

#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

// Puts a user straight into the auth store, builds a UserInfoViewModel on it and compares the
// texts the view model derives. Qt Test runs init() and cleanup() around every data row, so no
// user or store carries over from one row to the next. The user is set before the view model is
// made, so these tests cover what it shows from the start, not how it follows later changes.
class TestProfileRules : public QObject, OfflineStoresFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void registrationDateOnTheUsersClock_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("stamp"); // as the server writes it: UTC without a zone
        QTest::addColumn<QString>("shown");
        // Shanghai is UTC+8: 20:30 on the 7th is 04:30 on the 8th there.
        QTest::newRow("Shanghai, past midnight there") << QByteArray("Asia/Shanghai") << "2025-03-07T20:30:00" << "2025-03-08";
        // 15:59 UTC is 23:59 in Shanghai, the last minute that still belongs to the 7th.
        QTest::newRow("Shanghai, before midnight there") << QByteArray("Asia/Shanghai") << "2025-03-07T15:59:00" << "2025-03-07";
        // New York is at UTC-5 on this day, as summer time starts on the 9th: 02:30 is 21:30 the
        // evening before.
        QTest::newRow("New York, still the day before") << QByteArray("America/New_York") << "2025-03-08T02:30:00" << "2025-03-07";
        // 05:30 UTC is 00:30 in New York, just past its midnight.
        QTest::newRow("New York, same day") << QByteArray("America/New_York") << "2025-03-08T05:30:00" << "2025-03-08";
    }

    void registrationDateOnTheUsersClock() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, stamp);
        QFETCH(QString, shown);
        // Named so that it lives until the test returns; a temporary would be gone before the date
        // is worked out.
        const ScopedZone inZone(zone);
        User user;
        user.name = QStringLiteral("张三");
        user.createTime = DateTime::parse(stamp);
        fx->auth->setCurrentUser(user);
        UserInfoViewModel vm(screenServices(*fx));
        QCOMPARE(vm.registrationDate(), shown);
    }

    void profileTexts_data() {
        QTest::addColumn<QString>("name");
        // A QVariant can tell "no description" from an empty one; a QString column could not,
        // since null and empty compare as equal.
        QTest::addColumn<QVariant>("description"); // invalid: none
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("editor");
        // With no description the card and the editor fall back to different texts.
        QTest::newRow("Chinese name, no description") << "张三" << QVariant() << "张" << "暂无简介" << "无个人简介";
        QTest::newRow("description") << "alice" << QVariant(QStringLiteral("程序员")) << "a" << "程序员" << "程序员";
        // An empty description counts as a description, so neither fallback appears.
        QTest::newRow("empty description stays empty") << "bob" << QVariant(QString()) << "b" << "" << "";
        // This emoji is four code points (woman, skin tone, joiner, laptop), seven QChars in
        // UTF-16. Taking the first QChar would give half a surrogate pair.
        QTest::newRow("emoji first: one character") << "👩🏽‍💻dev" << QVariant() << "👩🏽‍💻" << "暂无简介" << "无个人简介";
    }

    void profileTexts() {
        QFETCH(QString, name);
        QFETCH(QVariant, description);
        QFETCH(QString, avatar);
        QFETCH(QString, card);
        QFETCH(QString, editor);
        User user;
        user.name = name;
        // toString() on an invalid QVariant gives an empty string, so without this check "none"
        // would turn into "empty" and lose its fallbacks.
        if (description.isValid())
            user.userDescription = description.toString();
        fx->auth->setCurrentUser(user);
        UserInfoViewModel vm(screenServices(*fx));
        QCOMPARE(vm.userName(), name);
        QCOMPARE(vm.avatarText(), avatar);
        QCOMPARE(vm.descriptionText(), card);
        QCOMPARE(vm.editorStartText(), editor);
    }

    void noUserShowsEmptyTexts() {
        // Name, avatar and date become empty, which includes taking the first character of no name
        // at all. The description still uses its two fallbacks.
        fx->auth->setCurrentUser(std::nullopt);
        UserInfoViewModel vm(screenServices(*fx));
        QCOMPARE(vm.userName(), QString());
        QCOMPARE(vm.avatarText(), QString());
        QCOMPARE(vm.registrationDate(), QString());
        QCOMPARE(vm.descriptionText(), QStringLiteral("暂无简介"));
        QCOMPARE(vm.editorStartText(), QStringLiteral("无个人简介"));
    }
};

QTEST_GUILESS_MAIN(TestProfileRules)
#include "tst_profile_rules.moc"
