#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace quillmere {

// How a notice looks; the defaults are the standard top notice.
struct NoticeStyle {
    Q_GADGET
    Q_PROPERTY(bool atBottom MEMBER atBottom)
    Q_PROPERTY(quint32 background MEMBER background)
    Q_PROPERTY(quint32 textColor MEMBER textColor)
    Q_PROPERTY(int durationMs MEMBER durationMs)

public:
    bool atBottom = false;
    quint32 background = 0xFFFFFFFF;
    quint32 textColor = 0xDD000000;
    int durationMs = 3000;

    bool operator==(const NoticeStyle &) const = default;
};

// The one place notices are raised; QML renders the current one. A newer notice replaces
// the one showing. Tests read `history()` instead of pixels.
class NoticeCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(quillmere::NoticeStyle style READ style NOTIFY changed)
    Q_PROPERTY(int serial READ serial NOTIFY changed)
    // The text of the notice's one button ("撤销"), empty when it has none.
    Q_PROPERTY(QString actionText READ actionText NOTIFY changed)

public:
    struct Notice {
        QString title;
        QString text;
        NoticeStyle style;
    };

    explicit NoticeCenter(QObject *parent = nullptr) : QObject(parent) {}

    void show(const QString &title, const QString &text, const NoticeStyle &style = {});
    // The same with a button: a press runs `action` once and closes the notice. A notice that
    // replaces this one, or its closing, drops the action unrun.
    void showWithAction(const QString &title, const QString &text, const NoticeStyle &style,
                        const QString &actionText, std::function<void()> action);
    Q_INVOKABLE void dismiss();
    // The button's press; nothing when the notice showing has no button.
    Q_INVOKABLE void act();

    bool showing() const { return m_showing; }
    QString title() const { return m_current.title; }
    QString text() const { return m_current.text; }
    NoticeStyle style() const { return m_current.style; }
    // Grows with every notice shown, so a view can restart its timer for a replacement.
    int serial() const { return m_serial; }
    QString actionText() const { return m_showing ? m_actionText : QString(); }

    const QList<Notice> &history() const { return m_history; }
    void clearHistory() { m_history.clear(); }

signals:
    void changed();

private:
    Notice m_current;
    bool m_showing = false;
    int m_serial = 0;
    QString m_actionText;
    std::function<void()> m_action;
    QList<Notice> m_history;
};

} // namespace quillmere
