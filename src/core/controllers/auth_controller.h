#pragma once

#include "models/user.h"
#include "stores.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

namespace quillmere {

// The session: whether the user is logged in, and the bearer token every request carries.
// The token is kept in the credential store under "token"; nothing else of the session is.
class AuthController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)

public:
    static inline const QString kTokenKey = QStringLiteral("token");
    // The user the saved token was given to: the outbox takes that account's changes from the
    // start, before a first fetch has named the user (a first start with no cache).
    static inline const QString kUserKey = QStringLiteral("user");
    // Shown on the login screen when the server no longer accepts the session.
    static inline const QString kExpiredTitle = QStringLiteral("登录已过期");
    static inline const QString kExpiredText = QStringLiteral("请重新登录");
    // Shown when the saved session could not be removed from the keychain.
    static inline const QString kNotForgottenTitle = QStringLiteral("提示");
    static inline const QString kNotForgottenText = QStringLiteral("未能从钥匙串删除登录信息");

    AuthController(Services services, const Stores &peers, QObject *parent = nullptr);

    bool isLoggedIn() const { return m_isLoggedIn; }
    QString token() const { return m_token; }

    // Changes whenever the session does (login, logout, another token): an answer to a request
    // sent in an earlier session belongs to nobody now and is dropped.
    quint64 sessionEpoch() const { return m_epoch; }
    // Names the session without revealing its token (a hash of the token, which is unique to one
    // login of one account); the local cache is kept under it. Empty when nobody is logged in.
    QString sessionKey() const;
    static QString sessionKeyFor(const QString &token);

    // Looks for a saved session without waiting (Stores::create, once every store is made).
    void start();

    QCoro::Task<> checkLoginStatus();
    // False when the server refuses; transport failures and an answer without a token throw.
    QCoro::Task<bool> login(QString name, QString password);
    // False when the server refuses; transport failures throw. Does not log in.
    QCoro::Task<bool> registerUser(QString name, QString password);
    // Ends the session and forgets the account's personal state, then shows the login screen;
    // the server is asked to revoke the token, and the saved token is removed.
    QCoro::Task<> logout();
    // The server refused `token` (401). When it is this session's, the session has ended: as at
    // logout, plus a notice on the login screen.
    void onTokenRefused(const QString &token);
    // False when the server refuses; transport failures throw.
    QCoro::Task<bool> updateUserDescription(QString description);

signals:
    void isLoggedInChanged();
    void tokenChanged();

private:
    void setSession(const QString &token, bool loggedIn);
    // Forgets the session and the account here and shows the login screen.
    void endSession();
    QCoro::Task<> forgetSavedToken();
    // The outbox takes `userName`'s changes (the account of the session just begun).
    void bindOutbox(const QString &userName);
    QCoro::Task<> revokeQuietly(QString token);

    Services m_services;
    const Stores &m_peers;
    bool m_isLoggedIn = false;
    QString m_token;
    quint64 m_epoch = 0;

    // The user of the session: the last applied account bundle's (the task store hands it over)
    // or the one a description update returned; none while logged out. The profile reads it.
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY currentUserChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY currentUserChanged)
    Q_PROPERTY(QDateTime userCreateTime READ userCreateTime NOTIFY currentUserChanged)
    // Undefined when the user has none, apart from an empty description.
    Q_PROPERTY(QVariant userDescription READ userDescription NOTIFY currentUserChanged)

public:
    const std::optional<User> &currentUser() const { return m_currentUser; }
    void setCurrentUser(std::optional<User> user);
    bool hasUser() const { return m_currentUser.has_value(); }
    QString userName() const { return m_currentUser ? m_currentUser->name : QString(); }
    // As the server stamped it (UTC wall-clock time without zone); invalid without a user.
    QDateTime userCreateTime() const;
    QVariant userDescription() const;

signals:
    void currentUserChanged();

private:
    std::optional<User> m_currentUser;
};

// Remembers the session an operation started in, so that what it brings back after an await is
// applied only while that session lasts.
class SessionTicket {
public:
    explicit SessionTicket(AuthController *auth) : m_auth(auth), m_epoch(auth ? auth->sessionEpoch() : 0) {}
    // True while the session is the one the operation started in (always, without a session store).
    bool current() const;

private:
    QPointer<AuthController> m_auth;
    bool m_hadAuth = !m_auth.isNull();
    quint64 m_epoch;
};

} // namespace quillmere
