#pragma once

#include "app_view_model.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class RandomSource;
class TodoController;

// The tip card at the top of the home screen: one tip drawn at random, acknowledged with a
// small award. It hides when acknowledged and shows again, with a newly drawn tip, when the task
// store next allows it (every apply of the account).
class TipsViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int tipIndex READ tipIndex NOTIFY changed)
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)

public:
    static constexpr int kRedrawDelayMs = 300;
    static constexpr int kConfettiTicks = 20;

    explicit TipsViewModel(QObject *parent = nullptr);
    explicit TipsViewModel(const ScreenServices &services, QObject *parent = nullptr);

    // The store allows the card and the drawn position still holds a tip (a list shortened in
    // the editor leaves the card empty until the next draw).
    bool shown() const;
    int tipIndex() const { return m_tipIndex; }
    QString content() const;
    // The tip's confirmation, "OK" when it has none.
    QString buttonText() const;

    // The card's button: the award (not waited for), the card hides, and a new tip is drawn
    // for its next showing.
    Q_INVOKABLE void acknowledge();
    // Draws a new position when there are tips; otherwise keeps the old one.
    void refreshTipIndex();

signals:
    void changed();

private:
    void attach(const ScreenServices &services) override;
    void start();

    QPointer<TodoController> m_todos;
    RandomSource *m_random = nullptr;
    QTimer m_redraw;
    int m_tipIndex = 0;
};

} // namespace quillmere
