// The chat-completion client against a scripted OpenAI-compatible server on loopback.
#include "ai/ai_helper.h"
#include "ai/streaming_text.h"
#include "models/todo.h"
#include "scripted_server.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/notice_center.h"
#include "sync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QtTest>

// Runs AiHelper calls against a local HTTP server that plays back prepared responses, and compares
// what the server received, what the caller got back, and what reached the notices and the
// console. Each test that makes calls builds its own Rig, queues responses or installs a handler
// before the call, and waits for the coroutine with sync(). A loud call's failure is checked in
// two forms: its technical text from the console and the Chinese text of its notice. Quiet calls
// must leave both untouched and report through their Outcome. The metatype declarations let
// optional strings and whole responses be columns of the data-driven tests.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(quillmere::test::ScriptedServer::Response)

using namespace quillmere;
using namespace quillmere::test;
using namespace std::chrono_literals;

namespace {

using Pieces = QList<QByteArray>;

// One stream event without its line end, so that each test can add LF, CRLF or CR, or cut the
// bytes anywhere. The text begins at byte offset 59, which the split test relies on.
QByteArray chunk(const QString &content) {
    // QJsonDocument holds only arrays and objects, so the string is escaped inside a one-element
    // array and the brackets are cut off: ["a"] becomes "a". Line breaks in the text come out as
    // \n escapes and cannot end the event line early.
    return "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"content\":" +
           QJsonDocument(QJsonArray{content}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + "}}]}";
}
// How far past a size limit a client may take bytes before it stops: its read buffer and the
// kernel's socket buffers.
constexpr qint64 kTakenPastTheLimit = 8LL * 1024 * 1024;

// An opening chunk that names the role and has no content; the client has to pass over it without
// failing or appending.
const QByteArray kRoleChunk = R"(data: {"id":"c1","choices":[{"index":0,"delta":{"role":"assistant"}}]})";

// The pieces go out one by one with the delay between them, which gives the client the chance to
// see a line in parts. They are sent as given: line ends and the closing [DONE] are up to the
// test.
ScriptedServer::Response stream(Pieces pieces, int pieceDelayMs = 5) {
    ScriptedServer::Response r;
    r.contentType = "text/event-stream";
    r.pieces = std::move(pieces);
    r.pieceDelayMs = pieceDelayMs;
    return r;
}

// The body of a call that is not streamed: the text sits under "message" where a stream chunk has
// "delta". It is quoted with the same array trick as in chunk().
QByteArray wholeAnswer(const QString &content) {
    return R"({"id":"x","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":)" +
           QJsonDocument(QJsonArray{content}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + "}}]}";
}

// What the user is told for each kind of failure.
const QString kNotOpenAi = QStringLiteral("AI 服务的回答不是 OpenAI 兼容的格式，请检查地址");
// Told when an answer passes its total size. A single stream line that is too long counts as a
// wrong format instead and gets kNotOpenAi.
const QString kTooLong = QStringLiteral("AI 服务的回答太长，已停止读取");
const QString kSilent = QStringLiteral("AI 服务太久没有回应，请稍后再试");
const QString kRefusedConnection = QStringLiteral("无法连接 AI 服务：连接被拒绝，请检查地址和端口");

// One client wired to one scripted server, with a short head limit so that slow heads are quick
// to test. Its console capture holds the failures' text forms.
struct Rig {
    // Members are built in this order and destroyed in reverse. The capture comes first so that it
    // covers the whole life of the others, and the helper comes after the network, notices and
    // clock it is given, so that it goes away before them.
    ConsoleCapture console;
    ScriptedServer server;
    QNetworkAccessManager network;
    NoticeCenter notices;
    // Microseconds. The value is a whole number of milliseconds divisible by 4, and the clock
    // stands still until a test sets it.
    ManualClock clock{1'797'213'600'000'000LL};
    AiHelper ai{&network, &notices, clock};
    StreamingText text;

    // Each streaming entry has its own key, path and model with the same number, and the plain
    // provider has a set of its own, so a recorded request shows which entry was used and whether
    // its three values stayed together.
    explicit Rig(int providers = 1) {
        AiProviders p;
        for (int i = 0; i < providers; ++i)
            p.apiConfigs.append({QStringLiteral("sk-stream-%1").arg(i), url(QStringLiteral("/stream/%1").arg(i)),
                                 QStringLiteral("model-%1").arg(i)});
        p.plain = AiProvider{QStringLiteral("sk-plain"), url(QStringLiteral("/plain")), QStringLiteral("plain-model")};
        ai.setProviders(p);
        // Both limits are short, so a timeout test costs about 300 ms per call. Tests that move
        // many bytes must raise them, or the time limit could end the call before the size limit
        // does.
        ai.setLimits(300ms, 300ms);
    }
    QUrl url(const QString &path) const {
        QUrl u = server.url();
        u.setPath(path);
        return u;
    }
    // The notices of failed calls, in Chinese.
    QStringList noticeTexts() const {
        // A notice with an unexpected title adds a second entry to the list, so each comparison
        // with the expected texts checks the titles too, without a separate assertion.
        QStringList out;
        for (const auto &n : notices.history()) {
            out << n.text;
            if (n.title != AiHelper::kFailedTitle && n.title != AiHelper::kNoServiceTitle)
                out << QStringLiteral("<wrong title %1>").arg(n.title);
        }
        return out;
    }
    // The text forms of the failures, from their console lines.
    QStringList errors() const {
        // Other console lines, such as the one naming the model, are passed over. The order is
        // kept and nothing is cleared between calls, so in a test with several calls last() is the
        // latest failure.
        static const QString prefix = QStringLiteral("AI call failed: ");
        QStringList out;
        for (const QString &line : console.lines())
            if (line.startsWith(prefix))
                out << line.mid(prefix.size());
        return out;
    }
};

} // namespace

class TestAiHelper : public QObject {
    Q_OBJECT

private slots:
    // Compares exact bytes. QJsonObject sorts its keys, which would put "max_tokens" first, so a
    // body built from one would not match. Chinese text stays as UTF-8 while quotes and line
    // breaks are escaped, and a call that is not streamed leaves "stream" out instead of sending
    // false.
    void requestBodiesKeepTheirMemberOrder() {
        QCOMPARE(AiHelper::requestBody(QStringLiteral("m"), QStringLiteral("你好\n\"x\""), true),
                 QByteArray("{\"model\":\"m\",\"messages\":[{\"content\":\"你好\\n\\\"x\\\"\",\"role\":\"user\"}],\"stream\":true,\"temperature\":0.5,\"max_tokens\":400}"));
        QCOMPARE(AiHelper::requestBody(QStringLiteral("m"), QStringLiteral("hi"), false),
                 QByteArray("{\"model\":\"m\",\"messages\":[{\"content\":\"hi\",\"role\":\"user\"}],\"temperature\":0.5,\"max_tokens\":400}"));
    }

    void streamedRequestCarriesHeadersAndLogsTheModel() {
        Rig rig;
        // The text and the end mark arrive in one piece, so the client must handle more than one
        // line per read.
        rig.server.enqueue(stream({chunk(QStringLiteral("好")) + "\n\ndata: [DONE]\n\n"}));
        const ConsoleCapture &console = rig.console;
        sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("问题")));
        QCOMPARE(rig.server.requests().size(), 1);
        const auto &req = rig.server.requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.target, QByteArray("/stream/0"));
        QCOMPARE(req.header("content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(req.header("authorization"), QByteArray("Bearer sk-stream-0"));
        // The layout of the body is pinned by the test above; this shows that the entry's model
        // and the question reach it, with streaming on.
        QCOMPARE(req.body, AiHelper::requestBody(QStringLiteral("model-0"), QStringLiteral("问题"), true));
        // The whole console output is compared, so a failure line, or a line with the key or the
        // question, would fail here as well.
        QCOMPARE(console.lines(), QStringList{QStringLiteral("调用model-0模型")});
        QCOMPARE(rig.text.text(), QStringLiteral("好"));
    }

    // The entry is the clock's milliseconds modulo the number of entries. 1,797,213,600,000 is
    // divisible by 4, so adding 3 selects entry 3 of four, while a single entry is selected
    // whatever the time.
    void rotationFollowsTheClock_data() {
        QTest::addColumn<int>("providers");
        QTest::addColumn<qint64>("millis");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("4 entries, remainder 0") << 4 << qint64(1'797'213'600'000) << QByteArray("/stream/0");
        QTest::newRow("4 entries, remainder 1") << 4 << qint64(1'797'213'600'001) << QByteArray("/stream/1");
        QTest::newRow("4 entries, remainder 2") << 4 << qint64(1'797'213'600'002) << QByteArray("/stream/2");
        QTest::newRow("4 entries, remainder 3") << 4 << qint64(1'797'213'600'003) << QByteArray("/stream/3");
        QTest::newRow("1 entry") << 1 << qint64(1'797'213'600'003) << QByteArray("/stream/0");
    }
    void rotationFollowsTheClock() {
        QFETCH(int, providers);
        QFETCH(qint64, millis);
        QFETCH(QByteArray, path);
        Rig rig(providers);
        // With 999 microseconds added, a client that rounded up would move to the next entry, and
        // one that took the microseconds modulo 4 would land on entry 3 in each row with four
        // entries.
        rig.clock.set(millis * 1000 + 999); // sub-millisecond parts do not count
        rig.server.enqueue(stream({"data: [DONE]\n"}));
        sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("q")));
        QCOMPARE(rig.server.requests().size(), 1);
        QCOMPARE(rig.server.requests().first().target, path);
        // In C++ -1 % 4 is -1, which is no valid index; a time before the epoch has to wrap round
        // to the last entry.
        QCOMPARE(AiHelper::entryFor(-1, 4), 3);
    }

