// The AI service set up on the settings screen, in the real window against the real task server
// and a scripted chat service on loopback: "测试连接" names in Chinese how a working, a refusing and
// a silent service answered; the saved key goes to the desktop keychain (a private keyring, see
// tests/support/with_keyring.sh) and to no file under the home folder; every AI call then uses
// the service.
#include "ai/ai_service.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/screens.h"
#include "tab_ui_fixture.h"

#include <QDirIterator>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;
using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("sk-ui-secret-4711");

// The files under `folder` whose bytes contain `text`.
QStringList filesContaining(const QString &folder, const QByteArray &text) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            found << path;
    }
    return found;
}

} // namespace

class TestAiSettingsUi : public QObject, public TabUiFixture {
    Q_OBJECT

    std::unique_ptr<KeychainCredentialStore> keychain;
    std::unique_ptr<FilePreferencesStore> preferences;
    ScriptedServer chat;
    ScriptedServer::Response answer;

    QString chatBase() const {
        QUrl base = chat.url();
        base.setPath(QStringLiteral("/v1"));
        return base.toString();
    }
    // Replaces what a field holds with `text`, as typed.
    void fill(const QString &field, const QString &text) {
        clickField(field);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Delete);
        if (!text.isEmpty())
            type(text);
        QCOMPARE(item(field)->property("text").toString(), text);
    }
    QString result() { return textOf(QStringLiteral("aiResult")); }
    AiService *service() { return rig.app->aiService(); }

