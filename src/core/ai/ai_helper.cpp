/*
 * Talks to OpenAI-compatible chat services in two ways: streamed, with each piece appended to a
 * StreamingText as it arrives, or whole, with the text returned when the reply has ended. Both
 * ways post through send and wait on a ReplyGuard that keeps the time and size limits. Problems on
 * the way are thrown as CallFailure or AppError, and outcomeOf turns them into an Outcome. The
 * quiet calls and testService only return that Outcome; ChatWithAI and chatWithAIwait also pass it
 * to showFailure, which informs the user.
 */
#include "ai_helper.h"

#include "models/todo.h"
#include "protocol/http_exchange.h"
#include "protocol/reply_guard.h"
#include "settings/installation_config.h"
#include "streaming_text.h"
#include "support/app_error.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/json_writer.h"
#include "support/notice_center.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <algorithm>

namespace quillmere {

// ---- line splitting ----

QList<QByteArray> StreamLineSplitter::feed(const QByteArray &bytes) {
    // A line may be spread over several chunks, so the unfinished part and the "just saw a CR"
    // flag live in members between calls. "a\r" followed by "\nb\n" gives "a" from the first call
    // and "b" from the second; without the flag an empty line would appear between them.
    QList<QByteArray> lines;
    const auto grow = [this](char c) {
        // Checked before the byte is added: a line of exactly m_maxLine bytes passes, and one more
        // byte throws.
        if (m_pending.size() >= m_maxLine)
            throw AppError::format(QStringLiteral("A line of the answer is longer than %1 bytes").arg(m_maxLine));
        m_pending.append(c);
    };
    for (const char c : bytes) {
        if (c == '\n') {
            if (m_afterCr) { // the LF of a CRLF: the line already ended at the CR
                m_afterCr = false;
                continue;
            }
            lines.append(std::exchange(m_pending, {}));
        } else if (c == '\r') {
            lines.append(std::exchange(m_pending, {}));
            m_afterCr = true;
        } else {
            m_afterCr = false;
            grow(c);
        }
    }
    return lines;
}

// Gives the last line when the stream ended without a line break, and empties the buffer, so a
// second call returns nothing.
std::optional<QByteArray> StreamLineSplitter::finish() {
    if (m_pending.isEmpty())
        return std::nullopt;
    return std::exchange(m_pending, {});
}

namespace {

QString decodeUtf8Line(const QByteArray &line) {
    // Each line is decoded by itself: in stateless mode a character cut off at the end is an error
    // instead of being kept for the next call. A chunk border inside a character does no harm,
    // since only complete lines get here.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(line);
    // Without this check malformed bytes would reach the user as replacement characters.
    if (decoder.hasError())
        throw AppError::format(QStringLiteral("Unexpected extension byte (malformed UTF-8 in the answer)"));
    return text;
}

QJsonDocument parseJson(const QString &payload) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError::format(error.errorString() + QStringLiteral(" (at character %1)").arg(error.offset + 1));
    return doc;
}

QJsonObject firstChoice(const QJsonDocument &doc) {
    if (!doc.isObject())
        throw AppError::type(QStringLiteral("The answer is not a JSON object"));
    const QJsonValue choices = doc.object().value(QStringLiteral("choices"));
    if (!choices.isArray())
        throw AppError::format(QStringLiteral("The answer has no \"choices\""));
    if (choices.toArray().isEmpty())
        throw AppError::format(QStringLiteral("The answer has an empty \"choices\""));
    // An entry that is not an object becomes an empty one, so the callers simply find their fields
    // missing.
    return choices.toArray().first().toObject();
}

enum class LineResult { Continue, Done };

// One line of the event stream: only "data: " lines carry anything; "[DONE]" ends the answer.
LineResult handleStreamLine(const QByteArray &raw, StreamingText *text) {
    const QString line = decodeUtf8Line(raw);
    static const QString prefix = QStringLiteral("data: ");
    // Also drops the blank lines that separate the events.
    if (!line.startsWith(prefix))
        return LineResult::Continue;
    const QString payload = line.mid(prefix.size());
    if (payload == u"[DONE]")
        return LineResult::Done;
    // A payload that is not JSON or has no choices throws, and that ends the whole call, not just
    // this line.
    const QJsonObject choice = firstChoice(parseJson(payload));
    const QJsonValue delta = choice.value(QStringLiteral("delta"));
    if (!delta.isObject())
        return LineResult::Continue;
    const QJsonValue content = delta.toObject().value(QStringLiteral("content"));
    // A piece may carry no text, such as one that only names the role.
    if (content.isUndefined() || content.isNull())
        return LineResult::Continue;
    // The text may have gone since the call began; the line is then still parsed but its content
    // dropped. Content that is not a string is converted, so the number 5 is appended as "5".
    if (text)
        text->append(content.isString() ? content.toString() : content.toVariant().toString());
    return LineResult::Continue;
}

using Problem = AiHelper::Problem;

// A failure whose cause is known where it is raised: the error's text form for the console and
// what the user is told.
struct CallFailure {
    Problem problem;
    AppError error;
    QString reason;
};

QString statusReason(int status) {
    switch (status) {
    case 401:
        return QStringLiteral("AI 服务拒绝了密钥（401），请检查密钥");
    case 403:
        return QStringLiteral("AI 服务拒绝了这个密钥的请求（403），请检查密钥和它的权限");
    case 404:
        return QStringLiteral("AI 服务找不到这个地址或模型（404），请检查地址和模型名称");
    case 429:
        return QStringLiteral("AI 服务的请求太多或额度已用完（429），请稍后再试");
    default:
        return QStringLiteral("AI 服务出错了（状态 %1），请稍后再试").arg(status);
    }
}

CallFailure refusedWith(int status) {
    // 401 and 403 point to the key and 404 to the address or model; other statuses, such as 429 or
    // 500, are Refused. So is a redirect, because send does not follow it.
    const Problem problem = status == 401 || status == 403 ? Problem::KeyRefused
                            : status == 404                 ? Problem::NotFound
                                                            : Problem::Refused;
    return {problem, AppError::refused(status, QStringLiteral("请求失败: ") + QString::number(status)),
            statusReason(status)};
}

// A reply that ended without any status.
CallFailure transportFailure(const QNetworkReply &reply) {
    const AppError error = AppError::client(reply.errorString());
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return {Problem::Unreachable, error, QStringLiteral("无法连接 AI 服务：连接被拒绝，请检查地址和端口")};
    case QNetworkReply::HostNotFoundError:
        return {Problem::Unreachable, error,
                QStringLiteral("无法连接 AI 服务：找不到主机 %1，请检查地址").arg(reply.url().host())};
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
        return {Problem::Broken, error, QStringLiteral("无法和 AI 服务建立安全连接（证书或 TLS 出错）")};
    default:
        return {Problem::Broken, error, QStringLiteral("和 AI 服务的连接出错了，请检查网络后再试")};
    }
}

