#pragma once

#include "app_view_model.h"
#include "protocol/version_check.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QNetworkAccessManager;

namespace quillmere {

class Navigator;
class NoticeCenter;
class TodoController;

// The menu, the home screen's third page: one card per secondary screen and the version card,
// whose action checks for a newer published version.
class MenuViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The cards in order: maps with "title", "subtitle", "action", "color" (a colour), "glyph"
    // (a Material Icons character), "screen" (empty for the version card).
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    // The running build's version, empty until known.
    Q_PROPERTY(QString version READ version NOTIFY cardsChanged)
    // The text of the "发现新版本" dialog that newVersionFound opened.
    Q_PROPERTY(QString updateText READ updateText NOTIFY newVersionFound)
    // The download page's address, for copying by hand, once the desktop could not open it (no web
    // browser); empty until then and whenever the dialog opens again.
    Q_PROPERTY(QString downloadAddress READ downloadAddress NOTIFY downloadAddressChanged)
    Q_PROPERTY(QString noBrowserText READ noBrowserText CONSTANT)

public:
    static inline const QString kCheckFailedTitle = QStringLiteral("检查更新失败");
    static inline const QString kRetryLaterText = QStringLiteral("请稍后重试");
    static inline const QString kCheckNetworkText = QStringLiteral("请检查网络连接");
    static inline const QString kUpToDateTitle = QStringLiteral("检查更新");
    static inline const QString kUpToDateText = QStringLiteral("已是最新版本");
    static inline const QString kNoBrowserText = QStringLiteral("无法打开浏览器。请复制下面的地址，在浏览器中打开并下载新版本：");
    static constexpr int kVersionCard = 7;

    struct Card {
        QString title;
        QString subtitle;
        QString action;
        quint32 argb;
        QString glyph;
        QString screen; // empty: the version card
    };
    static const QList<Card> &cardList();

    explicit MenuViewModel(QObject *parent = nullptr);
    explicit MenuViewModel(const ScreenServices &services, QObject *parent = nullptr);

    QVariantList cards() const;
    QString version() const { return m_version; }
    QString updateText() const { return m_updateText; }
    QString downloadAddress() const { return m_downloadAddress; }
    QString noBrowserText() const { return kNoBrowserText; }

    // A tap on a card's action label. A card whose screen this build does not have opens
    // nothing. Returns whether a screen opened.
    Q_INVOKABLE bool activate(int index);
    // The version card's "检查更新". Each check ends on its own, with a notice at the bottom or
    // the dialog (newVersionFound); the result is also returned for tests.
    QCoro::Task<VersionCheck> checkVersion();
    Q_INVOKABLE void startVersionCheck();
    // The dialog's "立即更新": the download page in the user's browser. Returns whether the desktop
    // opened it; when it could not, the dialog stays and shows the address (downloadAddress).
    Q_INVOKABLE bool openDownloadPage();

signals:
    void cardsChanged();
    void newVersionFound();
    void downloadAddressChanged();

private:
    void attach(const ScreenServices &services) override;
    void report(const VersionCheck &check);
    void setDownloadAddress(const QString &address);

    QPointer<Navigator> m_navigator;
    QPointer<NoticeCenter> m_notices;
    QPointer<TodoController> m_todos;
    QNetworkAccessManager *m_network = nullptr;
    QString m_version;
    QUrl m_versionFileUrl;
    QUrl m_downloadPageUrl;
    std::function<bool(const QUrl &)> m_openUrl;
    QString m_updateText;
    QString m_downloadAddress;
};

} // namespace quillmere
