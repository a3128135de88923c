#pragma once

#include <QString>

#include <exception>

namespace quillmere {

// One error type for everything the stores and readers raise. Its text form is
// "<kind>: <message>", e.g. "Exception: Failed to load data" or
// "TimeoutException: No response within 20 seconds".
class AppError : public std::exception {
public:
    enum class Kind {
        Exception,        // a wrong status and other failures of an operation
        TimeoutException, // a time limit ran out
        FormatException,  // a malformed answer, unreadable JSON or date
        TypeError,        // a JSON value of the wrong type in a record
        ClientException,  // the transport failed (refused, no network, broken answer)
    };

    AppError(Kind kind, QString message);

    static AppError exception(const QString &message) { return {Kind::Exception, message}; }
    static AppError timeout(const QString &message) { return {Kind::TimeoutException, message}; }
    static AppError format(const QString &message) { return {Kind::FormatException, message}; }
    static AppError type(const QString &message) { return {Kind::TypeError, message}; }
    static AppError client(const QString &message) { return {Kind::ClientException, message}; }
    // An operation the server answered with a status it did not expect.
    static AppError refused(int status, const QString &message) {
        AppError error(Kind::Exception, message);
        error.m_status = status;
        return error;
    }

    Kind kind() const { return m_kind; }
    // The server's status for a refusal; 0 when no answer came or the answer itself was bad.
    int status() const { return m_status; }
    const QString &message() const { return m_message; }
    QString toString() const;
    static QString kindName(Kind kind);

    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
    int m_status = 0;
};

} // namespace quillmere