CallFailure tooLarge(qint64 limit) {
    return {Problem::TooLarge, AppError::client(QStringLiteral("The answer is larger than %1 bytes").arg(limit)),
            QStringLiteral("AI 服务的回答太长，已停止读取")};
}

CallFailure timedOut() {
    return {Problem::TimedOut, AppError::timeout(AiHelper::kTimeoutMessage),
            QStringLiteral("AI 服务太久没有回应，请稍后再试")};
}

AiHelper::Outcome outcomeOf(const CallFailure &failure) {
    // Failure is the coarse kind and Problem the exact one: a refused key is Failed with
    // KeyRefused. The answer is left empty.
    AiHelper::Failure kind = AiHelper::Failure::Failed;
    if (failure.problem == Problem::TimedOut)
        kind = AiHelper::Failure::TimedOut;
    else if (failure.problem == Problem::NoService)
        kind = AiHelper::Failure::NoProvider;
    return {kind, failure.problem, failure.error.toString(), failure.reason, QString()};
}

// An error raised by the answer's readers: the answer is not what a chat service sends.
AiHelper::Outcome outcomeOf(const AppError &error) {
    // A timeout raised as an AppError stays a timeout; the other errors mean that the answer could
    // not be understood.
    if (error.kind() == AppError::Kind::TimeoutException)
        return outcomeOf(timedOut());
    return outcomeOf(CallFailure{Problem::NotOpenAi, error,
                                 QStringLiteral("AI 服务的回答不是 OpenAI 兼容的格式，请检查地址")});
}

