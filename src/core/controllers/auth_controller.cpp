/*
 * Keeps the one login session: a token restored from the keychain or returned by a login goes
 * through setSession, which advances an epoch on any change. Restoring a session and editing the
 * description take a SessionTicket before awaiting and compare epochs afterwards, so a late answer
 * cannot touch a newer session. Logout and a refused token both run endSession, which empties the
 * peer stores and shows the login screen, before the saved token is removed. A description edit
 * goes to the server, or into the outbox when changes already wait there or the server cannot be
 * reached.
 */
#include "auth_controller.h"

#include "protocol/task_server_client.h"
#include "reward_controller.h"
#include "settings/credential_store.h"
#include "support/app_error.h"
#include "support/console.h"
#include "support/notice_center.h"
#include "support/navigator.h"
#include "support/screens.h"
#include "todo_controller.h"
#include "todo_template_controller.h"
#include "sync/outbox.h"

#include <QCryptographicHash>

namespace quillmere {

AuthController::AuthController(Services services, const Stores &peers, QObject *parent)
    : QObject(parent), m_services(services), m_peers(peers) {
    if (m_services.server) {
        QPointer<AuthController> self(this);
        m_services.server->setRefusedTokenHandler([self](const QString &token) {
            if (self)
                self->onTokenRefused(token);
        });
    }
}

void AuthController::start() { startDetached(checkLoginStatus()); }

QString AuthController::sessionKeyFor(const QString &token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// m_hadAuth tells a ticket made without a controller, which stays current, from one whose
// controller was destroyed since, which does not; m_auth is null in both cases.
bool SessionTicket::current() const {
    if (!m_hadAuth)
        return true;
    if (m_auth && m_auth->sessionEpoch() == m_epoch)
        return true;
    console(QStringLiteral("Dropped an answer that belongs to an ended session"));
    return false;
}

QString AuthController::sessionKey() const {
    if (!m_isLoggedIn)
        return {};
    return sessionKeyFor(m_token);
}

void AuthController::setSession(const QString &token, bool loggedIn) {
    // Advanced once and before either signal, so slots already see the new epoch. The first login
    // changes both token and flag, yet moves it only from 0 to 1; repeating the same values leaves
    // it alone.
    if (m_token != token || m_isLoggedIn != loggedIn)
        ++m_epoch;
    // The token is set first, so the first requests of the home screen already carry it.
    if (m_token != token) {
        m_token = token;
        emit tokenChanged();
    }
    if (m_isLoggedIn != loggedIn) {
        m_isLoggedIn = loggedIn;
        emit isLoggedInChanged();
    }
}

QCoro::Task<> AuthController::checkLoginStatus() {
    if (!m_services.credentials)
        co_return;
    const SessionTicket ticket(this);
    const std::optional<QString> saved = co_await m_services.credentials->read(kTokenKey);
    // A login that finished while the keychain was still answering wins over the saved token;
    // an empty saved token is no session.
    if (!saved || saved->isEmpty() || !ticket.current())
        co_return;
    setSession(*saved, true);
    // setSession has just advanced the epoch, so the first ticket is stale; the second read needs
    // its own.
    const SessionTicket session(this);
    const std::optional<QString> user = co_await m_services.credentials->read(kUserKey);
    if (user && session.current())
        bindOutbox(*user);
}

void AuthController::bindOutbox(const QString &userName) {
    if (m_peers.outbox && !userName.isEmpty())
        m_peers.outbox->bindAccount(userName);
}

QCoro::Task<bool> AuthController::login(QString name, QString password) {
    const std::optional<QString> token = co_await m_services.server->login(name, password);
    if (!token)
        co_return false;
    setSession(*token, true);
    bindOutbox(name);
    if (m_services.credentials) {
        // The name only beside a token saved with it.
        if (co_await m_services.credentials->write(kTokenKey, *token))
            co_await m_services.credentials->write(kUserKey, name);
    }
    co_return true;
}

QCoro::Task<bool> AuthController::registerUser(QString name, QString password) {
    co_return co_await m_services.server->registerUser(name, password);
}

QCoro::Task<> AuthController::logout() {
    // Copied first, because endSession clears m_token. The revocation runs detached, so logout
    // does not wait for the server.
    const QString token = m_isLoggedIn ? m_token : QString();
    endSession();
    if (!token.isEmpty())
        startDetached(revokeQuietly(token));
    co_await forgetSavedToken();
}

// When several requests are refused with the same token, the first call ends the session and the
// later ones return early, so the notice shows once.
void AuthController::onTokenRefused(const QString &token) {
    if (!m_isLoggedIn || token != m_token)
        return; // an earlier session's token, already forgotten
    console(QStringLiteral("The server refused the session; it has ended"));
    endSession();
    if (m_services.notices)
        m_services.notices->show(kExpiredTitle, kExpiredText);
    startDetached(forgetSavedToken());
}

void AuthController::endSession() {
    // Comes first, so that outstanding tickets are already stale when the stores are emptied.
    setSession(QString(), false);
    setCurrentUser(std::nullopt);
    // Everything personal goes, so the next user of this computer sees nothing of this one.
    if (TodoController *todos = m_peers.todos)
        todos->clearAccount();
    if (RewardController *rewards = m_peers.rewards) {
        rewards->rewardItems().clear();
        rewards->setRewardPool(std::nullopt);
    }
    if (TodoTemplateController *templates = m_peers.templates)
        templates->templates().clear();
    if (m_services.navigator)
        m_services.navigator->replaceAll(Screens::LoginView);
}

QCoro::Task<> AuthController::forgetSavedToken() {
    if (!m_services.credentials)
        co_return;
    QPointer<AuthController> self(this);
    NoticeCenter *notices = m_services.notices;
    const bool removed = co_await m_services.credentials->remove(kTokenKey);
    // The controller may be gone after the await, so self is tested before any member is read. The
    // user name is removed even when removing the token failed.
    if (self && m_services.credentials)
        co_await m_services.credentials->remove(kUserKey);
    if (!removed && self) {
        // The next start would find the old token; the server refuses it then, but say so now.
        console(QStringLiteral("The saved session could not be removed from the keychain"));
        if (notices)
            notices->show(kNotForgottenTitle, kNotForgottenText);
    }
}

QCoro::Task<> AuthController::revokeQuietly(QString token) {
    try {
        co_await m_services.server->revokeToken(token);
    } catch (const AppError &error) {
        console(QStringLiteral("Error revoking the session: ") + error.toString());
    }
}

QCoro::Task<bool> AuthController::updateUserDescription(QString description) {
    const SessionTicket ticket(this);
    Outbox *outbox = Outbox::of(m_peers);
    std::optional<QueuedChange> change;
    if (outbox) {
        // Made once, so that the direct request and a copy queued after it failed carry the same
        // key.
        change = outbox->make(QueuedChange::Kind::SetDescription, QStringLiteral("修改简介：") + description);
        change->text = description;
    }
    auto queue = [&]() -> bool {
        // The outbox is looked up again because this may run after an await. On success the new
        // description shows at once, without a server answer.
        if (!change || Outbox::of(m_peers) != outbox || !m_currentUser || !outbox->enqueue(*change))
            return false;
        User user = *m_currentUser;
        user.userDescription = description;
        setCurrentUser(std::move(user));
        return true;
    };
    // Changes already waiting go first; a direct request would overtake them. If queueing fails,
    // the direct request below is tried.
    if (outbox && outbox->hasChanges() && queue())
        co_return true;
    std::optional<User> user;
    try {
        // Not inside the awaited expression: g++ 12 destroys a ?: temporary there twice.
        const QString sentKey = change ? change->key : QString();
        user = co_await m_services.server->withKey(sentKey, [&] {
            return m_services.server->updateUserDescription(description);
        });
    } catch (const AppError &error) {
        // Queued only when the server is unreachable and the session is still the same; any other
        // error reaches the caller.
        if (!(ticket.current() && Outbox::isUnreachable(error) && queue()))
            throw;
        co_return true;
    }
    if (!user)
        co_return false;
    // When the session has ended meanwhile, success is still returned but the user is not applied.
    if (ticket.current())
        setCurrentUser(*user);
    co_return true;
}

void AuthController::setCurrentUser(std::optional<User> user) {
    m_currentUser = std::move(user);
    emit currentUserChanged();
}

QDateTime AuthController::userCreateTime() const {
    return m_currentUser ? m_currentUser->createTime.toQDateTime() : QDateTime();
}

QVariant AuthController::userDescription() const {
    return m_currentUser && m_currentUser->userDescription ? QVariant(*m_currentUser->userDescription) : QVariant();
}

} // namespace quillmere
