#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class AppServices;

// The base of every view model that a screen creates in QML. As QML creates it, it takes what it
// needs from the application root that its engine is attached to (AppServices::attachEngine),
// before any property of the QML is set. Tests may build a view model with its services instead.
class AppViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS

public:
    explicit AppViewModel(QObject *parent = nullptr) : QObject(parent) {}

    void classBegin() override;
    void componentComplete() override {}

protected:
    // Takes the services of the root; called once, when QML creates the view model.
    virtual void attach(AppServices &app) = 0;
};

} // namespace quillmere