const CallFailure &noService() {
    static const CallFailure failure{Problem::NoService, AppError::exception(AiHelper::kNoProviderMessage),
                                     AiHelper::kSetUpText};
    return failure;
}

} // namespace

// ---- the client ----

AiHelper::AiHelper(QNetworkAccessManager *network, NoticeCenter *notices, const Clock &clock, QObject *parent)
    : QObject(parent), m_network(network ? network : new QNetworkAccessManager(this)), m_notices(notices),
      m_clock(&clock) {}

QByteArray AiHelper::requestBody(const QString &model, const QString &prompt, bool stream, int maxTokens) {
    JsonWriter w;
    w.beginObject();
    w.key(QLatin1StringView("model"));
    w.value(model);
    w.key(QLatin1StringView("messages"));
    w.beginArray();
    w.beginObject();
    w.key(QLatin1StringView("content"));
    w.value(prompt);
    w.key(QLatin1StringView("role"));
    w.value(QLatin1StringView("user"));
    w.endObject();
    w.endArray();
    // For a whole answer the key is left out, which the chat API takes as not streaming.
    if (stream) {
        w.key(QLatin1StringView("stream"));
        w.value(true);
    }
    w.key(QLatin1StringView("temperature"));
    w.value(0.5);
    w.key(QLatin1StringView("max_tokens"));
    w.value(maxTokens);
    w.endObject();
    return w.take();
}

qsizetype AiHelper::entryFor(qint64 epochMillis, qsizetype count) {
    // The caller must have ruled out an empty list, because -1 is no valid index.
    if (count <= 0)
        return -1;
    // Spreads calls over the entries by the clock: 1700000000123 with 3 entries gives 2. The
    // remainder keeps the sign of the time, so a time before 1970 is shifted up: -1 with 3 entries
    // gives 2 as well.
    const qint64 r = epochMillis % qint64(count);
    return qsizetype(r < 0 ? r + count : r);
}

QCoro::Task<AiProviders> AiHelper::providers() {
    if (!m_providers) {
        // Noted before the await so that a reload in between can be recognised: a load begun at
        // generation 2 that resumes at 3 is not cached.
        const int generation = m_generation;
        // (no co_await inside ?: — g++ 12 miscompiles it)
        AiProviders loaded;
        if (m_loader)
            loaded = co_await m_loader();
        // Another call may have finished loading meanwhile, or the service changed while this
        // load was on its way: what it read is used for this call only.
        if (m_providers || generation != m_generation)
            co_return loaded;
        m_providers = std::move(loaded);
    }
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    co_return AiProviders(*m_providers);
}

void AiHelper::reloadProviders() {
    // Resetting the cache alone would not be enough: a load already under way would then store the
    // old services again.
    ++m_generation;
    m_providers.reset();
    m_setUpHintShown = false;
}

