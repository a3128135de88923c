#pragma once

#include "app_view_model.h"
#include "models/user.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillmere {

class AuthController;
class Navigator;

// The profile ("UserInfoView"): what it shows is read from the session's current user every
// time that changes; the description sheet and the logout button go through the session store.
class UserInfoViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    // The avatar's letter: the name's first user-perceived character, or empty.
    Q_PROPERTY(QString avatarText READ avatarText NOTIFY userChanged)
    Q_PROPERTY(QString registrationDate READ registrationDate NOTIFY userChanged)
    Q_PROPERTY(QString descriptionText READ descriptionText NOTIFY userChanged)

public:
    static inline const QString kNoDescription = QStringLiteral("暂无简介");
    static inline const QString kEditorWithoutDescription = QStringLiteral("无个人简介");

    explicit UserInfoViewModel(QObject *parent = nullptr);
    UserInfoViewModel(AuthController *auth, Navigator *navigator, QObject *parent = nullptr);

    QString userName() const;
    QString avatarText() const;
    // The day the server stamped the account, on the user's own clock: yyyy-MM-dd.
    QString registrationDate() const;
    QString descriptionText() const;

    // The text the description sheet starts with.
    Q_INVOKABLE QString editorStartText() const;
    // "保存": sends the text exactly as typed; the sheet closes at once, and the card shows the
    // user as it stands once the server has answered (the old text when it refused or never
    // answered).
    Q_INVOKABLE void saveDescription(const QString &text);
    QCoro::Task<bool> save(QString text);
    // "退出登录".
    Q_INVOKABLE void logout();
    Q_INVOKABLE void goBack();

signals:
    void userChanged();

private:
    void attach(AppServices &app) override;
    void connectAuth();
    const std::optional<User> &user() const;

    QPointer<AuthController> m_auth;
    QPointer<Navigator> m_navigator;
};

} // namespace quillmere
