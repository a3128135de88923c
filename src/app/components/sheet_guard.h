#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

// Closes what a drawer that is not interactive (a sheet that cannot be dragged, for its text
// can be selected) does not close itself: Esc and a press outside the sheet. While `active`, it
// watches the window of `sheet` (the popup's own item) and emits closeRequested.
class SheetGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit SheetGuard(QObject *parent = nullptr) : QObject(parent) {}

    QQuickItem *sheet() const { return m_sheet; }
    void setSheet(QQuickItem *sheet);
    bool active() const { return m_active; }
    void setActive(bool active);

signals:
    void sheetChanged();
    void activeChanged();
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rewatch();

    QPointer<QQuickItem> m_sheet;
    QPointer<QObject> m_watched;
    bool m_active = false;
};

} // namespace quillmere
