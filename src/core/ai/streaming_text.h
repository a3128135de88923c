#pragma once

#include <QObject>
#include <QString>

namespace quillmere {

// An editable text that a caller owns and a streamed answer grows. Every append replaces the
// text with the longer one and notifies, so a bound field redraws at once; views that keep a
// selection drop it on `appended`.
class StreamingText : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit StreamingText(QObject *parent = nullptr) : QObject(parent) {}

    QString text() const { return m_text; }
    void setText(const QString &text);
    Q_INVOKABLE void append(const QString &piece);
    Q_INVOKABLE void clear() { setText(QString()); }

signals:
    void textChanged();
    // After an append; carries the new length so a view can put its cursor there.
    void appended(int length);

private:
    QString m_text;
};

} // namespace quillmere