private slots:
    void initTestCase() {
        // The keychain and the settings file are the real ones: only inside the private keyring
        // and its throwaway home.
        if (!QDir::homePath().startsWith(QStringLiteral("/tmp/quillmere-keyring.")))
            QSKIP("runs inside tests/support/with_keyring.sh only");
        keychain = std::make_unique<KeychainCredentialStore>();
        preferences = std::make_unique<FilePreferencesStore>(FilePreferencesStore::defaultPath());
        rig.credentialStore = keychain.get();
        rig.preferencesStore = preferences.get();
        QVERIFY(rig.taskServer.start());
        rig.build(rig.taskServer.url());
        service()->setTestLimit(1500ms);
        QVERIFY(rig.logIn(QStringLiteral("设置者")));
        chat.setHandler([this](const ScriptedServer::Request &) { return answer; });
        openRoot(rig);
        openFromMenu(Screens::SettingView);
        QVERIFY(item(QStringLiteral("aiSectionTitle")));
        QCOMPARE(textOf(QStringLiteral("aiInstallationNote")), QString()); // the file names no provider
    }

    // Each press tries the service as typed, and says in Chinese how it answered.
    void testConnectionNamesTheResult_data() {
        QTest::addColumn<int>("status"); // 0: the service takes the request and never answers
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("told");
        QTest::newRow("working") << 200 << false << QStringLiteral("连接成功：模型 test-model 已回答");
        QTest::newRow("401, by Enter in the key field")
            << 401 << true << QStringLiteral("连接失败：AI 服务拒绝了密钥（401），请检查密钥");
        QTest::newRow("silent") << 0 << false << QStringLiteral("连接失败：AI 服务太久没有回应，请稍后再试");
    }
    void testConnectionNamesTheResult() {
        QFETCH(int, status);
        QFETCH(bool, byEnter);
        QFETCH(QString, told);
        answer = ScriptedServer::Response();
        answer.status = status ? status : 200;
        answer.neverAnswer = status == 0;
        answer.body =
            status == 200 ? AppRig::wholeAnswer(QStringLiteral("你好")) : QByteArray("{\"error\":{}}");
        chat.clearRequests();
        fill(QStringLiteral("aiAddressField"), chatBase());
        fill(QStringLiteral("aiModelField"), QStringLiteral("test-model"));
        fill(QStringLiteral("aiKeyField"), kKey);
        if (byEnter)
            QTest::keyClick(window, Qt::Key_Return);
        else
            QVERIFY(clickItem(window, QStringLiteral("aiTestButton")));
        QCOMPARE(result(), QStringLiteral("正在测试连接…"));
        // While it runs, the button starts nothing more.
        QVERIFY(!item(QStringLiteral("aiTestButton"))->isEnabled());
        clickItem(window, item(QStringLiteral("aiTestButton")));
        QTRY_COMPARE_WITH_TIMEOUT(result(), told, 10000);
        QCOMPARE(chat.requests().size(), 1);
        QCOMPARE(chat.requests().first().target, QByteArray("/v1/chat/completions"));
        QCOMPARE(chat.requests().first().header("authorization"), "Bearer " + kKey.toUtf8());
        QVERIFY(item(QStringLiteral("aiTestButton"))->isEnabled());
        // What was typed stays; a test stores nothing.
        QCOMPARE(textOf(QStringLiteral("aiAddressField")), chatBase());
        QCOMPARE(textOf(QStringLiteral("aiModelField")), QStringLiteral("test-model"));
        QCOMPARE(textOf(QStringLiteral("aiKeyField")), kKey);
        QVERIFY(!service()->isSet());
        QCOMPARE(sync(keychain->read(AiService::kKeychainEntry)), std::nullopt);
        if (status == 401) {
            QGuiApplication::setPalette(desktopPalette(true));
            shot(QStringLiteral("ai_settings_dark"));
            QGuiApplication::setPalette(desktopPalette(false));
            shot(QStringLiteral("ai_settings_light"));
        }
    }

    void savedKeyIsInTheKeychainAndInNoFile() {
        answer = ScriptedServer::Response();
        answer.body = AppRig::wholeAnswer(QStringLiteral("📚"));
        fill(QStringLiteral("aiAddressField"), chatBase());
        fill(QStringLiteral("aiModelField"), QStringLiteral("test-model"));
        fill(QStringLiteral("aiKeyField"), kKey);
        QVERIFY(clickItem(window, QStringLiteral("aiSaveButton")));
        QTRY_COMPARE_WITH_TIMEOUT(result(), QStringLiteral("已保存"), 10000);
        // The field shows the stored address; the key is no longer shown, only that it is kept.
        QCOMPARE(textOf(QStringLiteral("aiAddressField")), chatBase() + QStringLiteral("/chat/completions"));
        QCOMPARE(textOf(QStringLiteral("aiKeyField")), QString());
        QCOMPARE(item(QStringLiteral("aiKeyField"))->property("placeholderText").toString(),
                 QStringLiteral("密钥已保存（留空则不变）"));
        shot(QStringLiteral("ai_settings_saved"));

        // In the keychain, as a later start reads it; in no file under the home folder.
        KeychainCredentialStore later;
        QCOMPARE(sync(later.read(AiService::kKeychainEntry)), std::optional<QString>(kKey));
        QVERIFY(preferences->flush());
        QVERIFY(QFile::exists(FilePreferencesStore::defaultPath()));
        QCOMPARE(filesContaining(QDir::homePath(), kKey.toUtf8()), QStringList());
        QCOMPARE(filesContaining(QDir::homePath(), kKey.toUtf8().toBase64()), QStringList());

        // Every AI call now goes to the service, with the key.
        chat.clearRequests();
        const AiHelper::Outcome emoji = sync(rig.app->ai()->askQuietly(QStringLiteral("emoji")));
        QCOMPARE(emoji.answer, QStringLiteral("📚"));
        QCOMPARE(chat.requests().size(), 1);
        QCOMPARE(chat.requests().first().header("authorization"), "Bearer " + kKey.toUtf8());
        QVERIFY(chat.requests().first().body.contains("\"model\":\"test-model\""));
        back(QStringLiteral("settingBack"));
    }
};

QTEST_MAIN(TestAiSettingsUi)
#include "tst_ai_settings_ui.moc"