QNetworkReply *AiHelper::send(const AiProvider &provider, const QString &prompt, bool stream, int maxTokens) {
    // Checked before the request is built, so neither key nor prompt leaves the machine when the
    // address is refused. It throws, so callers need to call send inside their try block.
    if (!isSafeForCredentials(provider.apiUrl))
        throw CallFailure{Problem::Insecure,
                          AppError::client(QStringLiteral("Refusing to send the key over plain HTTP to another machine")),
                          QStringLiteral("密钥只能通过 HTTPS 发送，或用 HTTP 发给本机；请改用 https:// 地址")};
    QNetworkRequest request(provider.apiUrl);
    // Following a redirect would carry the prompt, and possibly the key, to an address that the
    // check above has not seen.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader("Authorization", "Bearer " + provider.apiKey.toUtf8());
    // The caller takes over the reply; both callers put it into a LaterPtr at once.
    return m_network->post(request, requestBody(provider.model, prompt, stream, maxTokens));
}

void AiHelper::showFailure(const Outcome &outcome) {
    if (outcome.ok())
        return;
    // The console gets the technical error, while the notice below uses the reason written for the
    // user.
    console(QStringLiteral("AI call failed: ") + outcome.error);
    if (!m_notices)
        return;
    if (outcome.problem == Problem::NoService)
        m_notices->show(kNoServiceTitle, kSetUpText);
    else
        m_notices->show(kFailedTitle, outcome.reason);
}

bool AiHelper::showSetUpHintOnce() {
    // The flag is set by the first call even when there is no notice centre; reloadProviders
    // clears it, so the hint can come once more.
    if (std::exchange(m_setUpHintShown, true))
        return false;
    if (m_notices)
        m_notices->show(kNoServiceTitle, kSetUpText);
    return true;
}

QCoro::Task<> AiHelper::ChatWithAI(QPointer<StreamingText> text, QString prompt) {
    const Outcome outcome = co_await streamQuietly(std::move(text), std::move(prompt));
    showFailure(outcome);
}

QCoro::Task<QString> AiHelper::chatWithAIwait(QString prompt) {
    const Outcome outcome = co_await askQuietly(std::move(prompt));
    showFailure(outcome);
    // Empty after a failure, which showFailure has reported by then.
    co_return outcome.answer;
}

