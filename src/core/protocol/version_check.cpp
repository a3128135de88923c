/*
 * Fetches a small published text and compares it with the running version. checkPublishedVersion()
 * screens the address, awaits the exchange and passes the answer to judgeVersionAnswer(), which
 * needs no network and can be tried by itself. Failures of the exchange end in the default result.
 */
#include "version_check.h"

#include "settings/installation_config.h"
#include "support/app_error.h"
#include "support/console.h"

namespace quillmere {

VersionCheck judgeVersionAnswer(int status, const QString &body, const QString &current) {
    // The body of a refusal is ignored and latest stays empty, so the text of an error page cannot
    // pass for a version.
    if (status != 200)
        return {VersionCheck::Outcome::Refused, {}};
    const QString latest = body.trimmed();
    return {latest == current ? VersionCheck::Outcome::Same : VersionCheck::Outcome::Different, latest};
}

HttpLimits versionCheckLimits() {
    HttpLimits limits;
    limits.idle = std::chrono::milliseconds(20000);
    // The total limit also ends a transfer that keeps sending small pieces and so never reaches 20
    // seconds of silence.
    limits.total = std::chrono::milliseconds(30000);
    limits.maxBody = kMaxVersionFileBytes;
    return limits;
}

QCoro::Task<VersionCheck> checkPublishedVersion(QNetworkAccessManager &network, QUrl versionFileUrl,
                                                QString current, HttpLimits limits) {
    if (!isSafeForCredentials(versionFileUrl)) {
        console(QStringLiteral("Not checking for updates at ") + versionFileUrl.toString() +
                QStringLiteral(": plain HTTP to another machine; use https://"));
        // A default VersionCheck carries the outcome Unreachable, so a skipped check looks like a
        // failed one to the caller.
        co_return VersionCheck{};
    }
    HttpRequest request;
    request.method = "GET";
    request.url = versionFileUrl;
    request.limits = limits;
    try {
        const HttpAnswer answer = co_await exchange(network, std::move(request));
        const VersionCheck check = judgeVersionAnswer(answer.status, answer.text(), current);
        if (check.outcome != VersionCheck::Outcome::Refused)
            console(QStringLiteral("Latest version: ") + check.latest);
        co_return check;
    } catch (const AppError &error) {
        console(QStringLiteral("Error checking for updates: ") + error.toString());
    }
    co_return VersionCheck{};
}

} // namespace quillmere
