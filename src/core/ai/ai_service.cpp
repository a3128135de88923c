/*
 * Manages the chat service the user sets up: address and model live in the preferences, the key
 * only in the keychain. Typed input passes through the same address and key checks whether it is
 * being saved or merely tested. Saving and clearing change the stores first, then make the AI
 * client forget its providers, then announce the change. When providers are loaded, the user's
 * service fills only the roles the installation's own settings leave open.
 */
#include "ai_service.h"

#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/app_error.h"
#include "support/notice_center.h"

namespace quillmere {

namespace {

const QString kChatPath = QStringLiteral("/chat/completions");

template <typename T> std::optional<T> refuse(QString *whyNot, const QString &reason) {
    if (whyNot)
        *whyNot = reason;
    return std::nullopt;
}

} // namespace

// Normalises a typed address to the full endpoint. A path of "/v1/" loses its slash and becomes
// "/v1/chat/completions"; a path already ending that way is kept, so passing a result in again
// gives the same URL. url() depends on this.
std::optional<QUrl> AiService::chatUrl(const QString &typed, QString *whyNot) {
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return refuse<QUrl>(whyNot, QStringLiteral("请填写 AI 服务的地址"));
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty())
        return refuse<QUrl>(whyNot,
                            QStringLiteral("地址要以 https:// 开头，例如 https://api.example.com/v1"));
    // setPath below replaces only the path, so a query or fragment would stay in the request URL.
    // A bare "?" already counts as a query.
    if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return refuse<QUrl>(whyNot, QStringLiteral("地址里不能有用户名、“?” 或 “#” 后面的部分"));
    if (!isSafeForCredentials(url))
        return refuse<QUrl>(
            whyNot, QStringLiteral("密钥只能通过 HTTPS 发送：请用 https:// 地址（http:// 只能用于本机）"));
    QString path = url.path();
    // A path of "/" becomes empty here, and the suffix then supplies the leading slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.endsWith(kChatPath))
        path += kChatPath;
    url.setPath(path);
    return url;
}

// An empty key is a valid result, not a refusal: save() and test() read it as "use the key already
// stored". Blanks at the ends are trimmed first, so only those inside the key are refused.
std::optional<QString> AiService::cleanKey(const QString &typed, QString *whyNot) {
    const QString key = typed.trimmed();
    for (const QChar c : key)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return refuse<QString>(whyNot, QStringLiteral("密钥中不能有空格或换行"));
    return key;
}

