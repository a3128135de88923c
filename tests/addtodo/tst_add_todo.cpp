// Adding tasks end to end: the real task server for the tasks, a scripted chat-completion server
// for the emoji.
#include "add_todo.h"
#include "ai/ai_helper.h"
#include "scripted_server.h"
#include "store_fixture.h"
#include "support/colors.h"
#include "support/console.h"
#include "sync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;
using namespace std::chrono_literals;

namespace {

const QString kRed = QStringLiteral("4294198070");

QByteArray wholeAnswer(const QString &content) {
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
    QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

// The prompt that the AI server received.
QString promptOf(const ScriptedServer::Request &request) {
    return QJsonDocument::fromJson(request.body)
        .object()
        .value(QStringLiteral("messages"))
        .toArray()
        .first()
        .toObject()
        .value(QStringLiteral("content"))
        .toString();
}

} // namespace

class TestAddTodo : public QObject {
    Q_OBJECT

    LocalTaskServer taskServer;
    ScriptedServer aiServer;
    QNetworkAccessManager aiNetwork;
    std::unique_ptr<StoreFixture> fx;
    std::unique_ptr<AiHelper> ai;
    int userCounter = 0;

    void newAccount(const QUrl &taskServerUrl) {
        fx = std::make_unique<StoreFixture>(taskServerUrl);
        fx->createStores();
        ai = std::make_unique<AiHelper>(&aiNetwork, &fx->notices, fx->clock);
        AiProviders providers;
        QUrl plain = aiServer.url();
        plain.setPath(QStringLiteral("/api/v3/chat/completions"));
        providers.plain = AiProvider{QStringLiteral("sk-test"), plain, QStringLiteral("doubao-1-5-lite-32k-250115")};
        ai->setProviders(providers);
        ai->setLimits(2s, 2s);
        aiServer.clearRequests();
    }

    void loggedInAccount() {
        newAccount(taskServer.url());
        const QString name = QStringLiteral("adder%1").arg(++userCounter);
        QVERIFY(sync(fx->auth->registerUser(name, QStringLiteral("pw-") + name)));
        QVERIFY(sync(fx->auth->login(name, QStringLiteral("pw-") + name)));
        sync(fx->todos->fetchAllTodos());
    }

    add_todo::Context context(int *veilClosed) {
        return {fx->todos, ai.get(), &fx->notices, &fx->clock, [veilClosed] { ++*veilClosed; }};
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(LocalTaskServer::binaryPath()), "quillmere-server is not built");
        QVERIFY(taskServer.start());
    }

    void cleanup() {
        fx.reset();
        ai.reset();
        add_todo::takeUnsavedText();
    }

    void emojiMatchedByPosition_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("aiStatus");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("emojiFailed");