QCoro::Task<AiHelper::Outcome> AiHelper::streamQuietly(QPointer<StreamingText> text, QString prompt) {
    // Released from the event loop: this coroutine resumes inside the reply's and the guard's
    // signals, and they must not be freed while they are still emitting.
    LaterPtr<QNetworkReply> reply;
    LaterPtr<ReplyGuard> guard;
    Outcome failure;
    // A text that goes away (its screen closed) ends the call: nothing would read the rest, and
    // every piece costs the provider's quota.
    const bool forText = !text.isNull();
    // A null pointer alone is not enough: a call started without a text is null from the beginning
    // and still has to run to its end.
    const auto abandoned = [&] { return forText && text.isNull(); };
    try {
        // A copy kept for the whole call: `provider` below refers into it, and a reload during the
        // stream must not pull it away.
        const AiProviders all = co_await providers();
        if (abandoned())
            co_return Outcome{};
        if (all.apiConfigs.isEmpty())
            throw noService();
        const qint64 micros = m_clock->nowEpochMicros();
        // Rounds down instead of towards zero: 1500 microseconds give 1, -1 gives -1.
        const qint64 millis = micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
        const AiProvider &provider = all.apiConfigs.at(entryFor(millis, all.apiConfigs.size()));
        console(QStringLiteral("调用") + provider.model + QStringLiteral("模型"));

        reply.reset(send(provider, prompt, true));
        guard.reset(new ReplyGuard(reply.get(), kMaxStreamBytes));
        if (forText) {
            // Queued: the text may go while the reply is busy emitting.
            QNetworkReply *raw = reply.get();
            // With the reply as context object the connection ends when the reply is destroyed, so
            // `raw` is not used after that.
            QObject::connect(text.data(), &QObject::destroyed, raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
        }
        guard->limitHead(m_headLimit);
        // Once the head is in, the stream may run as long as it keeps coming.
        guard->limitIdle(std::max(m_headLimit, std::chrono::milliseconds(60000)));
        // Turns a limit the guard has hit into its own failure. It is asked before the status and
        // the network error are judged, so that a timeout is reported as one and not as a broken
        // connection.
        const auto failed = [&] {
            switch (guard->failure()) {
            case ReplyGuard::Failure::TimedOut:
                throw timedOut();
            case ReplyGuard::Failure::TooLarge:
                throw tooLarge(kMaxStreamBytes);
            case ReplyGuard::Failure::None:
                break;
            }
        };

        // Read afresh at each call, because the attribute becomes valid only when the head of the
        // reply has arrived.
        auto status = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute); };
        while (!status().isValid() && !reply->isFinished() && !abandoned())
            co_await guard->nextActivity();
        // Comes before the failure checks: the abort made when the text was destroyed would
        // otherwise be reported as a connection error for a screen that is already closed.
        if (abandoned()) {
            reply->abort();
            co_return Outcome{};
        }
        failed();
        // Finished without a status means that no HTTP answer came at all.
        if (!status().isValid())
            throw transportFailure(*reply);
        if (status().toInt() != 200)
            throw refusedWith(status().toInt());

        StreamLineSplitter splitter(kMaxStreamLine);
        qint64 received = 0;
        for (;;) {
            // Asks for one byte more than is still allowed. A stream of exactly kMaxStreamBytes
            // passes, while one byte more pushes `received` over the limit and is noticed at once.
            const QByteArray chunk = reply->read(kMaxStreamBytes - received + 1);
            received += chunk.size();
            if (received > kMaxStreamBytes)
                throw tooLarge(kMaxStreamBytes);
            for (const QByteArray &line : splitter.feed(chunk)) {
                if (handleStreamLine(line, text) == LineResult::Done) {
                    // The answer is complete, so the server's closing of the connection is not
                    // waited for.
                    reply->abort();
                    co_return Outcome{};
                }
            }
            // A finished reply can still hold unread bytes, so both conditions are needed before
            // leaving the loop.
            if (reply->isFinished() && reply->bytesAvailable() == 0)
                break;
            // Waits only when nothing was read; after a chunk, more may already be buffered.
            if (chunk.isEmpty())
                co_await guard->nextActivity();
            if (abandoned()) {
                reply->abort();
                co_return Outcome{};
            }
        }
        failed();
        // A stream that ends without "[DONE]" is accepted, and its last line counts even without a
        // line break. It is handled before the network error is raised, so the text received so
        // far is kept.
        if (const auto last = splitter.finish())
            handleStreamLine(*last, text);
        if (reply->error() != QNetworkReply::NoError)
            throw transportFailure(*reply);
    } catch (const CallFailure &error) {
        // Still empty when the failure came before the request was sent, such as having no
        // service.
        if (reply)
            reply->abort();
        failure = outcomeOf(error);
    } catch (const AppError &error) {
        if (reply)
            reply->abort();
        failure = outcomeOf(error);
    }
    // Without a throw this is still the default Outcome, the same one that a finished or abandoned
    // stream returns above.
    co_return failure;
}

QCoro::Task<AiHelper::Outcome> AiHelper::askQuietly(QString prompt) {
    const AiProviders all = co_await providers();
    // Whole answers use the single `plain` service, not the list that streamQuietly chooses from.
    if (!all.plain)
        co_return outcomeOf(noService());
    const Outcome outcome = co_await askProvider(*all.plain, std::move(prompt), m_wholeLimit, 400);
    co_return outcome;
}

QCoro::Task<AiHelper::Outcome> AiHelper::testService(AiProvider provider, std::chrono::milliseconds limit) {
    // A few tokens are enough to show that the service answers as a chat service does.
    const Outcome outcome = co_await askProvider(std::move(provider), QStringLiteral("你好"), limit, 16);
    co_return outcome;
}

