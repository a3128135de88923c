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
    QList<QByteArray> lines;
    const auto grow = [this](char c) {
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

std::optional<QByteArray> StreamLineSplitter::finish() {
    if (m_pending.isEmpty())
        return std::nullopt;
    return std::exchange(m_pending, {});
}

namespace {

QString decodeUtf8Line(const QByteArray &line) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(line);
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
    return choices.toArray().first().toObject();
}

enum class LineResult { Continue, Done };

// One line of the event stream: only "data: " lines carry anything; "[DONE]" ends the answer.
LineResult handleStreamLine(const QByteArray &raw, StreamingText *text) {
    const QString line = decodeUtf8Line(raw);
    static const QString prefix = QStringLiteral("data: ");
    if (!line.startsWith(prefix))
        return LineResult::Continue;
    const QString payload = line.mid(prefix.size());
    if (payload == u"[DONE]")
        return LineResult::Done;
    const QJsonObject choice = firstChoice(parseJson(payload));
    const QJsonValue delta = choice.value(QStringLiteral("delta"));
    if (!delta.isObject())
        return LineResult::Continue;
    const QJsonValue content = delta.toObject().value(QStringLiteral("content"));
    if (content.isUndefined() || content.isNull())
        return LineResult::Continue;
    if (text)
        text->append(content.isString() ? content.toString() : content.toVariant().toString());
    return LineResult::Continue;
}

AiHelper::Outcome failedWith(const AppError &error) {
    AiHelper::Failure failure = AiHelper::Failure::Failed;
    if (error.kind() == AppError::Kind::TimeoutException)
        failure = AiHelper::Failure::TimedOut;
    else if (error.message() == AiHelper::kNoProviderMessage)
        failure = AiHelper::Failure::NoProvider;
    return {failure, error.toString(), QString()};
}

} // namespace

// ---- the client ----

AiHelper::AiHelper(QNetworkAccessManager *network, NoticeCenter *notices, const Clock &clock, QObject *parent)
    : QObject(parent), m_network(network ? network : new QNetworkAccessManager(this)), m_notices(notices),
      m_clock(&clock) {}

QByteArray AiHelper::requestBody(const QString &model, const QString &prompt, bool stream) {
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
    if (stream) {
        w.key(QLatin1StringView("stream"));
        w.value(true);
    }
    w.key(QLatin1StringView("temperature"));
    w.value(0.5);
    w.key(QLatin1StringView("max_tokens"));
    w.value(400);
    w.endObject();
    return w.take();
}

qsizetype AiHelper::entryFor(qint64 epochMillis, qsizetype count) {
    if (count <= 0)
        return -1;
    const qint64 r = epochMillis % qint64(count);
    return qsizetype(r < 0 ? r + count : r);
}

QCoro::Task<AiProviders> AiHelper::providers() {
    if (!m_providers) {
        // (no co_await inside ?: — g++ 12 miscompiles it)
        AiProviders loaded;
        if (m_loader)
            loaded = co_await m_loader();
        if (!m_providers) // another call may have finished loading meanwhile
            m_providers = std::move(loaded);
    }
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    co_return AiProviders(*m_providers);
}

QNetworkReply *AiHelper::send(const AiProvider &provider, const QString &prompt, bool stream) {
    if (!isSafeForCredentials(provider.apiUrl))
        throw AppError::client(QStringLiteral("Refusing to send the key over plain HTTP to another machine"));
    QNetworkRequest request(provider.apiUrl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader("Authorization", "Bearer " + provider.apiKey.toUtf8());
    return m_network->post(request, requestBody(provider.model, prompt, stream));
}

void AiHelper::showError(const QString &text) {
    if (m_notices)
        m_notices->show(QStringLiteral("Error"), text);
}

QCoro::Task<> AiHelper::ChatWithAI(QPointer<StreamingText> text, QString prompt) {
    const Outcome outcome = co_await streamQuietly(std::move(text), std::move(prompt));
    if (!outcome.ok())
        showError(outcome.error);
}

QCoro::Task<QString> AiHelper::chatWithAIwait(QString prompt) {
    const Outcome outcome = co_await askQuietly(std::move(prompt));
    if (!outcome.ok())
        showError(outcome.error);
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
    const auto abandoned = [&] { return forText && text.isNull(); };
    try {
        const AiProviders all = co_await providers();
        if (abandoned())
            co_return Outcome{};
        if (all.apiConfigs.isEmpty())
            throw AppError::exception(kNoProviderMessage);
        const qint64 micros = m_clock->nowEpochMicros();
        const qint64 millis = micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
        const AiProvider &provider = all.apiConfigs.at(entryFor(millis, all.apiConfigs.size()));
        console(QStringLiteral("调用") + provider.model + QStringLiteral("模型"));

        reply.reset(send(provider, prompt, true));
        guard.reset(new ReplyGuard(reply.get(), kMaxStreamBytes));
        if (forText) {
            // Queued: the text may go while the reply is busy emitting.
            QNetworkReply *raw = reply.get();
            QObject::connect(text.data(), &QObject::destroyed, raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
        }
        guard->limitHead(m_headLimit);
        // Once the head is in, the stream may run as long as it keeps coming.
        guard->limitIdle(std::max(m_headLimit, std::chrono::milliseconds(60000)));
        const auto failed = [&] {
            switch (guard->failure()) {
            case ReplyGuard::Failure::TimedOut:
                throw AppError::timeout(kTimeoutMessage);
            case ReplyGuard::Failure::TooLarge:
                throw AppError::client(QStringLiteral("The answer is larger than %1 bytes").arg(kMaxStreamBytes));
            case ReplyGuard::Failure::None:
                break;
            }
        };

        auto status = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute); };
        while (!status().isValid() && !reply->isFinished() && !abandoned())
            co_await guard->nextActivity();
        if (abandoned()) {
            reply->abort();
            co_return Outcome{};
        }
        failed();
        if (!status().isValid())
            throw AppError::client(reply->errorString());
        if (status().toInt() != 200)
            throw AppError::exception(QStringLiteral("请求失败: ") + QString::number(status().toInt()));

        StreamLineSplitter splitter(kMaxStreamLine);
        qint64 received = 0;
        for (;;) {
            const QByteArray chunk = reply->read(kMaxStreamBytes - received + 1);
            received += chunk.size();
            if (received > kMaxStreamBytes)
                throw AppError::client(QStringLiteral("The answer is larger than %1 bytes").arg(kMaxStreamBytes));
            for (const QByteArray &line : splitter.feed(chunk)) {
                if (handleStreamLine(line, text) == LineResult::Done) {
                    reply->abort();
                    co_return Outcome{};
                }
            }
            if (reply->isFinished() && reply->bytesAvailable() == 0)
                break;
            if (chunk.isEmpty())
                co_await guard->nextActivity();
            if (abandoned()) {
                reply->abort();
                co_return Outcome{};
            }
        }
        failed();
        if (const auto last = splitter.finish())
            handleStreamLine(*last, text);
        if (reply->error() != QNetworkReply::NoError)
            throw AppError::client(reply->errorString());
    } catch (const AppError &error) {
        if (reply)
            reply->abort();
        failure = failedWith(error);
    }
    co_return failure;
}

