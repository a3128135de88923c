#pragma once

#include "screen_services.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

// The base of every view model that a screen creates in QML. As QML creates it, it takes what it
// needs from the application root that its engine is attached to (AppServices::attachEngine),
// before any property of the QML is set. Tests build the view model with a ScreenServices of
// their own instead (each view model has a constructor that takes one).
class AppViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS

public:
    explicit AppViewModel(QObject *parent = nullptr) : QObject(parent) {}

    void classBegin() override;
    void componentComplete() override {}

protected:
    // Takes its services; called once, when QML creates the view model or by the constructor
    // that takes them.
    virtual void attach(const ScreenServices &services) = 0;
};

} // namespace quillmere
