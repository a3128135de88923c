// The chat service set in the application: how a typed address is read, what a save stores and
// where (the key only in the credential store), and how it combines with the installation's
// providers.
#include "ai/ai_service.h"
#include "ai/streaming_text.h"
#include "scripted_server.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/notice_center.h"
#include "sync.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The URL is taken as given and does not pass through AiService::chatUrl, so callers must supply
// the full chat address. The key stays unset, which is why a provider built from this setting is
// expected to have an empty apiKey.
AiEndpointSetting endpoint(const QString &url, const QString &model) {
    AiEndpointSetting s;
    s.url = QUrl(url);
    s.model = model;
    return s;
}

// A service over in-memory stores and a client with no providers of its own.
struct Rig {
    // Declaration order matters here: the helper and the service are built from pointers to the
    // members above them, so those must be constructed first and destroyed last.
    InMemoryPreferencesStore preferences;
    InMemoryCredentialStore keychain;
    NoticeCenter notices;
    QNetworkAccessManager network;
    ManualClock clock{1'797'213'600'000'000LL};
    AiHelper ai{&network, &notices, clock};
    AiService service;
    int loads = 0;

    // The loader captures the installation by value because the parameter may be bound to the
    // temporary default argument, which is gone once the constructor returns. It also captures
    // this, so a Rig has to stay where it was built.
    explicit Rig(const InstallationConfig &installation = {})
        : service(&preferences, &keychain, &ai, installation) {
        ai.setProviderLoader([this, installation]() -> QCoro::Task<AiProviders> {
            ++loads;
            // The address and model are read when the loader runs, not when it is installed. That
            // is how a call made after a save can reach the new service without a new Rig.
            return AiService::loadProviders(installation, &keychain, service.url(), service.model());
        });
    }
};

} // namespace