QCoro::Task<AiHelper::Outcome> AiHelper::askQuietly(QString prompt) {
    LaterPtr<QNetworkReply> reply;
    LaterPtr<ReplyGuard> guard;
    Outcome failure;
    try {
        const AiProviders all = co_await providers();
        if (!all.plain)
            throw AppError::exception(kNoProviderMessage);
        console(QStringLiteral("调用") + all.plain->model + QStringLiteral("模型"));
        reply.reset(send(*all.plain, prompt, false));
        // The whole exchange, sending and reading the body, shares one limit.
        guard.reset(new ReplyGuard(reply.get(), kMaxAnswerBytes));
        guard->collectBody();
        guard->limitTotal(m_wholeLimit);
        while (!reply->isFinished())
            co_await guard->nextActivity();
        QByteArray body = guard->takeBody();
        if (guard->failure() == ReplyGuard::Failure::TimedOut)
            throw AppError::timeout(kTimeoutMessage);
        if (guard->failure() == ReplyGuard::Failure::TooLarge)
            throw AppError::client(QStringLiteral("The answer is larger than %1 bytes").arg(kMaxAnswerBytes));
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw AppError::client(reply->errorString());
        if (status.toInt() != 200)
            throw AppError::exception(QStringLiteral("请求失败: ") + QString::number(status.toInt()));
        HttpAnswer answer;
        answer.status = status.toInt();
        answer.body = std::move(body);
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        const QJsonValue content = firstChoice(parseJson(answer.text()))
                                       .value(QStringLiteral("message"))
                                       .toObject()
                                       .value(QStringLiteral("content"));
        if (!content.isString())
            throw AppError::type(QStringLiteral("The answer has no text at choices[0].message.content"));
        co_return Outcome{Failure::None, QString(), content.toString()};
    } catch (const AppError &error) {
        if (reply)
            reply->abort();
        failure = failedWith(error);
    }
    co_return failure;
}

QString AiHelper::getDecomposePrompt(const Todo &task) {
    QString prompt = QStringLiteral(
        "你是一个**任务启动助手**，为ADHD用户建立一个无压力的任务启动流程。你需要帮助用户把一个大的任务拆解成多个小的子任务，"
        "确保每个子任务都能让用户感到有趣和充满挑战。\n\n例如用户输入：\n打扫房间\n\n你的回复：\n突然站起来\n"
        "聚焦现在目前看到要打扫的地方\n倒数三二一\n立即去拿扫把，扫把触感如何\n开始扫地，注意力集中在扫地的动作上\n"
        "尝试各种不同的扫地方式\n继续清理，直至打扫完毕\n复盘总结，下一次打扫房间时可以尝试新的方法\n---\n我将强调规则\n"
        "- 回复不要有任何标点和标题，直接回复任务内容。\n- 任务之间用换行符分割。\n- 不要回复标点和序号，这会导致我解析失败。\n"
        "- 重点是制造启动仪式，而不是分解任务。\n- 分解不超过十条\n- 除了分解后的内容，不要有任何多余回复\n\n---\n"
        "下面是用户的输入，请根据用户的输入进行拆解：\n- 这是任务标题\n");
    prompt += task.name.value_or(QString());
    prompt += QStringLiteral("\n\n");
    if (task.content && !task.content->isEmpty())
        prompt += QStringLiteral("这是任务内容\n") + *task.content + QLatin1Char('\n');
    prompt += QLatin1Char('\n') + QString(12, QLatin1Char(' '));
    console(prompt);
    return prompt;
}

} // namespace quillmere
