// Chat-completion providers as installation settings: defaults, inheritance, unsafe addresses,
// and keys from owner-only files or the keychain, never written anywhere.
#include "ai/ai_provider.h"
#include "settings/credential_store.h"
#include "settings/installation_config.h"
#include "support/console.h"
#include "sync.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

// Writes small settings files into a temporary directory, loads them with InstallationConfig and
// checks which providers come out, in what order and with which address, model and key source.
// Loading only records where a key is kept; the last test goes one step further and passes the
// loaded config to resolveAiProviders with an in-memory keychain, which is where keys are read or
// providers dropped. The tests share only the directory and use different file names, so they do
// not depend on each other's order. A ConsoleCapture has to exist before the load or resolve whose
// messages are checked.
class TestAiConfig : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Returns the full path, ready to be put into a settings file or passed to load(). The
    // permissions are set after the file is closed, so the mode the tests rely on does not depend
    // on the process umask.
    QString write(const QString &name, const QByteArray &text, QFileDevice::Permissions perms) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        f.close();
        f.setPermissions(perms);
        return path;
    }
    static constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

private slots:
    // No AI section names a host here, so the built-in models and paths alone must not produce a
    // provider, neither in the list nor as the plain one.
    void shippedDefaultsHaveNoProvider() {
        const auto config = InstallationConfig::load(write(QStringLiteral("empty.conf"), "[server]\nbase_url=http://127.0.0.1:9\n", kOwnerOnly));
        QVERIFY(config.aiProviders().isEmpty());
        QVERIFY(!config.aiPlain());
        // The defaults count from 0 while the sections count from 1: entry 0 belongs to
        // [ai_provider_1].
        QCOMPARE(InstallationConfig::kAiProviderDefaults.at(0).model, "Qwen/Qwen2.5-VL-32B-Instruct");
        QCOMPARE(InstallationConfig::kAiProviderDefaults.at(1).path, "/v1/text/chatcompletion_v2");
        QCOMPARE(InstallationConfig::kAiPlainDefault.model, "doubao-1-5-lite-32k-250115");
    }

    void hostsFillTheDefaultsAndTheThirdLendsItsHostAndKey() {
        const QString conf = write(QStringLiteral("ai.conf"),
                                   "[ai_provider_1]\nhost=https://one.example/\nkey_file=/k1\n"
                                   "[ai_provider_2]\nhost=http://203.0.113.5\nkey_file=/k2\n"
                                   "[ai_provider_3]\nhost=https://three.example/base\nkey_keychain=ai3\n"
                                   "[ai_plain]\nmodel=my-lite\n",
                                   kOwnerOnly);
        ConsoleCapture console;
        const auto config = InstallationConfig::load(conf);
        // The list closes up after a refusal, so index 1 is section 3 and index 2 is section 4.
        QCOMPARE(config.aiProviders().size(), 3); // 2 is refused: plain HTTP to another machine
        // The host's trailing slash and the default path's leading one become a single slash; the
        // /base path of the third host is kept in front of its default path.
        QCOMPARE(config.aiProviders().at(0).url, QUrl(QStringLiteral("https://one.example/v1/chat/completions")));
        QCOMPARE(config.aiProviders().at(0).model, QStringLiteral("Qwen/Qwen2.5-VL-32B-Instruct"));
        QCOMPARE(config.aiProviders().at(1).url, QUrl(QStringLiteral("https://three.example/base/api/v3/chat/completions")));
        QCOMPARE(config.aiProviders().at(1).keychainEntry, QStringLiteral("ai3"));
        // Section 4 is not in the file at all: it takes host, path and key entry from section 3
        // but keeps its own default model.
        QCOMPARE(config.aiProviders().at(2).url, config.aiProviders().at(1).url);
        QCOMPARE(config.aiProviders().at(2).model, QStringLiteral("doubao-seed-1-6-lite-251015"));
        QCOMPARE(config.aiProviders().at(2).keychainEntry, QStringLiteral("ai3"));
        QVERIFY(config.aiPlain());
        QCOMPARE(config.aiPlain()->url, config.aiProviders().at(1).url);
        QCOMPARE(config.aiPlain()->model, QStringLiteral("my-lite"));
        QCOMPARE(config.aiPlain()->keychainEntry, QStringLiteral("ai3"));
        QVERIFY(console.anyStartsWith(QStringLiteral("Ignoring [ai_provider_2]")));
    }

    // Four sections, two survivors: 1 has an owner-only key file, 2 a key file that others can
    // read, 3 a keychain entry that exists, 4 an entry that does not. Plain HTTP is accepted for 3
    // because it points at this machine.
    void keysComeOnlyFromOwnerOnlyFilesOrTheKeychain() {
        const QString goodKey = write(QStringLiteral("good.key"), "sk-good-123\n", kOwnerOnly);
        const QString openKey = write(QStringLiteral("open.key"), "sk-open-456\n", kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        const QString conf = write(QStringLiteral("keys.conf"),
                                   ("[ai_provider_1]\nhost=https://a.example\nkey_file=" + goodKey.toUtf8() +
                                    "\n[ai_provider_2]\nhost=https://b.example\nkey_file=" + openKey.toUtf8() +
                                    "\n[ai_provider_3]\nhost=http://127.0.0.1:9\nkey_keychain=ai3\n"
                                    "[ai_provider_4]\nkey_keychain=missing\n"),
                                   kOwnerOnly);
        InMemoryCredentialStore keychain;
        keychain.values.insert(QStringLiteral("ai3"), QStringLiteral("sk-chain-789"));
        ConsoleCapture console;
        const AiProviders providers = sync(resolveAiProviders(InstallationConfig::load(conf), &keychain));
        QCOMPARE(providers.apiConfigs.size(), 2);
        // The line end in the key file is not part of the key; left in, it would end up in the
        // authorization header.
        QCOMPARE(providers.apiConfigs.at(0).apiKey, QStringLiteral("sk-good-123"));
        QCOMPARE(providers.apiConfigs.at(1).apiKey, QStringLiteral("sk-chain-789"));
        QVERIFY(providers.plain);
        QCOMPARE(providers.plain->apiKey, QStringLiteral("sk-chain-789"));
        QCOMPARE(providers.plain->model, QStringLiteral("doubao-1-5-lite-32k-250115"));
        QVERIFY(console.anyStartsWith(QStringLiteral("AI provider abab6.5s-chat left out: key file")));
        QVERIFY(console.anyStartsWith(QStringLiteral("AI provider doubao-seed-1-6-lite-251015 left out: no key in the keychain")));
        // The keys used here all begin with the same prefix, so one search covers the accepted
        // ones and the one in the rejected file.
        for (const QString &line : console.lines())
            QVERIFY2(!line.contains(QStringLiteral("sk-")), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestAiConfig)
#include "tst_ai_config.moc"
