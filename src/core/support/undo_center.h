#pragma once

#include "notice_center.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

namespace quillmere {

// Deletes the user can take back, one at a time. The thing leaves the screen at once and a
// notice offers "撤销" for a few seconds. Records the server removes by id are only hidden
// meanwhile: their delete (`commit`) is sent when the time is up, when another delete takes
// the notice's place, when the notice closes any other way, or on quit (`settle`). "撤销" runs
// `restore` instead, which puts the thing back in its place. Records stored as a part of a
// bigger one (steps, tips, pool lines) are written at once and have no commit; their restore
// writes the old list back.
class UndoCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)

public:
    static constexpr int kDelayMs = 5000;
    // How long quitting waits for the server to answer pending deletes.
    static constexpr int kQuitLimitMs = 3000;
    static inline const QString kActionText = QStringLiteral("撤销");
    static inline const QString kDeletedTitle = QStringLiteral("已删除");
    using Commit = std::function<QCoro::Task<>()>;

    explicit UndoCenter(NoticeCenter *notices, QObject *parent = nullptr);
    // A delete still pending is not sent: its record stays on the server (the window closed
    // without settle()).
    ~UndoCenter() override;

    // Shows the notice with "撤销"; the delete pending before is made final first.
    void offer(const QString &title, const QString &text, std::function<void()> restore, Commit commit = {});
    // Takes the pending delete back (its restore runs once); false when none is pending.
    Q_INVOKABLE bool undo();
    bool pending() const { return m_entry.has_value(); }
    // Makes the pending delete final now; ends once the server has answered.
    QCoro::Task<> commitPending();
    // On quit: the pending delete made final, and every delete (and tracked restore) on its way
    // answered, waiting at most `limitMs` in an event loop of its own. True when nothing was
    // left unanswered.
    bool settle(int limitMs);
    // Work that settle() waits for as it waits for deletes: a restore that writes to the server.
    void track(QCoro::Task<> work);
    // How long "撤销" is offered; tests shorten it.
    void setDelay(int ms);
    int delay() const { return m_delayMs; }

signals:
    void pendingChanged();
    // Every delete that was sent has been answered.
    void idle();

private:
    struct Entry {
        int serial = 0;
        std::function<void()> restore;
        Commit commit;
    };
    std::optional<Entry> takeEntry();
    void onNoticeChanged();
    QCoro::Task<> run(Commit commit);
    QCoro::Task<> runTracked(QCoro::Task<> work);

    QPointer<NoticeCenter> m_notices;
    QTimer m_timer;
    int m_delayMs = kDelayMs;
    std::optional<Entry> m_entry;
    int m_inFlight = 0;
};

} // namespace quillmere