QCoro::Task<AiHelper::Outcome> AiHelper::askProvider(AiProvider provider, QString prompt,
                                                     std::chrono::milliseconds limit, int maxTokens) {
    LaterPtr<QNetworkReply> reply;
    LaterPtr<ReplyGuard> guard;
    Outcome failure;
    try {
        console(QStringLiteral("调用") + provider.model + QStringLiteral("模型"));
        reply.reset(send(provider, prompt, false, maxTokens));
        // The whole exchange, sending and reading the body, shares one limit.
        guard.reset(new ReplyGuard(reply.get(), kMaxAnswerBytes));
        // The guard gathers the body while the loop below waits, and takeBody hands it over at the
        // end.
        guard->collectBody();
        guard->limitTotal(limit);
        while (!reply->isFinished())
            co_await guard->nextActivity();
        QByteArray body = guard->takeBody();
        // The guard's limits are judged before the status: an answer cut off by one of them may
        // well have arrived with status 200.
        if (guard->failure() == ReplyGuard::Failure::TimedOut)
            throw timedOut();
        if (guard->failure() == ReplyGuard::Failure::TooLarge)
            throw tooLarge(kMaxAnswerBytes);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw transportFailure(*reply);
        if (status.toInt() != 200)
            throw refusedWith(status.toInt());
        HttpAnswer answer;
        answer.status = status.toInt();
        answer.body = std::move(body);
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        // A missing `message` becomes an empty object, so the one check below covers a missing
        // message, a missing content and a null content.
        const QJsonValue content = firstChoice(parseJson(answer.text()))
                                       .value(QStringLiteral("message"))
                                       .toObject()
                                       .value(QStringLiteral("content"));
        if (!content.isString())
            throw AppError::type(QStringLiteral("The answer has no text at choices[0].message.content"));
        co_return Outcome{Failure::None, Problem::None, QString(), QString(), content.toString()};
    } catch (const CallFailure &error) {
        if (reply)
            reply->abort();
        // The error becomes a value here, so callers look at the Outcome and need no try block of
        // their own for it.
        failure = outcomeOf(error);
    } catch (const AppError &error) {
        if (reply)
            reply->abort();
        failure = outcomeOf(error);
    }
    co_return failure;
}

QString AiHelper::getDecomposePrompt(const Todo &task) {
    // The instructions ask for at most ten steps, one per line without numbers or punctuation, so
    // that the reply can be split at its line breaks. Nothing here checks that the service keeps
    // to this.
    QString prompt = QStringLiteral(
        "你是一个**任务启动助手**，为ADHD用户建立一个无压力的任务启动流程。你需要帮助用户把一个大的任务拆解成多个小的子任务，"
        "确保每个子任务都能让用户感到有趣和充满挑战。\n\n例如用户输入：\n打扫房间\n\n你的回复：\n突然站起来\n"
        "聚焦现在目前看到要打扫的地方\n倒数三二一\n立即去拿扫把，扫把触感如何\n开始扫地，注意力集中在扫地的动作上\n"
        "尝试各种不同的扫地方式\n继续清理，直至打扫完毕\n复盘总结，下一次打扫房间时可以尝试新的方法\n---\n我将强调规则\n"
        "- 回复不要有任何标点和标题，直接回复任务内容。\n- 任务之间用换行符分割。\n- 不要回复标点和序号，这会导致我解析失败。\n"
        "- 重点是制造启动仪式，而不是分解任务。\n- 分解不超过十条\n- 除了分解后的内容，不要有任何多余回复\n\n---\n"
        "下面是用户的输入，请根据用户的输入进行拆解：\n- 这是任务标题\n");
    // The title completes the heading that ends the instructions; a task without a name leaves
    // that place empty.
    prompt += task.name.value_or(QString());
    prompt += QStringLiteral("\n\n");
    // The heading for the content is written only when there is some, so the service is not shown
    // an empty section.
    if (task.content && !task.content->isEmpty())
        prompt += QStringLiteral("这是任务内容\n") + *task.content + QLatin1Char('\n');
    prompt += QLatin1Char('\n') + QString(12, QLatin1Char(' '));
    console(prompt);
    return prompt;
}

} // namespace quillmere