// A test that needs a service builds its own Rig, so no stored address, model or key carries over
// from one test or data row to the next. Reading an address needs no Rig because chatUrl is
// static.
class TestAiService : public QObject {
    Q_OBJECT

private slots:
    // A row fills either the stored address or the refusal text and leaves the other empty.
    void addressesAreReadAsTheChatAddress_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::addColumn<QString>("why");
        QTest::newRow("base") << QStringLiteral("https://api.example.com/v1")
                              << QStringLiteral("https://api.example.com/v1/chat/completions") << QString();
        QTest::newRow("base with slashes and blanks")
            << QStringLiteral("  https://api.example.com/v1// ")
            << QStringLiteral("https://api.example.com/v1/chat/completions") << QString();
        // An address that already ends in /chat/completions is kept as it is; adding the suffix
        // again would give a path the service does not have.
        QTest::newRow("full address")
            << QStringLiteral("https://api.example.com/openai/v1/chat/completions")
            << QStringLiteral("https://api.example.com/openai/v1/chat/completions") << QString();
        // No version segment is made up: a bare host gets /chat/completions and not
        // /v1/chat/completions.
        QTest::newRow("host only") << QStringLiteral("https://api.example.com")
                                   << QStringLiteral("https://api.example.com/chat/completions") << QString();
        // The scheme alone does not decide. Plain HTTP passes for the loopback address, and the
        // port is kept, while the same scheme with another host is refused in the next row.
        QTest::newRow("plain HTTP to this machine")
            << QStringLiteral("http://127.0.0.1:8080/v1")
            << QStringLiteral("http://127.0.0.1:8080/v1/chat/completions") << QString();
        QTest::newRow("plain HTTP elsewhere")
            << QStringLiteral("http://203.0.113.5/v1") << QString()
            << QStringLiteral("密钥只能通过 HTTPS 发送：请用 https:// 地址（http:// 只能用于本机）");
        // Two blanks count as nothing typed, so the answer asks for an address instead of
        // complaining about the scheme.
        QTest::newRow("empty") << QStringLiteral("  ") << QString() << QStringLiteral("请填写 AI 服务的地址");
        QTest::newRow("no scheme") << QStringLiteral("api.example.com/v1") << QString()
                                   << QStringLiteral(
                                          "地址要以 https:// 开头，例如 https://api.example.com/v1");
        QTest::newRow("another scheme")
            << QStringLiteral("ftp://api.example.com") << QString()
            << QStringLiteral("地址要以 https:// 开头，例如 https://api.example.com/v1");
        // The address is saved in the preferences, so a key in its query or a password in its user
        // part would end up outside the credential store. Both cases share one refusal text.
        QTest::newRow("query") << QStringLiteral("https://api.example.com/v1?key=x") << QString()
                               << QStringLiteral("地址里不能有用户名、“?” 或 “#” 后面的部分");
        QTest::newRow("user name") << QStringLiteral("https://me:pw@api.example.com/v1") << QString()
                                   << QStringLiteral("地址里不能有用户名、“?” 或 “#” 后面的部分");
    }
    void addressesAreReadAsTheChatAddress() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, why);
        QString reason;
        const std::optional<QUrl> url = AiService::chatUrl(typed, &reason);
        QCOMPARE(url.has_value(), !stored.isEmpty());
        if (url)
            QCOMPARE(url->toString(), stored);
        // This runs for accepted addresses too, where the expected text is empty: chatUrl must not
        // leave a reason behind when it succeeds.
        QCOMPARE(reason, why);
    }

    void savedServiceServesEveryCallAndTheKeyStaysInTheKeychain() {
        Rig rig;
        // Before a save the loader has no address to offer, so the call ends with NoProvider. The
        // request count further down shows that nothing was sent for it.
        QCOMPARE(int(sync(rig.ai.askQuietly(QStringLiteral("q"))).failure),
                 int(AiHelper::Failure::NoProvider));
        ScriptedServer server;
        // One handler serves both kinds of call and tells them apart by the body. The two answers
        // differ, 好 for a whole answer and 流 for a stream, so the checks below also prove which
        // path was taken.
        server.setHandler([](const ScriptedServer::Request &r) {
            ScriptedServer::Response out;
            out.body = R"({"choices":[{"message":{"content":"好"}}]})";
            if (r.body.contains("\"stream\":true")) {
                out.contentType = "text/event-stream";
                out.pieces = {ScriptedServer::chatStreamEvent(QStringLiteral("流")) + "data: [DONE]\n\n"};
            }
            return out;
        });
        QUrl base = server.url();
        base.setPath(QStringLiteral("/v1"));
        // The blanks around the model and the key are there on purpose: both are trimmed before
        // they are stored. For the key this must happen before the check for blanks, or "
        // sk-app-key " would be refused.
        const AiService::Result saved = sync(
            rig.service.save(base.toString(), QStringLiteral(" my-model "), QStringLiteral(" sk-app-key ")));
        QVERIFY(saved.ok);
        QCOMPARE(saved.text, QStringLiteral("已保存"));
        QCOMPARE(rig.keychain.values.value(AiService::kKeychainEntry), QStringLiteral("sk-app-key"));
        // The preferences hold the finished chat address, not the base that was typed.
        QCOMPARE(rig.preferences.getString(AiService::kUrlKey),
                 base.toString() + QStringLiteral("/chat/completions"));
        QCOMPARE(rig.preferences.getString(AiService::kModelKey), QStringLiteral("my-model"));
        // The result is an optional, so this fails both for a known "no key" and for an answer
        // that could not be had.
        QCOMPARE(sync(rig.service.hasKey()), std::optional<bool>(true));

        // Both kinds of call go to the saved service, with its key.
        QCOMPARE(sync(rig.ai.askQuietly(QStringLiteral("q"))).answer, QStringLiteral("好"));
        StreamingText text;
        QVERIFY(sync(rig.ai.streamQuietly(&text, QStringLiteral("q"))).ok());
        QCOMPARE(text.text(), QStringLiteral("流"));
        // One whole answer and one stream make two requests. Neither the early call without a
        // provider nor the save itself has contacted the server.
        QCOMPARE(server.requests().size(), 2);
        for (const auto &request : server.requests()) {
            QCOMPARE(request.target, QByteArray("/v1/chat/completions"));
            QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-app-key"));
            QVERIFY(request.body.contains("\"model\":\"my-model\""));
        }

        // A save without a key keeps the saved one; a clear removes all.
        QVERIFY(sync(rig.service.save(base.toString(), QStringLiteral("other-model"), QString())).ok);
        QCOMPARE(rig.keychain.values.value(AiService::kKeychainEntry), QStringLiteral("sk-app-key"));
        QVERIFY(sync(rig.service.clear()).ok);
        QVERIFY(rig.keychain.values.isEmpty());
        QVERIFY(!rig.service.isSet());
        QCOMPARE(int(sync(rig.ai.askQuietly(QStringLiteral("q"))).failure),
                 int(AiHelper::Failure::NoProvider));
        // The count is still 2, so after the clear the call failed before it reached the network,
        // and the second save sent nothing either.
        QCOMPARE(server.requests().size(), 2);
    }

    // Bad input, or a key the keychain would not take, changes nothing.
    void refusedSavesChangeNothing_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("keychainFails");
        QTest::addColumn<QString>("why");
        QTest::newRow("bad address") << QStringLiteral("api.example.com") << QStringLiteral("m")
                                     << QStringLiteral("sk-new") << false
                                     << QStringLiteral(
                                            "地址要以 https:// 开头，例如 https://api.example.com/v1");
        QTest::newRow("no model") << QStringLiteral("https://api.example.com/v1") << QStringLiteral(" ")
                                  << QStringLiteral("sk-new") << false << QStringLiteral("请填写模型名称");
        // The line break sits inside the key, where trimming the ends cannot remove it.
        QTest::newRow("key with a line break")
            << QStringLiteral("https://api.example.com/v1") << QStringLiteral("m")
            << QStringLiteral("sk-\nnew") << false << QStringLiteral("密钥中不能有空格或换行");
        QTest::newRow("keychain refuses")
            << QStringLiteral("https://api.example.com/v1") << QStringLiteral("m") << QStringLiteral("sk-new")
            << true << QStringLiteral("密钥没能存入钥匙串，设置没有保存");
    }
    void refusedSavesChangeNothing() {
        QFETCH(QString, address);
        QFETCH(QString, model);
        QFETCH(QString, key);
        QFETCH(bool, keychainFails);
        QFETCH(QString, why);
        Rig rig;
        // The first save has to succeed and leave recognisable values; otherwise "unchanged" could
        // not be told apart from "never stored".
        QVERIFY(sync(rig.service.save(QStringLiteral("https://old.example/v1"), QStringLiteral("old"),
                                      QStringLiteral("sk-old")))
                    .ok);
        // Writes start to fail after the first save, since that save needs the keychain itself.
        if (keychainFails) // a keychain that cannot be reached takes nothing
            rig.keychain.failWrites = true;
        const AiService::Result result = sync(rig.service.save(address, model, key));
        QVERIFY(!result.ok);
        QCOMPARE(result.text, why);
        // In the keychain row the address and model were valid, so this also proves that they do
        // not stay stored when the key is refused.
        QCOMPARE(rig.service.url().toString(), QStringLiteral("https://old.example/v1/chat/completions"));
        QCOMPARE(rig.service.model(), QStringLiteral("old"));
        QCOMPARE(rig.keychain.values.value(AiService::kKeychainEntry), QStringLiteral("sk-old"));
    }

    // The installation's providers win for the kinds of call they cover.
    void installationProvidersWinWhereTheyArePresent_data() {
        QTest::addColumn<bool>("fileStreams");
        QTest::addColumn<bool>("filePlain");
        QTest::addColumn<QString>("streamTo");
        QTest::addColumn<QString>("plainTo");
        const QString file = QStringLiteral("https://file.example/v1/chat/completions");
        const QString own = QStringLiteral("https://own.example/v1/chat/completions");
        QTest::newRow("no file providers") << false << false << own << own;
        QTest::newRow("file streams only") << true << false << file << own;
        QTest::newRow("file whole answers only") << false << true << own << file;
        QTest::newRow("file covers both") << true << true << file << file;
    }
    void installationProvidersWinWhereTheyArePresent() {
        QFETCH(bool, fileStreams);
        QFETCH(bool, filePlain);
        QFETCH(QString, streamTo);
        QFETCH(QString, plainTo);
        InstallationConfig installation;
        const AiEndpointSetting file = endpoint(QStringLiteral("https://file.example/v1/chat/completions"),
                                                QStringLiteral("file-model"));
        // The two settings cover different calls: the provider list serves streams and the plain
        // entry serves whole answers. Setting them separately produces the four rows.
        if (fileStreams)
            installation.setAiProviders({file});
        if (filePlain)
            installation.setAiPlain(file);
        Rig rig(installation);
        // Winning takes both kinds, naming providers takes either. With streams only from the
        // file, the first is false and the second true.
        QCOMPARE(rig.service.installationWins(), fileStreams && filePlain);
        QCOMPARE(rig.service.installationNamesProviders(), fileStreams || filePlain);
        // The save is accepted in the row where the installation covers both kinds as well; the
        // choice between them is made later, when providers are loaded.
        QVERIFY(sync(rig.service.save(QStringLiteral("https://own.example/v1"), QStringLiteral("own-model"),
                                      QStringLiteral("sk-own")))
                    .ok);
        // Calling the static loader directly shows the choice itself without sending a request to
        // either host.
        const AiProviders providers = sync(
            AiService::loadProviders(installation, &rig.keychain, rig.service.url(), rig.service.model()));
        // There is one streaming provider in the mixed rows too: the file's entry replaces the own
        // service and is not followed by it.
        QCOMPARE(providers.apiConfigs.size(), 1);
        QCOMPARE(providers.apiConfigs.first().apiUrl.toString(), streamTo);
        QVERIFY(providers.plain);
        QCOMPARE(providers.plain->apiUrl.toString(), plainTo);
        // The own service carries its key from the keychain; the file's entry names none.
        QCOMPARE(providers.plain->apiKey,
                 plainTo == file.url.toString() ? QString() : QStringLiteral("sk-own"));
    }

    void testUsesTheTypedServiceOrTheSavedKey() {
        Rig rig;
        ScriptedServer server;
        // The replies are used in order: the first test call gets the 200, the second the 401.
        server.enqueue(200, R"({"choices":[{"message":{"content":"在"}}]})");
        server.enqueue(401, "{}");
        QUrl base = server.url();
        base.setPath(QStringLiteral("/v1"));
        // The key is put straight into the keychain instead of being saved through the service,
        // which leaves a stored key without a stored address.
        rig.keychain.values.insert(AiService::kKeychainEntry, QStringLiteral("sk-saved"));
        // An empty key field means "use the saved one", as the first authorization header below
        // confirms.
        const AiHelper::Outcome fine =
            sync(rig.service.test(base.toString(), QStringLiteral("m"), QString()));
        QVERIFY(fine.ok());
        // A typed key takes precedence over the saved one for this call, and the 401 is reported
        // as KeyRefused.
        const AiHelper::Outcome refused =
            sync(rig.service.test(base.toString(), QStringLiteral("m"), QStringLiteral("sk-typed")));
        QCOMPARE(int(refused.problem), int(AiHelper::Problem::KeyRefused));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(0).header("authorization"), QByteArray("Bearer sk-saved"));
        QCOMPARE(server.requests().at(1).header("authorization"), QByteArray("Bearer sk-typed"));
        // A test stores nothing; bad input sends nothing.
        QVERIFY(!rig.service.isSet());
        QCOMPARE(rig.keychain.values.value(AiService::kKeychainEntry), QStringLiteral("sk-saved"));
        const AiHelper::Outcome bad =
            sync(rig.service.test(QStringLiteral("http://203.0.113.5"), QStringLiteral("m"), QString()));
        // The address is refused before anything is sent, so the saved key that this call would
        // have used does not leave over plain HTTP.
        QCOMPARE(int(bad.problem), int(AiHelper::Problem::Invalid));
        QCOMPARE(server.requests().size(), 2);
    }
};

// The network code needs an event loop but no window, so a core application without a display is
// enough.
QTEST_GUILESS_MAIN(TestAiService)
#include "tst_ai_service.moc"