AiService::AiService(PreferencesStore *preferences, CredentialStore *keychain, AiHelper *ai,
                     const InstallationConfig &installation, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_keychain(keychain), m_ai(ai),
      m_installation(installation) {}

QUrl AiService::url() const {
    const std::optional<QString> text = m_preferences ? m_preferences->getString(kUrlKey) : std::nullopt;
    if (!text)
        return {};
    // Stored by this class; anything else (edited by hand) counts as no service.
    const std::optional<QUrl> url = chatUrl(*text, nullptr);
    // Text that chatUrl would still alter, such as a path without the completions suffix, fails
    // this comparison and gives an empty URL.
    return url && url->toString() == *text ? *url : QUrl();
}

QString AiService::model() const {
    return m_preferences ? m_preferences->getString(kModelKey).value_or(QString()).trimmed() : QString();
}

// Both roles must be configured; then loadProviders has no place left for the user's service. With
// just one of them, installationNamesProviders() is true and this is false.
bool AiService::installationWins() const {
    return !m_installation.aiProviders().isEmpty() && m_installation.aiPlain().has_value();
}

bool AiService::installationNamesProviders() const {
    return !m_installation.aiProviders().isEmpty() || m_installation.aiPlain().has_value();
}

// Three answers: no value when there is no keychain to ask, false for a missing or empty key, true
// otherwise.
QCoro::Task<std::optional<bool>> AiService::hasKey() {
    if (!m_keychain)
        co_return std::nullopt;
    const std::optional<QString> key = co_await m_keychain->read(kKeychainEntry);
    co_return std::optional<bool>(key.has_value() && !key->isEmpty());
}

// All three inputs are checked before anything is written. The key is stored ahead of the
// preferences, so a failed keychain write leaves the old address and model in place.
QCoro::Task<AiService::Result> AiService::save(QString address, QString model, QString key) {
    QString why;
    const std::optional<QUrl> url = chatUrl(address, &why);
    if (!url)
        co_return Result{false, why};
    model = model.trimmed();
    if (model.isEmpty())
        co_return Result{false, QStringLiteral("请填写模型名称")};
    const std::optional<QString> cleaned = cleanKey(key, &why);
    if (!cleaned)
        co_return Result{false, why};
    // An empty key field leaves the keychain entry alone, so the address or model can be changed
    // without typing the key again.
    if (!cleaned->isEmpty()) {
        // (no co_await inside && or ?: — g++ 12 miscompiles them)
        bool stored = false;
        if (m_keychain)
            stored = co_await m_keychain->write(kKeychainEntry, *cleaned);
        if (!stored)
            co_return Result{false, QStringLiteral("密钥没能存入钥匙串，设置没有保存")};
    }
    m_preferences->setString(kUrlKey, url->toString());
    m_preferences->setString(kModelKey, model);
    if (!m_preferences->flush())
        co_return Result{false, QStringLiteral("设置文件无法写入，AI 服务没有保存")};
    // Must follow the writes above: the next call loads the providers again and has to find the
    // new values.
    if (m_ai)
        m_ai->reloadProviders();
    emit changed();
    co_return Result{true, QStringLiteral("已保存")};
}

// The key goes first; if its removal fails, address and model stay and the service remains set up.
// Without a keychain only the preferences are cleared.
QCoro::Task<AiService::Result> AiService::clear() {
    bool removed = true;
    if (m_keychain)
        removed = co_await m_keychain->remove(kKeychainEntry);
    if (!removed)
        co_return Result{false, QStringLiteral("密钥没能从钥匙串删除，AI 服务没有清除")};
    m_preferences->remove(kUrlKey);
    m_preferences->remove(kModelKey);
    m_preferences->flush();
    if (m_ai)
        m_ai->reloadProviders();
    emit changed();
    co_return Result{true, QStringLiteral("已清除")};
}

// Tries the values as typed and stores nothing. Input that fails a check returns as Failed with
// Invalid and a reason, before any request is made.
QCoro::Task<AiHelper::Outcome> AiService::test(QString address, QString model, QString key) {
    const auto badInput = [](const QString &reason) {
        AiHelper::Outcome outcome;
        outcome.failure = AiHelper::Failure::Failed;
        outcome.problem = AiHelper::Problem::Invalid;
        outcome.reason = reason;
        return outcome;
    };
    QString why;
    const std::optional<QUrl> url = chatUrl(address, &why);
    if (!url)
        co_return badInput(why);
    model = model.trimmed();
    if (model.isEmpty())
        co_return badInput(QStringLiteral("请填写模型名称"));
    std::optional<QString> cleaned = cleanKey(key, &why);
    if (!cleaned)
        co_return badInput(why);
    // Matches save(), where an empty field means the stored key. If none is stored either, the
    // test runs with an empty key.
    if (cleaned->isEmpty() && m_keychain) {
        const std::optional<QString> saved = co_await m_keychain->read(kKeychainEntry);
        cleaned = saved.value_or(QString());
    }
    QPointer<AiHelper> ai = m_ai;
    if (!ai)
        co_return badInput(QStringLiteral("AI 服务现在无法使用"));
    // A named local: g++ 12 destroys a temporary aggregate given to a co_await call twice.
    AiProvider provider{*cleaned, *url, model};
    const AiHelper::Outcome outcome = co_await ai->testService(std::move(provider), m_testLimit);
    co_return outcome;
}

QCoro::Task<AiProviders> AiService::loadProviders(InstallationConfig installation, CredentialStore *keychain,
                                                  QUrl ownUrl, QString ownModel) {
    AiProviders providers = co_await resolveAiProviders(installation, keychain);
    // Judged by the settings, not by what was resolved: an installation endpoint dropped for lack
    // of a key is not replaced by the user's service.
    const bool needStreaming = installation.aiProviders().isEmpty();
    const bool needPlain = !installation.aiPlain();
    if (ownUrl.isEmpty() || ownModel.isEmpty() || (!needStreaming && !needPlain))
        co_return providers;
    std::optional<QString> key;
    if (keychain)
        key = co_await keychain->read(kKeychainEntry);
    // Without a key the service is called with an empty one (a model server on this machine);
    // a service that wants one says so, and the notice names the refused key.
    const AiProvider own{key.value_or(QString()), ownUrl, ownModel};
    // With only a plain endpoint in the installation, the rotation becomes the user's service
    // alone and the plain entry stays as resolved.
    if (needStreaming)
        providers.apiConfigs = {own};
    if (needPlain)
        providers.plain = own;
    co_return providers;
}

} // namespace quillmere
