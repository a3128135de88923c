#pragma once
// Shared by the add-sheet and templates screen tests: a real task server with a logged-in
// account, a scripted chat-completion server, the stores in the process registry and the
// Quillmere.Core singletons, plus helpers to find and click items of a loaded window.

#include "quick_items.h"
#include "ai/ai_helper.h"
#include "app_setup.h"
#include "scripted_server.h"
#include "store_fixture.h"
#include "support/controller_registry.h"
#include "sync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace quillmere::test {

struct UiRig {
    LocalTaskServer taskServer;
    ScriptedServer aiServer;
    std::unique_ptr<StoreFixture> fx;
    std::unique_ptr<AiHelper> ai;

    // Call once per process: QML singletons cannot be re-registered.
    bool start(const QString &user) {
        if (!taskServer.start())
            return false;
        fx = std::make_unique<StoreFixture>(taskServer.url());
        fx->createStores();
        if (!sync(fx->auth->registerUser(user, QStringLiteral("pw-") + user)) ||
            !sync(fx->auth->login(user, QStringLiteral("pw-") + user)))
            return false;
        sync(fx->todos->fetchAllTodos());
        ai = std::make_unique<AiHelper>(nullptr, &fx->notices, &fx->clock);
        AiProviders providers;
        QUrl plain = aiServer.url();
        plain.setPath(QStringLiteral("/api/v3/chat/completions"));
        providers.plain = AiProvider{QStringLiteral("sk-test"), plain, QStringLiteral("doubao-1-5-lite-32k-250115")};
        ai->setProviders(providers);
        ControllerRegistry &registry = ControllerRegistry::instance();
        registry.put(fx->todos);
        registry.put(fx->templates);
        registry.put(ai.get());
        configureApplication();
        registerQmlSingletons();
        qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "Notices", &fx->notices);
        qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "Navigator", &fx->navigator);
        qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "TodoController", fx->todos);
        qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "TodoTemplateController", fx->templates);
        return true;
    }

    static QByteArray wholeAnswer(const QString &content) {
        QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
        QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
        return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
    }
};

} // namespace quillmere::test
