#pragma once

#include "app_view_model.h"
#include "controllers/record_list_model.h"
#include "press_guard.h"
#include "sync/sync_status.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class NoticeCenter;

// The screen of changes the server refused ("未能同步的更改"): one card per change, whose text
// can be copied (to write it again by hand) and which can be removed, one by one or all at once.
// Cards act on their change's id; a press within a double-click interval of a card leaving is
// ignored, as it would land on the card that moved into its place.
class RefusedChangesViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    // SyncStatus's list: roles refusedId, text, reason, time.
    Q_PROPERTY(quillmere::RecordListModelBase *changes READ changes CONSTANT)

public:
    static inline const QString kCopiedTitle = QStringLiteral("已复制");
    static inline const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");

    explicit RefusedChangesViewModel(QObject *parent = nullptr);
    explicit RefusedChangesViewModel(const ScreenServices &services, QObject *parent = nullptr);

    RecordListModelBase *changes() const;

    // When the change was made, on the user's own clock; empty for an unknown id or time.
    Q_INVOKABLE QString timeText(qint64 id) const;
    // "复制": the change's text on the clipboard, and a notice that says so.
    Q_INVOKABLE void copy(qint64 id);
    // "移除": forgets that change.
    Q_INVOKABLE void remove(qint64 id);
    // "全部移除".
    Q_INVOKABLE void removeAll();

private:
    void attach(const ScreenServices &services) override;
    RefusedChangeListModel::Ptr find(qint64 id) const;

    QPointer<SyncStatus> m_sync;
    QPointer<NoticeCenter> m_notices;
    PressGuard m_press;
};

} // namespace quillmere