        QTest::newRow("four lines: blank and spaced lines")
            << QStringLiteral("读书\n\n  跑步  \n") << 200 << QStringLiteral("📚\n🏃")
            << QStringList{QStringLiteral("📚 读书"), QStringLiteral("🏃 跑步")} << false;
        QTest::newRow("too few answer lines")
            << QStringLiteral("读书\n跑步") << 200 << QStringLiteral("📚")
            << QStringList{QStringLiteral("📚 读书"), QStringLiteral("跑步")} << true;
        QTest::newRow("several emoji on one line")
            << QStringLiteral("读书\n跑步") << 200 << QStringLiteral("📚🏃\n🎯")
            << QStringList{QStringLiteral("📚🏃 读书"), QStringLiteral("🎯 跑步")} << false;
        QTest::newRow("ZWJ emoji is kept as its parts")
            << QStringLiteral("写代码") << 200 << QString::fromUtf8("\xF0\x9F\xA7\x91\xE2\x80\x8D\xF0\x9F\x92\xBB")
            << QStringList{QString::fromUtf8("\xF0\x9F\xA7\x91\xF0\x9F\x92\xBB 写代码")} << false;
        QTest::newRow("numbered answer keeps digits, drops dots, words and variation selectors")
            << QStringLiteral("读书\n跑步\n喝水") << 200 << QString::fromUtf8("1. 📚 读书\n2. 🏃\n3. ❤\xEF\xB8\x8F ok")
            << QStringList{QStringLiteral("1📚 读书"), QStringLiteral("2🏃 跑步"), QString::fromUtf8("3❤ 喝水")} << false;
        QTest::newRow("extra answer lines are ignored")
            << QStringLiteral("读书") << 200 << QStringLiteral("📚\n🏃\n🎯") << QStringList{QStringLiteral("📚 读书")} << false;
        // An empty answer line still gives its task the blank that follows an emoji.
        QTest::newRow("leading empty answer line shifts the emoji; the first task gets only the blank")
            << QStringLiteral("读书\n跑步") << 200 << QStringLiteral("\n📚")
            << QStringList{QStringLiteral(" 读书"), QStringLiteral("📚 跑步")} << false;
        QTest::newRow("answer without any emoji: one empty line, the first task gets the blank")
            << QStringLiteral("读书\n跑步\n喝水") << 200 << QStringLiteral("好的，没问题！")
            << QStringList{QStringLiteral(" 读书"), QStringLiteral("跑步"), QStringLiteral("喝水")} << true;
        QTest::newRow("failed AI call: the empty answer gives the first task the blank")
            << QStringLiteral("读书\n跑步") << 500 << QString()
            << QStringList{QStringLiteral(" 读书"), QStringLiteral("跑步")} << true;
        // Status 0: the service takes the connection and never answers.
        QTest::newRow("AI service that never answers: the same, after the time limit")
            << QStringLiteral("读书\n跑步") << 0 << QString()
            << QStringList{QStringLiteral(" 读书"), QStringLiteral("跑步")} << true;
    }
    void emojiMatchedByPosition() {
        QFETCH(QString, text);
        QFETCH(int, aiStatus);
        QFETCH(QString, answer);
        QFETCH(QStringList, names);
        QFETCH(bool, emojiFailed);
        loggedInAccount();
        // One task already there, with index 5: the batch gets 6.
        Todo existing;
        existing.name = QStringLiteral("旧任务");
        existing.index = 5;
        existing.level = 1;
        existing.status = 0;
        QVERIFY(sync(fx->todos->createTodo({existing})));

        if (aiStatus == 0) {
            ScriptedServer::Response silent;
            silent.neverAnswer = true;
            aiServer.enqueue(silent);
        } else {
            aiServer.enqueue(aiStatus, aiStatus == 200 ? wholeAnswer(answer) : QByteArray("{}"));
        }
        ConsoleCapture console;
        int veilClosed = 0;
        QVERIFY(sync(add_todo::DoAddTodo(text, kRed, context(&veilClosed))));
        QCOMPARE(veilClosed, 1);
        QCOMPARE(console.contains(add_todo::kEmojiFailedLine), emojiFailed);

        QCOMPARE(aiServer.requests().size(), 1);
        QStringList plainNames;
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                plainNames << line.trimmed();
        QCOMPARE(promptOf(aiServer.requests().first()), add_todo::emojiPrompt(plainNames));
        QVERIFY(promptOf(aiServer.requests().first()).endsWith(QStringLiteral("不要回复任何多余字符!!!\n我的任务是:\n") + plainNames.join(QLatin1Char('\n')) + QLatin1Char('\n')));

        QTRY_COMPARE(fx->todos->todos().size(), qsizetype(1 + names.size()));
        QCOMPARE(fx->todoNames().mid(1), names);
        for (qsizetype i = 1; i < fx->todos->todos().size(); ++i) {
            const Todo &t = *fx->todos->todos().at(i);
            QVERIFY(t.id);
            QCOMPARE(t.index, 6);
            QCOMPARE(t.level, 1);
            QCOMPARE(t.status, 0);
            QCOMPARE(t.color, kRed);
            QCOMPARE(t.content, QString());
            QVERIFY(!t.completeTime);
        }
        // Only the AI client's own notice, when the call failed.
        QCOMPARE(fx->notices.history().size(), aiStatus == 200 ? 0 : 1);
        if (aiStatus == 0) {
            QCOMPARE(fx->notices.history().first().title, AiHelper::kFailedTitle);
            QCOMPARE(fx->notices.history().first().text, QStringLiteral("AI 服务太久没有回应，请稍后再试"));
        }
        // What the server stored is what the list shows.
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todoNames().mid(1), names);
    }

    // Without a chat service the tasks go in as typed, nothing is asked, and how to set a service
    // up is said once, in Chinese, however many batches are added.
    void withoutAServiceTasksGoInPlainlyAndTheHintShowsOnce() {
        loggedInAccount();
        ai->setProviders({});
        fx->notices.clearHistory();
        int veilClosed = 0;
        QVERIFY(sync(add_todo::DoAddTodo(QStringLiteral("读书\n跑步"), kRed, context(&veilClosed))));
        QTRY_COMPARE(fx->todos->todos().size(), qsizetype(2));
        QVERIFY(sync(add_todo::DoAddTodo(QStringLiteral("写信"), kRed, context(&veilClosed))));
        QTRY_COMPARE(fx->todos->todos().size(), qsizetype(3));
        QCOMPARE(veilClosed, 2);
        QVERIFY(aiServer.requests().isEmpty());
        QCOMPARE(fx->notices.history().size(), 1);
        QCOMPARE(fx->notices.history().first().title, QStringLiteral("AI 服务未设置"));
        QCOMPARE(fx->notices.history().first().text, QStringLiteral("在 设置 → AI 服务 中填写地址、模型和密钥"));
        // The server has them, names as typed.
        sync(fx->todos->fetchAllTodos());
        QStringList names = fx->todoNames();
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("写信"), QStringLiteral("读书"), QStringLiteral("跑步")}));
    }

    void blankTextStillAsksAndCreatesNothing() {
        loggedInAccount();
        aiServer.enqueue(200, wholeAnswer(QStringLiteral("📚")));
        int veilClosed = 0;
        QVERIFY(sync(add_todo::DoAddTodo(QStringLiteral("  \n \n\t\n"), kRed, context(&veilClosed))));
        QCOMPARE(veilClosed, 1);
        QCOMPARE(aiServer.requests().size(), 1);
        QCOMPARE(promptOf(aiServer.requests().first()), add_todo::emojiPrompt({}));
        QTest::qWait(200); // room for a task to be created, were one on its way
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->todos().size(), 0);
    }

    void emptyTextReturnsAtOnce() {
        loggedInAccount();
        int veilClosed = 0;
        QVERIFY(!sync(add_todo::DoAddTodo(QString(), kRed, context(&veilClosed))));
        QCOMPARE(veilClosed, 0); // the caller closes the veil and the sheet stays
        QVERIFY(aiServer.requests().isEmpty());
    }

    // A refusal the server explains (an account at its limits, too much at once, a busy server)
    // is named in the notice; any other says the tasks were not saved.
    void refusedCreationShowsANoticeAndKeepsTheText_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::newRow("500") << 500 << add_todo::kNotSavedText;
        QTest::newRow("413") << 413 << QStringLiteral("账户内容已达上限，未能保存，输入的内容已保留，下次打开添加任务时可以再试");
        QTest::newRow("422") << 422 << QStringLiteral("内容过长或条目过多，未能保存，输入的内容已保留，下次打开添加任务时可以再试");
        QTest::newRow("503") << 503 << QStringLiteral("服务器繁忙，请稍后再试，输入的内容已保留，下次打开添加任务时可以再试");
    }
    void refusedCreationShowsANoticeAndKeepsTheText() {
        QFETCH(int, status);
        QFETCH(QString, notice);
        ScriptedServer refusingTaskServer;
        refusingTaskServer.setHandler([status](const ScriptedServer::Request &) {
            ScriptedServer::Response r;
            r.status = status;
            r.body = R"({"error":"refused"})";
            return r;
        });
        newAccount(refusingTaskServer.url());
        aiServer.enqueue(200, wholeAnswer(QStringLiteral("📚\n🏃")));
        const QString text = QStringLiteral("读书\n跑步\n");
        int veilClosed = 0;
        QVERIFY(sync(add_todo::DoAddTodo(text, kRed, context(&veilClosed))));
        QTRY_COMPARE(fx->notices.history().size(), 1);
        QCOMPARE(fx->notices.history().first().title, add_todo::kNotSavedTitle);
        QCOMPARE(fx->notices.history().first().text, notice);
        QCOMPARE(fx->todos->todos().size(), 0);
        QCOMPARE(add_todo::takeUnsavedText(), text); // offered again at the next opening
        QCOMPARE(add_todo::takeUnsavedText(), QString());
    }
};

QTEST_GUILESS_MAIN(TestAddTodo)
#include "tst_add_todo.moc"
