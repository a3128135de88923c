#pragma once

#include "protocol/http_exchange.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace quillmere {

// What the published version file says about the running build.
struct VersionCheck {
    enum class Outcome {
        Same,        // the published text equals the running version
        Different,   // any other text, higher or lower: the user is offered the download
        Refused,     // an answer with a status other than 200
        Unreachable, // no answer at all (no network, no such host, a limit ran out)
    };
    Outcome outcome = Outcome::Unreachable;
    QString latest; // the published version, trimmed (Same and Different)

    bool operator==(const VersionCheck &) const = default;
};

// The rule over one answer: the body, trimmed of white space at both ends, is compared with
// `current` as text (no numeric ordering; a published "1.0" against a running "1.0.0" differs).
VersionCheck judgeVersionAnswer(int status, const QString &body, const QString &current);

// A version file is a few bytes; anything larger is not one.
inline constexpr qint64 kMaxVersionFileBytes = 64 * 1024;
HttpLimits versionCheckLimits();

// GETs `versionFileUrl` without headers and judges the answer against `current`. Never throws:
// a transport failure is Unreachable (console line with its text form). An address that is
// plain HTTP to another machine is not asked at all: its answer could be changed on the way.
QCoro::Task<VersionCheck> checkPublishedVersion(QNetworkAccessManager &network, QUrl versionFileUrl,
                                                QString current, HttpLimits limits = versionCheckLimits());

} // namespace quillmere