    // Each row gives the raw pieces of a stream, the text that must have been appended and the
    // start of the failure's text form. A failure ends the reading but keeps what was appended
    // before it.
    void streamReading_data() {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notice"); // prefix of the one notice, or empty for none

        // The last piece carries one more content chunk behind [DONE]; it has already arrived with
        // the end mark and still must not be appended.
        QTest::newRow("role chunk, contents in order, [DONE] ends it")
            << Pieces{kRoleChunk + "\n\n", chunk(QStringLiteral("第一")) + "\n\n", chunk(QStringLiteral("步")) + "\n\n",
                      chunk(QStringLiteral("\n第二步")) + "\n\ndata: [DONE]\n\n" + chunk(QStringLiteral("after")) + "\n\n"}
            << QStringLiteral("第一步\n第二步") << QString();
        QTest::newRow("CRLF line ends")
            << Pieces{kRoleChunk + "\r\n\r\n" + chunk(QStringLiteral("a")) + "\r\n\r\n", chunk(QStringLiteral("b")) + "\r\n\r\ndata: [DONE]\r\n\r\n"}
            << QStringLiteral("ab") << QString();
        QTest::newRow("CR line ends")
            << Pieces{chunk(QStringLiteral("a")) + "\r\r" + chunk(QStringLiteral("b")) + "\r\rdata: [DONE]\r\r"}
            << QStringLiteral("ab") << QString();
        // The first cut leaves one of the three bytes of 读 in its piece, the later one three of
        // the four bytes of 📚, so decoding piece by piece would damage both. A CR and its LF are
        // also separated, and so is the end mark itself.
        QTest::newRow("lines and characters split across pieces")
            << Pieces{chunk(QStringLiteral("读书")).left(60), chunk(QStringLiteral("读书")).mid(60) + "\r", "\n\r\n" + chunk(QStringLiteral("📚")).left(62),
                      chunk(QStringLiteral("📚")).mid(62) + "\n", "data: [DO", "NE]\n"}
            << QStringLiteral("读书📚") << QString();
        // The line data:{"bad" has no space after the colon and is skipped like the others: were
        // it parsed, its broken JSON would cause a notice.
        QTest::newRow("comments, event names and ids are skipped")
            << Pieces{": keep-alive\n\nevent: message\nid: 7\n" + chunk(QStringLiteral("x")) + "\n\nretry: 10\ndata:{\"bad\"\n: done\ndata: [DONE]\n"}
            << QStringLiteral("x") << QString();
        // Covers a null delta, a null content and a choice with no delta at all, as in a closing
        // chunk that only gives the finish reason. None of them is an error in a stream.
        QTest::newRow("null delta and null content are skipped")
            << Pieces{"data: {\"choices\":[{\"delta\":null}]}" "\n" "data: {\"choices\":[{\"delta\":{\"content\":null}}]}" "\n" "data: {\"choices\":[{\"finish_reason\":\"stop\"}]}" "\n" + chunk(QStringLiteral("y")) + "\n"}
            << QStringLiteral("y") << QString();
        // The second chunk has no line end either, so the end of the body must complete the last
        // line; otherwise 二 would be lost.
        QTest::newRow("no [DONE]: what arrived, no notice")
            << Pieces{chunk(QStringLiteral("一")) + "\n\n", chunk(QStringLiteral("二"))} << QStringLiteral("一二") << QString();
        // The valid chunk after the broken line is not appended: reading stops at the first bad
        // line instead of skipping it.
        QTest::newRow("malformed JSON keeps what came before")
            << Pieces{chunk(QStringLiteral("前")) + "\n\n", "data: {\"choices\": [\n\n", chunk(QStringLiteral("后")) + "\n\n"}
            << QStringLiteral("前") << QStringLiteral("FormatException: ");
        QTest::newRow("empty choices")
            << Pieces{chunk(QStringLiteral("a")) + "\n", "data: {\"choices\":[]}\n", chunk(QStringLiteral("b")) + "\n"}
            << QStringLiteral("a") << QStringLiteral("FormatException: The answer has an empty \"choices\"");
        // An error object sent inside a successful stream is reported as an answer without
        // choices; the message it contains is not used.
        QTest::newRow("no choices")
            << Pieces{"data: {\"error\":{\"message\":\"quota\"}}\n"} << QString() << QStringLiteral("FormatException: The answer has no \"choices\"");
        // The byte 0xFF never occurs in UTF-8. The line must fail as a whole instead of putting a
        // replacement character into the text.
        QTest::newRow("malformed UTF-8")
            << Pieces{chunk(QStringLiteral("a")) + "\n", QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"\xff\"}}]}\n")}
            << QStringLiteral("a") << QStringLiteral("FormatException: ");
    }
    void streamReading() {
        QFETCH(Pieces, pieces);
        QFETCH(QString, text);
        QFETCH(QString, notice);
        Rig rig;
        // Text that is already there must survive, which shows that a call appends and does not
        // clear or replace.
        rig.text.setText(QStringLiteral("已有:"));
        int appends = 0;
        connect(&rig.text, &StreamingText::appended, &rig.text, [&] { ++appends; });
        rig.server.enqueue(stream(pieces));
        sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("q")));
        QCOMPARE(rig.text.text(), QStringLiteral("已有:") + text);
        // Only a lower bound can be checked, because the client may get several chunks in one read
        // and how it groups them is not fixed.
        QVERIFY(appends >= (text.isEmpty() ? 0 : 1));
        const QStringList errors = rig.errors();
        if (notice.isEmpty()) {
            QCOMPARE(errors, QStringList());
            QCOMPARE(rig.noticeTexts(), QStringList());
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(notice), qPrintable(errors.first()));
            // Every failure of these is an answer that is not a chat completion.
            QCOMPARE(rig.noticeTexts(), QStringList{kNotOpenAi});
        }
    }

    void aRefusedCallShowsItsStatus() {
        // Both kinds of call: one bad provider among several must not fail without a word.
        Rig rig;
        rig.server.enqueue(401, "{\"error\":{\"message\":\"bad key\"}}");
        sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("q")));
        QCOMPARE(rig.text.text(), QString());
        // The text form carries just the status; the message in the response body appears neither
        // here nor in the notice.
        QCOMPARE(rig.errors(), QStringList{QStringLiteral("Exception: 请求失败: 401")});
        QCOMPARE(rig.noticeTexts(), QStringList{QStringLiteral("AI 服务拒绝了密钥（401），请检查密钥")});

        rig.server.enqueue(429, "{\"error\":{\"message\":\"slow down\"}}");
        // A failed whole call returns an empty string, so the return value alone does not tell a
        // failure from an empty answer; the notice does.
        QCOMPARE(sync(rig.ai.chatWithAIwait(QStringLiteral("q"))), QString());
        QCOMPARE(rig.errors().last(), QStringLiteral("Exception: 请求失败: 429"));
        QCOMPARE(rig.noticeTexts().last(), QStringLiteral("AI 服务的请求太多或额度已用完（429），请稍后再试"));
    }

    void lateHeadTimesOut() {
        Rig rig;
        ScriptedServer::Response late = stream({chunk(QStringLiteral("迟到")) + "\n"});
        // Five times the 300 ms limit, and it is the head that is late: the client has not seen
        // even a status when it gives up.
        late.headDelayMs = 1500;
        rig.server.enqueue(late);
        sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("q")));
        QCOMPARE(rig.text.text(), QString());
        QCOMPARE(rig.errors(), QStringList{QStringLiteral("TimeoutException: The request timed out")});
        QCOMPARE(rig.noticeTexts(), QStringList{kSilent});

        ScriptedServer::Response lateWhole;
        lateWhole.body = wholeAnswer(QStringLiteral("📚"));
        lateWhole.headDelayMs = 1500;
        rig.server.enqueue(lateWhole);
        QCOMPARE(sync(rig.ai.chatWithAIwait(QStringLiteral("q"))), QString());
        // The list spans both calls of this test, one notice each.
        QCOMPARE(rig.noticeTexts(), QStringList(2, kSilent));
        QCOMPARE(rig.errors().last(), QStringLiteral("TimeoutException: The request timed out"));
    }

    void aServiceThatNeverAnswersEndsInATimeout() {
        // The connection is taken and nothing ever comes back. The limit aborts the reply; the
        // call must end with the notice, and nothing it owned may be freed while still in use
        // (the sanitizer build catches that).
        Rig rig;
        ScriptedServer::Response silent;
        silent.neverAnswer = true;
        // A handler answers each request the same way, which suits the six calls below better than
        // a queue with one entry per request.
        rig.server.setHandler([silent](const ScriptedServer::Request &) { return silent; });
        // Three rounds of one streamed and one whole call give the six failures expected below.
        // Repeating them also shows that an aborted call leaves the helper usable.
        for (int round = 0; round < 3; ++round) {
            sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("q")));
            QCOMPARE(sync(rig.ai.chatWithAIwait(QStringLiteral("q"))), QString());
        }
        QTest::qWait(50); // what was released later is released now
        QCOMPARE(rig.text.text(), QString());
        QCOMPARE(rig.errors(), QStringList(6, QStringLiteral("TimeoutException: The request timed out")));
        QCOMPARE(rig.noticeTexts(), QStringList(6, kSilent));
    }

    void answersPastTheirSizeLimitAreRefused_data() {
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<ScriptedServer::Response>("response");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("told");
        ScriptedServer::Response whole;
        // The content alone is as large as the limit, so the JSON around it takes the body just
        // past it.
        whole.body = wholeAnswer(QString(int(AiHelper::kMaxAnswerBytes), QLatin1Char('a')));
        QTest::newRow("whole answer") << false << whole << QStringLiteral("ClientException: The answer is larger than")
                                      << kTooLong;
        // There is no line end in it, so the client has to measure the unfinished line as it grows
        // and cannot wait for its end.
        QTest::newRow("one endless stream line")
            << true << stream({"data: " + QByteArray(int(AiHelper::kMaxStreamLine) + 10, 'x')})
            << QStringLiteral("FormatException: A line of the answer is longer than") << kNotOpenAi;
        Pieces many;
        const QByteArray piece = chunk(QString(500'000, QLatin1Char('b'))) + "\n";
        // Running while sent is not above the limit makes the total exceed it by at most one
        // piece. The pieces are implicitly shared copies, so the list holds the bytes of a single
        // one. Each line is acceptable by itself; only the sum is too much.
        for (qint64 sent = 0; sent <= AiHelper::kMaxStreamBytes; sent += piece.size())
            many << piece;
        QTest::newRow("endless stream") << true << stream(many, 1)
                                        << QStringLiteral("ClientException: The answer is larger than") << kTooLong;
    }

    void answersPastTheirSizeLimitAreRefused() {
        QFETCH(bool, streamed);
        QFETCH(ScriptedServer::Response, response);
        QFETCH(QString, notice);
        QFETCH(QString, told);
        Rig rig;
        // Sending this much can take longer than the Rig's 300 ms, and a timeout would hide the
        // size error under test.
        rig.ai.setLimits(5s, 5s);
        rig.server.enqueue(response);
        if (streamed)
            sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("q")));
        else
            QCOMPARE(sync(rig.ai.chatWithAIwait(QStringLiteral("q"))), QString());
        QCOMPARE(rig.errors().size(), 1);
        QVERIFY2(rig.errors().first().startsWith(notice), qPrintable(rig.errors().first()));
        QCOMPARE(rig.noticeTexts(), QStringList{told});
        // The text is ASCII, so its length in characters can be compared with a limit in bytes.
        // What was appended before the failure stays but may not exceed the limit.
        QVERIFY(rig.text.text().size() <= AiHelper::kMaxStreamBytes);
    }

    // Answers far over their limit, sent as fast as the client takes them, chunked or with a
    // length: the call ends with the size error, not a time limit, and the client stops taking
    // bytes soon after the limit (what it took bounds what it can have held).
    void endlessAnswersStopAtTheirLimit_data() {
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<qint64>("declaredLength"); // -1: chunked
        // The first factor is widened because 2 GiB is 2^31, one more than a 32-bit int can hold.
        const qint64 twoGiB = qint64(2) * 1024 * 1024 * 1024;
        QTest::newRow("whole answer, chunked") << false << qint64(-1);
        QTest::newRow("whole answer, declared 2 GiB") << false << twoGiB;
        QTest::newRow("stream, chunked") << true << qint64(-1);
        QTest::newRow("stream, declared 2 GiB") << true << twoGiB;
    }
    void endlessAnswersStopAtTheirLimit() {
        QFETCH(bool, streamed);
        QFETCH(qint64, declaredLength);
        // The two kinds of call have separate limits, and the error text checked below names the
        // one that applied.
        const qint64 limit = streamed ? AiHelper::kMaxStreamBytes : AiHelper::kMaxAnswerBytes;
        Rig rig;
        rig.ai.setLimits(30s, 30s);
        ScriptedServer::Response endless;
        if (streamed) {
            endless.contentType = "text/event-stream";
            // Complete events are added until the piece has at least 64 KiB. Repeating it
            // therefore gives a valid stream with short lines, in which only the total size can
            // stop the client.
            while (endless.endlessPiece.size() < 64 * 1024)
                endless.endlessPiece += chunk(QString(1000, QLatin1Char('x'))) + "\n\n";
        } else {
            // The start of a proper answer whose content string is never closed, so there is no
            // point at which the client could parse it and finish early.
            endless.body = "{\"choices\":[{\"message\":{\"content\":\"";
            endless.endlessPiece = QByteArray(64 * 1024, 'a');
        }
        // The server has 64 MiB more than the limit to offer while the check below tolerates 8
        // MiB, so a client that read on to the end would clearly fail.
        endless.endlessUpTo = limit + 64 * 1024 * 1024;
        endless.declaredLength = declaredLength;
        rig.server.enqueue(endless);
        if (streamed)
            sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("q")));
        else
            QCOMPARE(sync(rig.ai.chatWithAIwait(QStringLiteral("q"))), QString());
        // Chunked and declared lengths must give the same message, with the limit in it and not
        // the size that was declared or received.
        QCOMPARE(rig.errors(), QStringList{QStringLiteral("ClientException: The answer is larger than %1 bytes").arg(limit)});
        QCOMPARE(rig.noticeTexts(), QStringList{kTooLong});
        // Counts what left the server, not what the client kept. Socket buffers go on accepting
        // bytes for a while after the client stops, hence the allowance.
        QVERIFY2(rig.server.bytesTaken() < limit + kTakenPastTheLimit,
                 qPrintable(QStringLiteral("%1 bytes taken").arg(rig.server.bytesTaken())));
        QVERIFY(rig.text.text().size() <= limit);
    }

    void streamLongerThanTheLimitIsReadToItsEnd() {
        Rig rig; // head limit 300 ms; the pieces take about 1.2 s
        Pieces pieces;
        // Six chunks and the end mark are seven pieces with six gaps of 200 ms. Each gap is below
        // the 300 ms limit but the sum is four times as long, so a limit on the whole stream would
        // cut the text short.
        for (int i = 0; i < 6; ++i)
            pieces << chunk(QString::number(i)) + "\n\n";
        pieces << "data: [DONE]\n\n";
        rig.server.enqueue(stream(pieces, 200));
        sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("q")));
        QCOMPARE(rig.text.text(), QStringLiteral("012345"));
        QCOMPARE(rig.noticeTexts(), QStringList());
    }

    // The expected answer is empty in the failing rows. The notice column is the start of the
    // technical text, the told column the exact text for the user.
    void plainCall_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("told");
        QTest::newRow("answer") << 200 << QByteArray("application/json") << wholeAnswer(QStringLiteral("📚\n🏃"))
                                << QStringLiteral("📚\n🏃") << QString() << QString();
        // The single byte 0xE9 is é in ISO 8859-1 and invalid as UTF-8 at this place, so the row
        // passes only if the charset of the content type is used.
        QTest::newRow("declared charset") << 200 << QByteArray("application/json; charset=iso-8859-1")
                                          << QByteArray("{\"choices\":[{\"message\":{\"content\":\"caf") + QByteArray("\xe9") + "\"}}]}"
                                          << QStringLiteral("café") << QString() << QString();
        QTest::newRow("malformed JSON") << 200 << QByteArray("application/json") << QByteArray("{\"choices\":")
                                        << QString() << QStringLiteral("FormatException: ") << kNotOpenAi;
        QTest::newRow("empty choices") << 200 << QByteArray("application/json") << QByteArray("{\"choices\":[]}")
                                       << QString() << QStringLiteral("FormatException: The answer has an empty \"choices\"")
                                       << kNotOpenAi;
        // A missing content is an error in a whole answer, though a stream may contain chunks
        // without one. The technical text differs from the malformed cases, but the user is told
        // the same.
        QTest::newRow("no message text") << 200 << QByteArray("application/json") << QByteArray("{\"choices\":[{\"message\":{}}]}")
                                         << QString() << QStringLiteral("TypeError: ") << kNotOpenAi;
        // The status is judged before the body: this body is not JSON, yet the failure is the 500
        // and not a format error.
        QTest::newRow("server error") << 500 << QByteArray("text/plain") << QByteArray("oops") << QString()
                                      << QStringLiteral("Exception: 请求失败: 500")
                                      << QStringLiteral("AI 服务出错了（状态 500），请稍后再试");
    }
    void plainCall() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, answer);
        QFETCH(QString, notice);
        QFETCH(QString, told);
        Rig rig;
        rig.server.enqueue(status, body, contentType);
        const ConsoleCapture &console = rig.console;
        QCOMPARE(sync(rig.ai.chatWithAIwait(QStringLiteral("提问"))), answer);
        // value(0) gives an empty string when nothing was logged, so a missing line is a failed
        // comparison and not an index out of range.
        QCOMPARE(console.lines().value(0), QStringLiteral("调用plain-model模型"));
        const auto &req = rig.server.requests().first();
        // The whole call must use the plain provider's address, key and model, although the Rig
        // also has a streaming entry.
        QCOMPARE(req.target, QByteArray("/plain"));
        QCOMPARE(req.header("authorization"), QByteArray("Bearer sk-plain"));
        QCOMPARE(req.body, AiHelper::requestBody(QStringLiteral("plain-model"), QStringLiteral("提问"), false));
        if (notice.isEmpty()) {
            QCOMPARE(rig.errors(), QStringList());
        } else {
            QCOMPARE(rig.errors().size(), 1);
            QVERIFY2(rig.errors().first().startsWith(notice), qPrintable(rig.errors().first()));
        }
        QCOMPARE(rig.noticeTexts(), told.isEmpty() ? QStringList() : QStringList{told});
    }

    void refusedConnectionShowsTheTransportError() {
        Rig rig;
        AiProviders p;
        QUrl refused = ScriptedServer::refusingUrl();
        refused.setPath(QStringLiteral("/v1/chat/completions"));
        p.apiConfigs.append({QStringLiteral("k"), refused, QStringLiteral("m")});
        // Both kinds of call get the same closed port, so one expectation holds for the two
        // failures.
        p.plain = p.apiConfigs.first();
        rig.ai.setProviders(p);
        sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("q")));
        QCOMPARE(sync(rig.ai.chatWithAIwait(QStringLiteral("q"))), QString());
        QCOMPARE(rig.errors().size(), 2);
        // The technical text keeps the transport's own wording, so only its start and one word are
        // checked; the notice is fixed text and is compared in full.
        for (const QString &n : rig.errors())
            QVERIFY2(n.startsWith(QStringLiteral("ClientException: ")) && n.contains(QStringLiteral("refused")), qPrintable(n));
        QCOMPARE(rig.noticeTexts(), QStringList(2, kRefusedConnection));
    }

    void noProviderSaysHowToSetOneUp() {
        Rig rig;
        // Replaces the providers of the Rig with none, which removes the streaming entries and the
        // plain one.
        rig.ai.setProviders({});
        sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("q")));
        QCOMPARE(sync(rig.ai.chatWithAIwait(QStringLiteral("q"))), QString());
        QCOMPARE(rig.errors(), QStringList(2, QStringLiteral("Exception: No AI provider is configured")));
        // The count has to be checked first, because the loop below would pass on an empty
        // history.
        QCOMPARE(rig.notices.history().size(), 2);
        for (const auto &n : rig.notices.history()) {
            QCOMPARE(n.title, QStringLiteral("AI 服务未设置"));
            QCOMPARE(n.text, QStringLiteral("在 设置 → AI 服务 中填写地址、模型和密钥"));
        }
        // The helper must give up before sending anything, even though a server is running and
        // could have answered.
        QVERIFY(rig.server.requests().isEmpty());
    }

    // The hint of calls that go on without a service shows once, and again once the service
    // changed; the loader then runs again.
    void setUpHintOnceAndProvidersReloadAfterAChange() {
        Rig rig;
        int loads = 0;
        AiProviders loaded;
        // The loader captures by reference, so each run returns what loaded holds at that moment;
        // the test changes the service by assigning to it.
        rig.ai.setProviderLoader([&]() -> QCoro::Task<AiProviders> {
            ++loads;
            co_return loaded;
        });
        // The Rig has already set providers. This makes the helper drop them and ask the loader at
        // the next call, which is why that call finds no provider.
        rig.ai.reloadProviders();
        QCOMPARE(int(sync(rig.ai.askQuietly(QStringLiteral("q"))).failure), int(AiHelper::Failure::NoProvider));
        QVERIFY(rig.ai.showSetUpHintOnce());
        // The return value says whether the hint was shown. The second request is turned down and
        // adds no notice, so the history stays at one.
        QVERIFY(!rig.ai.showSetUpHintOnce());
        QCOMPARE(rig.notices.history().size(), 1);
        QCOMPARE(rig.notices.history().first().title, AiHelper::kNoServiceTitle);

        // Changing the source alone has no effect: the next call still works with the empty result
        // of the first load, and the queued answer waits until reloadProviders() has been called.
        loaded.plain = AiProvider{QStringLiteral("k"), rig.url(QStringLiteral("/plain")), QStringLiteral("m")};
        rig.server.enqueue(200, wholeAnswer(QStringLiteral("有了")));
        QCOMPARE(int(sync(rig.ai.askQuietly(QStringLiteral("q"))).failure), int(AiHelper::Failure::NoProvider));
        QCOMPARE(loads, 1); // read once until told otherwise
        rig.ai.reloadProviders();
        QCOMPARE(sync(rig.ai.askQuietly(QStringLiteral("q"))).answer, QStringLiteral("有了"));
        QCOMPARE(loads, 2);
        // The reload also rearms the hint, so it can be shown again even though a call has just
        // succeeded.
        QVERIFY(rig.ai.showSetUpHintOnce());
    }

    // The connection test names what went wrong; one row per kind of failure.
    void connectionTestNamesTheProblem_data() {
        QTest::addColumn<QString>("host"); // empty: the scripted server
        QTest::addColumn<ScriptedServer::Response>("response");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("reason");
        ScriptedServer::Response fine;
        fine.body = wholeAnswer(QStringLiteral("你好"));
        QTest::newRow("answers") << QString() << fine << int(AiHelper::Problem::None) << QString();
        // The same body for each status, so the rows differ only in the code the client has to
        // interpret.
        const auto status = [](int code) {
            ScriptedServer::Response r;
            r.status = code;
            r.body = "{\"error\":{\"message\":\"no\"}}";
            return r;
        };
        QTest::newRow("401") << QString() << status(401) << int(AiHelper::Problem::KeyRefused)
                             << QStringLiteral("AI 服务拒绝了密钥（401），请检查密钥");
        QTest::newRow("403") << QString() << status(403) << int(AiHelper::Problem::KeyRefused)
                             << QStringLiteral("AI 服务拒绝了这个密钥的请求（403），请检查密钥和它的权限");
        QTest::newRow("404") << QString() << status(404) << int(AiHelper::Problem::NotFound)
                             << QStringLiteral("AI 服务找不到这个地址或模型（404），请检查地址和模型名称");
        QTest::newRow("502") << QString() << status(502) << int(AiHelper::Problem::Refused)
                             << QStringLiteral("AI 服务出错了（状态 502），请稍后再试");
        ScriptedServer::Response silent;
        silent.neverAnswer = true;
        QTest::newRow("silent") << QString() << silent << int(AiHelper::Problem::TimedOut) << kSilent;
        ScriptedServer::Response page;
        page.contentType = "text/html";
        page.body = "<html>hello</html>";
        // A successful status is not enough: a page from some other web server must be recognised
        // by its content.
        QTest::newRow("a web page") << QString() << page << int(AiHelper::Problem::NotOpenAi) << kNotOpenAi;
        ScriptedServer::Response other;
        other.body = "{\"result\":\"ok\"}";
        QTest::newRow("JSON of another shape") << QString() << other << int(AiHelper::Problem::NotOpenAi) << kNotOpenAi;
        // The request goes to a closed port, so the response queued for this row is never fetched.
        QTest::newRow("refused") << ScriptedServer::refusingUrl().toString() << fine
                                 << int(AiHelper::Problem::Unreachable) << kRefusedConnection;
        // The host is from a range reserved for documentation. The refusal has to come before any
        // connection is tried, or the row would report a timeout or an unreachable host.
        QTest::newRow("plain HTTP elsewhere") << QStringLiteral("http://192.0.2.1") << fine
                                              << int(AiHelper::Problem::Insecure)
                                              << QStringLiteral("密钥只能通过 HTTPS 发送，或用 HTTP 发给本机；请改用 https:// 地址");
    }
    void connectionTestNamesTheProblem() {
        QFETCH(QString, host);
        QFETCH(ScriptedServer::Response, response);
        QFETCH(int, problem);
        QFETCH(QString, reason);
        Rig rig;
        rig.server.enqueue(response);
        QUrl url = host.isEmpty() ? rig.server.url() : QUrl(host);
        url.setPath(QStringLiteral("/v1/chat/completions"));
        // The provider is passed in and not taken from the configured ones, so settings can be
        // tried before they are stored. The call also brings its own limit of 1 s, which ends the
        // silent row.
        const AiHelper::Outcome outcome =
            sync(rig.ai.testService(AiProvider{QStringLiteral("sk-test-key"), url, QStringLiteral("test-model")}, 1s));
        QCOMPARE(int(outcome.problem), problem);
        QCOMPARE(outcome.reason, reason);
        QCOMPARE(outcome.ok(), reason.isEmpty());
        // The result goes to the caller alone; a notice as well would tell the user twice.
        QVERIFY(rig.notices.history().isEmpty());
        // The rows with a host of their own never reach the scripted server, so there is no
        // request to look at.
        if (host.isEmpty()) {
            // One small request with the model and key given.
            QCOMPARE(rig.server.requests().size(), 1);
            const auto &req = rig.server.requests().first();
            QCOMPARE(req.header("authorization"), QByteArray("Bearer sk-test-key"));
            QCOMPARE(req.body, AiHelper::requestBody(QStringLiteral("test-model"), QStringLiteral("你好"), false, 16));
        }
        for (const QString &line : rig.console.lines())
            QVERIFY(!line.contains(QStringLiteral("sk-test-key")));
    }

    // The quiet calls show nothing and say why they failed, for callers that tell it in their
    // own words; the loud ones show the same failure's text form.
    void quietCallsTellHowTheyEnded_data() {
        QTest::addColumn<bool>("withProviders");
        QTest::addColumn<ScriptedServer::Response>("response");
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("answer");
        ScriptedServer::Response fine;
        // This response is left at its defaults; the handler in the test fills in a body that
        // suits the kind of request.
        QTest::newRow("answered") << true << fine << int(AiHelper::Failure::None) << int(AiHelper::Problem::None)
                                  << QStringLiteral("好");
        QTest::newRow("no provider") << false << fine << int(AiHelper::Failure::NoProvider)
                                     << int(AiHelper::Problem::NoService) << QString();
        ScriptedServer::Response refused;
        refused.status = 401;
        QTest::newRow("refused") << true << refused << int(AiHelper::Failure::Failed)
                                 << int(AiHelper::Problem::KeyRefused) << QString();
        ScriptedServer::Response silent;
        silent.neverAnswer = true;
        QTest::newRow("silent") << true << silent << int(AiHelper::Failure::TimedOut)
                                << int(AiHelper::Problem::TimedOut) << QString();
    }
    void quietCallsTellHowTheyEnded() {
        QFETCH(bool, withProviders);
        QFETCH(ScriptedServer::Response, response);
        QFETCH(int, failure);
        QFETCH(int, problem);
        QFETCH(QString, answer);
        Rig rig;
        if (!withProviders)
            rig.ai.setProviders({});
        // One row drives whole and streamed calls, which need different bodies. The request path
        // tells them apart: /plain gets a JSON answer, other paths an event stream. Refused and
        // silent responses are passed on unchanged.
        rig.server.setHandler([response](const ScriptedServer::Request &r) {
            ScriptedServer::Response out = response;
            if (response.status == 200 && !response.neverAnswer) {
                if (r.target == "/plain") {
                    out.body = wholeAnswer(QStringLiteral("好"));
                } else {
                    out.contentType = "text/event-stream";
                    out.pieces = {chunk(QStringLiteral("好")) + "\n\ndata: [DONE]\n\n"};
                }
            }
            return out;
        });
        const AiHelper::Outcome whole = sync(rig.ai.askQuietly(QStringLiteral("问题")));
        const AiHelper::Outcome streamed = sync(rig.ai.streamQuietly(&rig.text, QStringLiteral("问题")));
        QCOMPARE(int(whole.failure), failure);
        QCOMPARE(int(streamed.failure), failure);
        QCOMPARE(int(whole.problem), problem);
        QCOMPARE(int(streamed.problem), problem);
        // The reason and the technical error are both empty exactly when the call succeeded, so
        // callers may test either ok() or the texts.
        QCOMPARE(whole.reason.isEmpty(), whole.ok());
        QCOMPARE(whole.answer, answer);
        // A streamed answer is delivered through the text object. Both calls have the same
        // expected answer, and after a failure the object must still be empty.
        QCOMPARE(rig.text.text(), answer);
        QCOMPARE(whole.error.isEmpty(), whole.ok());
        QVERIFY(rig.notices.history().isEmpty());
        // Checked before the loud call below, which adds to the same history and console.
        QVERIFY(rig.errors().isEmpty());
        // The loud call shows the failure the quiet one reported.
        rig.text.clear();
        sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("问题")));
        // The loud call streams too, so it is compared with the streamed outcome: its notice is
        // that outcome's reason, and its console line that outcome's error.
        QCOMPARE(rig.noticeTexts(), streamed.ok() ? QStringList() : QStringList{streamed.reason});
        QCOMPARE(rig.errors(), streamed.ok() ? QStringList() : QStringList{streamed.error});
    }

    // Both kinds of call must refuse such an address on their own. The setter takes it without
    // complaint, so the check has to happen when a call is made.
    void keyNeverTravelsOverPlainHttpToAnotherMachine() {
        Rig rig;
        AiProviders p;
        p.apiConfigs.append({QStringLiteral("sk-secret"), QUrl(QStringLiteral("http://192.0.2.1/v1/chat/completions")), QStringLiteral("m")});
        p.plain = p.apiConfigs.first();
        rig.ai.setProviders(p);
        const ConsoleCapture &console = rig.console;
        sync(rig.ai.ChatWithAI(&rig.text, QStringLiteral("q")));
        QCOMPARE(sync(rig.ai.chatWithAIwait(QStringLiteral("q"))), QString());
        QCOMPARE(rig.errors().size(), 2);
        QVERIFY(rig.errors().first().startsWith(QStringLiteral("ClientException: Refusing")));
        QCOMPARE(rig.noticeTexts(),
                 QStringList(2, QStringLiteral("密钥只能通过 HTTPS 发送，或用 HTTP 发给本机；请改用 https:// 地址")));
        // The key must stay out of the notices as well as the console, since a refusal that quoted
        // the request could show it in either.
        for (const QString &line : console.lines() + rig.noticeTexts())
            QVERIFY(!line.contains(QStringLiteral("sk-secret")));
    }

    void providersLoadOnceOnFirstUse() {
        Rig rig;
        int loads = 0;
        // A second helper is needed because the one in the Rig already has providers, and this
        // test is about a helper that was given only a loader. It shares the Rig's network,
        // notices and clock.
        AiHelper ai(&rig.network, &rig.notices, rig.clock);
        ai.setProviderLoader([&]() -> QCoro::Task<AiProviders> {
            ++loads;
            AiProviders p;
            p.plain = AiProvider{QStringLiteral("k"), rig.url(QStringLiteral("/plain")), QStringLiteral("m")};
            co_return p;
        });
        rig.server.enqueue(200, wholeAnswer(QStringLiteral("1")));
        // Two different answers in the queue prove that the second call sent its own request; only
        // the providers are remembered, not the answer.
        rig.server.enqueue(200, wholeAnswer(QStringLiteral("2")));
        QCOMPARE(sync(ai.chatWithAIwait(QStringLiteral("q"))), QStringLiteral("1"));
        QCOMPARE(sync(ai.chatWithAIwait(QStringLiteral("q"))), QStringLiteral("2"));
        QCOMPARE(loads, 1);
    }

    void decomposePrompt_data() {
        QTest::addColumn<std::optional<QString>>("content");
        QTest::addColumn<QString>("ending");
        // The prompt ends in twelve blanks. Building them by count keeps the number visible, as
        // blanks at the end of a literal are easily miscounted or lost.
        const QString blanks(12, QLatin1Char(' '));
        // Absent and empty content must give the same prompt: the heading 这是任务内容 is left out and
        // only its line breaks remain. With content, the heading and the text stand between the
        // title and the closing blanks.
        QTest::newRow("absent content") << std::optional<QString>() << QStringLiteral("- 这是任务标题\n打扫房间\n\n\n") + blanks;
        QTest::newRow("empty content") << std::optional<QString>(QString()) << QStringLiteral("- 这是任务标题\n打扫房间\n\n\n") + blanks;
        QTest::newRow("with content") << std::optional<QString>(QStringLiteral("客厅和卧室"))
                                      << QStringLiteral("- 这是任务标题\n打扫房间\n\n这是任务内容\n客厅和卧室\n\n") + blanks;
    }
    void decomposePrompt() {
        QFETCH(std::optional<QString>, content);
        QFETCH(QString, ending);
        Todo task;
        task.name = QStringLiteral("打扫房间");
        task.content = content;
        ConsoleCapture console;
        const QString prompt = AiHelper::getDecomposePrompt(task);
        QVERIFY(prompt.startsWith(QStringLiteral("你是一个**任务启动助手**，为ADHD用户")));
        // Only the last 60 characters are printed on a mismatch, because the prompt is long and
        // the rows differ at its end.
        QVERIFY2(prompt.endsWith(ending), qPrintable(prompt.right(60)));
        QVERIFY(prompt.contains(QStringLiteral("\n---\n我将强调规则\n- 回复不要有任何标点和标题")));
        // The prompt is logged once, as a single entry that keeps its line breaks, and nothing
        // else is written.
        QCOMPARE(console.lines(), QStringList{prompt});
    }
};

// Creates a QCoreApplication, which the sockets and coroutines need for their event loop, without
// requiring a display. The moc output is included below because the class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAiHelper)
#include "tst_ai_helper.moc"
