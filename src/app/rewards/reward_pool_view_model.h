#pragma once

#include "inventory_view_model.h"

#include <QCoroTask>
#include <QStringList>

namespace quillmere {

// The reward pool editor ("RewardPoolTab"): adds typed lines to the pool and removes single
// lines. Every edit sends the whole list; the rows follow the store's pool, which changes only
// when the server has taken the new list. One edit at a time, so that no edit is sent with a
// list that a pending one is about to replace.
class RewardPoolViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    static inline const QString kNotSavedTitle = QStringLiteral("保存失败");
    static inline const QString kNotSavedText = QStringLiteral("奖励池没有保存，请稍后重试");

    explicit RewardPoolViewModel(QObject *parent = nullptr);
    explicit RewardPoolViewModel(const ScreenServices &services, QObject *parent = nullptr);

    QStringList lines() const;
    bool saving() const { return m_saving; }

    // The add button: sends the pool with the text's non-blank lines appended. Returns whether
    // anything was sent; `added` follows once the server has the new pool (clear the field
    // then), and a notice when it refused (the text stays).
    Q_INVOKABLE bool add(const QString &text);
    // The close button or a completed swipe of the row at `row`. Once the server has the
    // shorter pool, a notice offers "撤销", which sends the pool again with the line in its place.
    Q_INVOKABLE void removeLine(int row);
    static inline const QString kDeletedText = QStringLiteral("奖励已从奖励池移除");

signals:
    void linesChanged();
    void savingChanged();
    void added();

private:
    void attach(const ScreenServices &services) override;
    void connectStore();
    void setSaving(bool saving);
    struct Removed {
        int row = 0;
        QString line;
    };
    // `removed`: the save is of a removal, and what it removed.
    QCoro::Task<> save(QStringList rewards, bool isAdd, std::optional<Removed> removed = std::nullopt);

    QPointer<RewardController> m_rewards;
    QPointer<NoticeCenter> m_notices;
    QPointer<UndoCenter> m_undo;
    bool m_saving = false;
};

} // namespace quillmere
