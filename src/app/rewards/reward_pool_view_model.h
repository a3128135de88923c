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
    // The close button or a completed swipe of the row at `row`.
    Q_INVOKABLE void removeLine(int row);

signals:
    void linesChanged();
    void savingChanged();
    void added();

private:
    void attach(const ScreenServices &services) override;
    void connectStore();
    void setSaving(bool saving);
    QCoro::Task<> save(QStringList rewards, bool isAdd);

    QPointer<RewardController> m_rewards;
    QPointer<NoticeCenter> m_notices;
    bool m_saving = false;
};

} // namespace quillmere
