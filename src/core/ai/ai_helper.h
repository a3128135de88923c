#pragma once

#include "ai_provider.h"
#include "support/notice_center.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace quillmere {

class Clock;
class StreamingText;
struct Todo;

// Cuts a byte stream into lines at LF, CR or CRLF, across chunk boundaries.
class StreamLineSplitter {
public:
    explicit StreamLineSplitter(qsizetype maxLine = 1024 * 1024) : m_maxLine(maxLine) {}
    // Throws AppError (FormatException) when a line grows past the limit.
    QList<QByteArray> feed(const QByteArray &bytes);
    // The unterminated rest once the stream has ended, if any.
    std::optional<QByteArray> finish();

private:
    qsizetype m_maxLine;
    QByteArray m_pending;
    bool m_afterCr = false;
};

// The application's only chat-completion client. It never throws to its callers: every failure
// ends in a neutral result, a notice that says in Chinese what went wrong and a console line with
// the failure's text form. Providers are read on first use, and again after reloadProviders().
class AiHelper : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultLimit{20000};
    // What one answer may bring: a whole answer, a whole stream and one line of a stream. Far
    // above the 400 tokens asked for.
    static constexpr qint64 kMaxAnswerBytes = 8LL * 1024 * 1024;
    static constexpr qint64 kMaxStreamBytes = 16LL * 1024 * 1024;
    static constexpr qsizetype kMaxStreamLine = 1024 * 1024;
    static inline const QString kTimeoutMessage = QStringLiteral("The request timed out");
    static inline const QString kNoProviderMessage = QStringLiteral("No AI provider is configured");
    // The notice of a call that found no service, and of one that failed.
    static inline const QString kNoServiceTitle = QStringLiteral("AI 服务未设置");
    static inline const QString kSetUpText = QStringLiteral("在 设置 → AI 服务 中填写地址、模型和密钥");
    static inline const QString kFailedTitle = QStringLiteral("AI 服务出错");

    using ProviderLoader = std::function<QCoro::Task<AiProviders>()>;

    // Why a call gave no (whole) answer.
    enum class Failure {
        None,
        NoProvider, // no chat service is set up
        TimedOut,   // a limit ran out
        Failed,     // anything else: a refusal, a broken answer, no connection
    };
    // What went wrong, finer than Failure: what a connection test names.
    enum class Problem {
        None,
        NoService,   // no chat service is set up
        Unreachable, // connection refused, no such host
        KeyRefused,  // 401 or 403
        NotFound,    // 404: the address or the model
        Refused,     // another status
        TimedOut,
        NotOpenAi,   // an answer that is not a chat completion
        TooLarge,
        Insecure,    // the key would travel over plain HTTP to another machine
        Broken,      // anything else on the way (TLS, a connection cut)
        Invalid,     // the settings given cannot be used; nothing was sent
    };
    // How a call ended, for callers that tell the user in their own words.
    struct Outcome {
        Failure failure = Failure::None;
        Problem problem = Problem::None;
        QString error;  // the failure's text form ("TimeoutException: ..."), for the console
        QString reason; // what went wrong, in Chinese, for the user
        QString answer; // the whole answer (whole-answer calls)
        bool ok() const { return failure == Failure::None; }
    };

    // With no `network`, the client makes its own.
    AiHelper(QNetworkAccessManager *network, NoticeCenter *notices, const Clock &clock, QObject *parent = nullptr);

    // Where the providers come from; the loader runs on the first call only.
    void setProviderLoader(ProviderLoader loader) { m_loader = std::move(loader); }
    void setProviders(AiProviders providers) {
        ++m_generation;
        m_providers = std::move(providers);
    }
    // Forgets the providers read so far: the next call asks the loader again (the service set
    // in the application changed). A load still on its way is not kept.
    void reloadProviders();
    // Limits on the wait for a streamed answer's head (and then for each of its pieces) and on
    // a whole-answer exchange.
    void setLimits(std::chrono::milliseconds head, std::chrono::milliseconds whole) {
        m_headLimit = head;
        m_wholeLimit = whole;
    }
    void setNotices(NoticeCenter *notices) { m_notices = notices; }

    // Streams the answer into `text` (appending only). Completes when the answer has ended or the
    // call failed (a status other than 200 is a failure too). The stream may run as long as pieces
    // keep coming; a silence as long as the head limit ends it. When `text` is deleted meanwhile,
    // the call is stopped quietly (no notice).
    QCoro::Task<> ChatWithAI(QPointer<StreamingText> text, QString prompt);
    // The whole answer text; the empty text on any failure.
    QCoro::Task<QString> chatWithAIwait(QString prompt);
    // The same two calls without a notice: the outcome says how they ended.
    QCoro::Task<Outcome> streamQuietly(QPointer<StreamingText> text, QString prompt);
    QCoro::Task<Outcome> askQuietly(QString prompt);
    // One small whole-answer request to `provider` within `limit`, whatever the loaded providers
    // are: the settings screen's connection test. No notice.
    QCoro::Task<Outcome> testService(AiProvider provider, std::chrono::milliseconds limit);

    // The notice a loud call shows for `outcome` (none for a success), with its console line.
    void showFailure(const Outcome &outcome);
    // For calls that go on without a service (adding tasks): the set-up notice, only the first
    // time in a run (and again after the service changed). True when it was shown.
    bool showSetUpHintOnce();
    // The prompt asking for a task's breakdown into small starting steps (also logged).
    static QString getDecomposePrompt(const Todo &task);

    // Request body with members in the order the services expect.
    static QByteArray requestBody(const QString &model, const QString &prompt, bool stream, int maxTokens = 400);
    // Rotation position for a wall-clock time in milliseconds: a non-negative remainder.
    static qsizetype entryFor(qint64 epochMillis, qsizetype count);

private:
    QCoro::Task<AiProviders> providers();
    QNetworkReply *send(const AiProvider &provider, const QString &prompt, bool stream, int maxTokens = 400);
    QCoro::Task<Outcome> askProvider(AiProvider provider, QString prompt, std::chrono::milliseconds limit,
                                     int maxTokens);

    QNetworkAccessManager *m_network;
    QPointer<NoticeCenter> m_notices;
    const Clock *m_clock;
    ProviderLoader m_loader;
    std::optional<AiProviders> m_providers;
    int m_generation = 0;
    bool m_setUpHintShown = false;
    std::chrono::milliseconds m_headLimit = kDefaultLimit;
    std::chrono::milliseconds m_wholeLimit = kDefaultLimit;
};

} // namespace quillmere
