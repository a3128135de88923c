#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

// The dots of the time grid in one painted item: 4 rows (the quarters) by one column per hour,
// the hours written under the columns. Positions follow the item's actual size; it repaints only
// when a value it draws changes.
class UnifiedTimeGridPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int hourCount READ hourCount WRITE setHourCount NOTIFY changed)
    Q_PROPERTY(int startHour READ startHour WRITE setStartHour NOTIFY changed)
    Q_PROPERTY(int currentHour READ currentHour WRITE setCurrentHour NOTIFY changed)
    Q_PROPERTY(int currentQuarter READ currentQuarter WRITE setCurrentQuarter NOTIFY changed)
    Q_PROPERTY(QColor goneColor MEMBER m_gone WRITE setGoneColor NOTIFY changed)
    Q_PROPERTY(QColor nowColor MEMBER m_now WRITE setNowColor NOTIFY changed)
    Q_PROPERTY(QColor toComeColor MEMBER m_toCome WRITE setToComeColor NOTIFY changed)
    Q_PROPERTY(QColor labelColor MEMBER m_label WRITE setLabelColor NOTIFY changed)
    Q_PROPERTY(QString labelFamily MEMBER m_labelFamily WRITE setLabelFamily NOTIFY changed)

public:
    static constexpr int kRows = 4;
    static constexpr double kDotRadius = 3.5;

    explicit UnifiedTimeGridPainter(QQuickItem *parent = nullptr);

    int hourCount() const { return m_hourCount; }
    int startHour() const { return m_startHour; }
    int currentHour() const { return m_currentHour; }
    int currentQuarter() const { return m_currentQuarter; }
    void setHourCount(int value) { set(m_hourCount, value); }
    void setStartHour(int value) { set(m_startHour, value); }
    void setCurrentHour(int value) { set(m_currentHour, value); }
    void setCurrentQuarter(int value) { set(m_currentQuarter, value); }
    void setGoneColor(const QColor &value) { set(m_gone, value); }
    void setNowColor(const QColor &value) { set(m_now, value); }
    void setToComeColor(const QColor &value) { set(m_toCome, value); }
    void setLabelColor(const QColor &value) { set(m_label, value); }
    void setLabelFamily(const QString &value) { set(m_labelFamily, value); }

    // Centre of the dot of column `column` and row `row` at the item's current size.
    QPointF dotCentre(int column, int row) const;
    void paint(QPainter *painter) override;
    // How many times the grid was painted (tests check that a tick within a quarter paints nothing).
    int paintCount() const { return m_paintCount; }

signals:
    void changed();

private:
    template <typename T>
    void set(T &field, const T &value) {
        if (field == value)
            return;
        field = value;
        emit changed();
        QQuickPaintedItem::update();
    }

    int m_hourCount = 24;
    int m_startHour = 0;
    int m_currentHour = 0;
    int m_currentQuarter = 0;
    QColor m_gone{Qt::black};
    QColor m_now{0x00, 0xB8, 0x94};
    QColor m_toCome{QColor::fromRgbF(0.62f, 0.62f, 0.62f, 0.1f)};
    QColor m_label{Qt::black};
    QString m_labelFamily{QStringLiteral("Roboto")};
    int m_paintCount = 0;
};

} // namespace quillmere
