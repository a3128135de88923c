/*
 * Keeps one index into the store's tips and derives the card's visibility, text and button label
 * from it at each read. Changes in the store only re-emit `changed`; the index itself moves in
 * refreshTipIndex, which runs at the start and when the timer set by acknowledge fires.
 */
#include "tips_view_model.h"

#include "screen_services.h"
#include "controllers/services.h"
#include "controllers/todo_controller.h"
#include "support/random_source.h"

namespace quillmere {

TipsViewModel::TipsViewModel(QObject *parent) : AppViewModel(parent) {}

TipsViewModel::TipsViewModel(const ScreenServices &services, QObject *parent) : TipsViewModel(parent) { attach(services); }

void TipsViewModel::attach(const ScreenServices &s) {
    m_todos = s.todos;
    m_random = s.random;
    start();
}

void TipsViewModel::start() {
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(kRedrawDelayMs);
    connect(&m_redraw, &QTimer::timeout, this, &TipsViewModel::refreshTipIndex);
    // The timer is already wired here, which does no harm without a store: refreshTipIndex checks
    // for one itself.
    if (!m_todos)
        return;
    connect(m_todos, &TodoController::showTipChanged, this, &TipsViewModel::changed);
    connect(m_todos->tipsModel(), &RecordListModelBase::changed, this, &TipsViewModel::changed);
    connect(m_todos->tipsModel(), &RecordListModelBase::countChanged, this, &TipsViewModel::changed);
    refreshTipIndex();
}

bool TipsViewModel::shown() const { return m_todos && m_todos->showTip() && m_todos->tips().at(m_tipIndex); }

QString TipsViewModel::content() const {
    const auto tip = m_todos ? m_todos->tips().at(m_tipIndex) : nullptr;
    return tip ? tip->content.value_or(QString()) : QString();
}

QString TipsViewModel::buttonText() const {
    const auto tip = m_todos ? m_todos->tips().at(m_tipIndex) : nullptr;
    // Only a missing confirmation becomes "OK"; an empty one is shown as it is.
    return tip && tip->confirmation ? *tip->confirmation : QStringLiteral("OK");
}

void TipsViewModel::refreshTipIndex() {
    if (!m_todos || !m_random || m_todos->tips().items().isEmpty())
        return;
    // With three tips the bounds passed are 0 and 2. The empty list was ruled out above, as it
    // would give an upper bound of -1.
    m_tipIndex = int(m_random->nextInt(0, m_todos->tips().items().size() - 1));
    emit changed();
}

void TipsViewModel::acknowledge() {
    if (!m_todos || !shown())
        return;
    startDetached(m_todos->smallReward(QPointer<QObject>(this), true, 1000, 1, kConfettiTicks));
    m_todos->setShowTip(false);
    // The draw comes kRedrawDelayMs after the card was told to hide, so its text does not change
    // at the same moment. Starting a running timer only begins the wait again.
    m_redraw.start();
}

} // namespace quillmere
