#pragma once

#include "services.h"

#include <QCoroTask>
#include <QObject>

namespace quillmere {

// The session: whether the user is logged in, and the bearer token every request carries.
// The token is kept in the credential store under "token"; nothing else of the session is.
class AuthController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)

public:
    static inline const QString kTokenKey = QStringLiteral("token");

    explicit AuthController(Services services, QObject *parent = nullptr);

    bool isLoggedIn() const { return m_isLoggedIn; }
    QString token() const { return m_token; }

    // Start hook of the registry: looks for a saved session without waiting.
    void onRegistered();

    QCoro::Task<> checkLoginStatus();
    // False when the server refuses; transport failures and an answer without a token throw.
    QCoro::Task<bool> login(QString name, QString password);
    // False when the server refuses; transport failures throw. Does not log in.
    QCoro::Task<bool> registerUser(QString name, QString password);
    // Ends the session and forgets the account's personal state, then shows the login screen.
    QCoro::Task<> logout();
    // False when the server refuses; transport failures throw.
    QCoro::Task<bool> updateUserDescription(QString description);

signals:
    void isLoggedInChanged();
    void tokenChanged();

private:
    void setSession(const QString &token, bool loggedIn);

    Services m_services;
    bool m_isLoggedIn = false;
    QString m_token;
};

} // namespace quillmere
