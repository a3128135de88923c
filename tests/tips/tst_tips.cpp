// The tip card and the tips editor with the real stores against a scripted task server: the
// draw, hiding and drawing again, the editor's checks, renumbering and a refused save.
#include "scripted_server.h"
#include "store_fixture.h"
#include "screen_fixture.h"
#include "sync.h"
#include "tip_edit_view_model.h"
#include "tips_view_model.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

std::shared_ptr<Tip> tip(const QString &content, std::optional<QString> confirmation = QStringLiteral("好的")) {
    return std::make_shared<Tip>(Tip{content, confirmation});
}

QStringList contents(TodoController *todos) {
    QStringList out;
    for (const auto &t : todos->tips().items())
        out << t->content.value_or(QString());
    return out;
}

} // namespace

class TestTips : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<StoreFixture> fx;

    QList<ScriptedServer::Request> tipPosts() const {
        QList<ScriptedServer::Request> out;
        for (const auto &r : server->requests())
            if (r.method == "POST" && r.target == "/api/Tip")
                out << r;
        return out;
    }
    std::unique_ptr<TipEditViewModel> editor() {
        return std::make_unique<TipEditViewModel>(screenServices(*fx));
    }

private slots:
    void initTestCase() {
    }
    void init() {
        server = std::make_unique<ScriptedServer>();
        fx = std::make_unique<StoreFixture>(server->url());
        fx->createStores();
    }
    void cleanup() {
        fx.reset();
        server.reset();
    }

    // ---- the tip card

    // The card draws with the injected source when it starts and after each acknowledgement;
    // acknowledging awards with a short burst, hides the card, and the next apply shows it.
    void cardDrawsHidesAndDrawsAgain() {
        fx->todos->tips().replaceAll({tip(u"先做五分钟"_qs), tip(u"喝口水"_qs, std::nullopt), tip(u"站起来走走"_qs)});
        Mt19937Random random(11), twin(11);
        ScreenServices services = screenServices(*fx);
        services.random = &random;
        TipsViewModel card(services);
        const int first = int(twin.nextInt(0, 2));
        QCOMPARE(card.tipIndex(), first);
        QVERIFY(card.shown());
        QCOMPARE(card.content(), contents(fx->todos).at(first));

        server->enqueue(200, "1234", "text/plain");
        QSignalSpy changes(&card, &TipsViewModel::changed);
        card.acknowledge();
        QVERIFY(!fx->todos->showTip());
        QVERIFY(!card.shown());
        QCOMPARE(card.tipIndex(), first); // drawn again only after the fade
        QTRY_COMPARE(fx->feedback.confetti, QList<int>{TipsViewModel::kConfettiTicks});
        QCOMPARE(server->requests().at(0).target, QByteArray("/Reward/points"));
        const int second = int(twin.nextInt(0, 2));
        QTRY_COMPARE(card.tipIndex(), second);
        QVERIFY(!card.shown());
        card.acknowledge(); // a hidden card awards nothing
        QCOMPARE(server->requests().size(), 1);

        fx->todos->setShowTip(true); // as every apply of the account does
        QVERIFY(card.shown());
        fx->todos->tips().replaceAll({tip(u"喝口水"_qs, std::nullopt)});
        QCOMPARE(card.shown(), second == 0);
    }

    void buttonTextAndLateTips() {
        Mt19937Random random(3);
        ScreenServices services = screenServices(*fx);
        services.random = &random;
        TipsViewModel card(services);
        QCOMPARE(card.tipIndex(), 0);
        QVERIFY(!card.shown()); // no tips yet
        fx->todos->tips().replaceAll({tip(u"喝口水"_qs, std::nullopt), tip(u"站起来"_qs)});
        QCOMPARE(card.tipIndex(), 0); // tips that arrive later do not draw
        QVERIFY(card.shown());
        QCOMPARE(card.buttonText(), u"OK"_qs);
        fx->todos->tips().replaceAll({tip(u"喝口水"_qs, u"我知道了"_qs)});
        QCOMPARE(card.buttonText(), u"我知道了"_qs);
    }

    // ---- the editor

    void blankTextsAreRefused_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("confirmation");
        QTest::newRow("blank tip") << "   " << "好的";
        QTest::newRow("blank confirmation") << "喝口水" << " \t";
        QTest::newRow("both empty") << "" << "";
    }
    void blankTextsAreRefused() {
        QFETCH(QString, content);
        QFETCH(QString, confirmation);
        fx->todos->tips().replaceAll({tip(u"先做五分钟"_qs)});
        auto vm = editor();
        QVERIFY(!vm->save(-1, content, confirmation));
        QVERIFY(!vm->save(0, content, confirmation));
        QCOMPARE(contents(fx->todos), QStringList{u"先做五分钟"_qs});
        QCOMPARE(fx->notices.history().size(), 2);
        QCOMPARE(fx->notices.history()[0].title, u"提示"_qs);
        QCOMPARE(fx->notices.history()[0].text, u"请填写完整信息"_qs);
        QCOMPARE(fx->notices.history()[0].style.background, 0xFFFFE0B2u);
        QCOMPARE(fx->notices.history()[0].style.textColor, 0xFFE65100u);
        QVERIFY(!fx->notices.history()[0].style.atBottom);
        QTest::qWait(50); // room for a request, were one on its way
        QVERIFY(server->requests().isEmpty());
    }

    // A new tip is appended, an edited one replaced in place, both trimmed, and the whole list
    // is sent; the sheet closes once the server answered.
    void saveAppendsOrReplacesAndSendsTheList() {
        fx->todos->tips().replaceAll({tip(u"先做五分钟"_qs), tip(u"喝口水"_qs)});
        auto vm = editor();
        QSignalSpy saved(vm.get(), &TipEditViewModel::saved);
        server->enqueue(200, "[]");
        QVERIFY(vm->save(-1, u"  站起来走走 \n"_qs, u" 好 "_qs));
        QCOMPARE(contents(fx->todos), (QStringList{u"先做五分钟"_qs, u"喝口水"_qs, u"站起来走走"_qs}));
        QCOMPARE(*fx->todos->tips().at(2)->confirmation, u"好"_qs);
        QTRY_COMPARE(saved.size(), 1);
        server->enqueue(200, "[]");
        QVERIFY(vm->save(0, u"先做两分钟"_qs, u"行"_qs));
        QTRY_COMPARE(saved.size(), 2);
        QCOMPARE(contents(fx->todos), (QStringList{u"先做两分钟"_qs, u"喝口水"_qs, u"站起来走走"_qs}));
        const auto posts = tipPosts();
        QCOMPARE(posts.size(), 2);
        const QJsonArray sent = QJsonDocument::fromJson(posts[1].body).array();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].toObject()[u"content"_qs].toString(), u"先做两分钟"_qs);
        QCOMPARE(sent[0].toObject()[u"confirmation"_qs].toString(), u"行"_qs);
        QVERIFY(fx->notices.history().isEmpty());
    }

    // Deleting the first of three: the rest move up (numbered 1 and 2 by their position), and
    // the notice shows once the server stored the list.
    void deleteRenumbersAndNoticesWhenStored() {
        fx->todos->tips().replaceAll({tip(u"一"_qs), tip(u"二"_qs), tip(u"三"_qs)});
        auto vm = editor();
        ScriptedServer::Response slow;
        slow.status = 200;
        slow.body = "[]";
        slow.headDelayMs = 200;
        server->enqueue(slow);
        vm->deleteTip(0);
        QCOMPARE(contents(fx->todos), (QStringList{u"二"_qs, u"三"_qs}));
        QCOMPARE(vm->tipsModel()->rowCount(), 2);
        QVERIFY(fx->notices.history().isEmpty());
        QTRY_COMPARE(fx->notices.history().size(), 1);
        const auto notice = fx->notices.history()[0];
        QCOMPARE(notice.title, u"已删除"_qs);
        QCOMPARE(notice.text, u"该贴士已移除"_qs);
        QVERIFY(notice.style.atBottom);
        QCOMPARE(notice.style.durationMs, UndoCenter::kDelayMs); // as long as "撤销" is offered
        QCOMPARE(fx->notices.actionText(), UndoCenter::kActionText);
        vm->deleteTip(5); // out of range: nothing
        QTest::qWait(50); // room for a request, were one on its way
        QCOMPARE(tipPosts().size(), 1);
    }

    // A double press on "保存" (or on a card's delete) while the list is on its way stores one
    // change: the second press does nothing.
    void doublePressStoresOnce_data() {
        QTest::addColumn<bool>("isDelete");
        QTest::newRow("save") << false;
        QTest::newRow("delete") << true;
    }
    void doublePressStoresOnce() {
        QFETCH(bool, isDelete);
        fx->todos->tips().replaceAll({tip(u"一"_qs), tip(u"二"_qs), tip(u"三"_qs)});
        auto vm = editor();
        QSignalSpy saved(vm.get(), &TipEditViewModel::saved);
        ScriptedServer::Response slow;
        slow.body = "[]";
        slow.headDelayMs = 200;
        server->setHandler([slow](const ScriptedServer::Request &) { return slow; });
        const auto press = [&] {
            if (isDelete)
                vm->deleteTip(0);
            else
                vm->save(-1, u"四"_qs, u"好"_qs);
        };
        press();
        QVERIFY(vm->busy());
        QTest::qWait(50); // a second press while the first is on its way
        press();
        QTRY_VERIFY(!vm->busy());
        QTest::qWait(100); // room for a request, were one on its way
        QCOMPARE(tipPosts().size(), 1);
        QCOMPARE(contents(fx->todos), isDelete ? (QStringList{u"二"_qs, u"三"_qs})
                                               : (QStringList{u"一"_qs, u"二"_qs, u"三"_qs, u"四"_qs}));
        QCOMPARE(saved.size(), isDelete ? 0 : 1);
    }

    // A refused save or delete keeps the change on screen and says it was not saved; no
    // "deleted" notice.
    void refusedSaveIsShown_data() {
        QTest::addColumn<bool>("isDelete");
        QTest::addColumn<int>("status");
        QTest::newRow("save, server error") << false << 500;
        QTest::newRow("delete, server error") << true << 500;
        QTest::newRow("save, refused") << false << 400;
    }
    void refusedSaveIsShown() {
        QFETCH(bool, isDelete);
        QFETCH(int, status);
        fx->todos->tips().replaceAll({tip(u"一"_qs), tip(u"二"_qs)});
        auto vm = editor();
        QSignalSpy saved(vm.get(), &TipEditViewModel::saved);
        server->enqueue(status, R"({"error":"no"})");
        if (isDelete)
            vm->deleteTip(1);
        else
            QVERIFY(vm->save(1, u"二改"_qs, u"好"_qs));
        QTRY_COMPARE(fx->notices.history().size(), 1);
        QCOMPARE(fx->notices.history()[0].title, TipEditViewModel::kNotSavedTitle);
        QCOMPARE(fx->notices.history()[0].text, TipEditViewModel::kNotSavedText);
        QCOMPARE(contents(fx->todos), isDelete ? QStringList{u"一"_qs} : (QStringList{u"一"_qs, u"二改"_qs}));
        QCOMPARE(saved.size(), isDelete ? 0 : 1);
    }
};

QTEST_MAIN(TestTips)
#include "tst_tips.moc"
