#pragma once

#include "app_view_model.h"

#include <QCoroQmlTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class AuthController;
class Navigator;
class NoticeCenter;
class SyncStatus;

// What the login and registration screens share: the name and password fields, the busy and
// success states, and the services they report to.
class CredentialsForm : public AppViewModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString userName MEMBER m_userName NOTIFY userNameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isSuccess READ isSuccess NOTIFY stateChanged)

public:
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    bool isLoading() const { return m_isLoading; }
    bool isSuccess() const { return m_isSuccess; }

signals:
    void userNameChanged();
    void passwordChanged();
    void stateChanged();

protected:
    explicit CredentialsForm(QObject *parent) : AppViewModel(parent) {}
    void attach(const ScreenServices &services) override;

    // Shows "请填写完整信息" when a field is empty.
    bool isComplete();
    // Shows "需要连接服务器" while the server is known to be out of reach: a session is the
    // server's to give, so nothing is sent or queued.
    bool serverOutOfReach();
    void setBusy();
    void setDone(bool accepted);

    AuthController *m_auth = nullptr;
    NoticeCenter *m_notices = nullptr;
    Navigator *m_navigator = nullptr;
    SyncStatus *m_sync = nullptr;
    QString m_userName;
    QString m_password;
    bool m_isLoading = false;
    bool m_isSuccess = false;
};

// The rules of the login screen; QML draws it and forwards the button press.
class LoginViewModel : public CredentialsForm {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit LoginViewModel(QObject *parent = nullptr);
    explicit LoginViewModel(const ScreenServices &services, QObject *parent = nullptr);

    // Milliseconds the check mark stays before the home screen replaces this one.
    int successDelayMs = 500;

    // `_handleLogin`: a second press while busy does nothing.
    Q_INVOKABLE QCoro::QmlTask login();
    Q_INVOKABLE void openRegister();
    QCoro::Task<> handleLogin();
};

// The rules of the registration screen.
class RegisterViewModel : public CredentialsForm {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY stateChanged)

public:
    explicit RegisterViewModel(QObject *parent = nullptr);
    explicit RegisterViewModel(const ScreenServices &services, QObject *parent = nullptr);

    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &text);
    QString passwordError() const { return m_passwordError; }

    // New passwords have at least this many characters (the server's rule; older accounts log
    // in with shorter ones).
    static constexpr qsizetype kMinPasswordLength = 8;

    int sendDelayMs = 1000;   // the pause before the request is sent
    int noticeDelayMs = 100;  // after returning to the login screen

    // `_handleRegister`.
    Q_INVOKABLE QCoro::QmlTask submit();
    // "直接登录": closes the screen (the back arrow goes back through the navigator).
    Q_INVOKABLE void close();
    QCoro::Task<> handleRegister();

signals:
    void confirmationChanged();

private:
    void attach(const ScreenServices &services) override;
    // Editing either password field clears the mismatch line.
    void clearMismatch();

    QString m_confirmation;
    QString m_passwordError;
};

} // namespace quillmere
