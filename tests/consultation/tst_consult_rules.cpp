// The consultation's pure rules: the typewriter's schedule, the plan's clean-up, the prompts
// and the breathing exercise's stages.
#include "consultation_rules.h"

#include <QtTest>

using namespace quillmere;
using namespace quillmere::consult;

// The rules under test take a time or a text and return a value, so the tests pass milliseconds in
// directly and need no timer, window or waiting. A slot whose name ends in _data fills the rows,
// and Qt Test then runs the slot of the same name once per row.
class TestConsultRules : public QObject {
    Q_OBJECT

private slots:
    void typewriterSchedule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("cursor");
        // At 100 ms a character these twenty take 2000 ms to type. Eight blink steps of 100 ms
        // follow, so the cursor is done at 2800 ms.
        const QString twenty = QStringLiteral("一二三四五六七八九十一二三四五六七八九十");
        QTest::newRow("start") << twenty << qint64(0) << QString() << true;
        QTest::newRow("first character") << twenty << qint64(100) << QStringLiteral("一") << true;
        // A step shows only once it is complete: 250 ms is two and a half steps, so two characters
        // are out.
        QTest::newRow("mid step") << twenty << qint64(250) << QStringLiteral("一二") << true;
        // The blink starts with the cursor off. Counted from the end of typing, even steps are off
        // and odd ones on, so 2000 is off, 2100 is on, and 2799 still lies in step seven, which is
        // on.
        QTest::newRow("all typed, blink off") << twenty << qint64(2000) << twenty << false;
        QTest::newRow("blink on") << twenty << qint64(2100) << twenty << true;
        QTest::newRow("last blink step on") << twenty << qint64(2799) << twenty << true;
        QTest::newRow("blinking over") << twenty << qint64(2800) << twenty << false;
        // An emoji with a skin tone, a ZWJ sequence and a combined letter are one step each.
        const QString mixed = QStringLiteral("a👩🏽‍💻e\u0301🎉");
        QTest::newRow("zwj emoji one step") << mixed << qint64(200) << QStringLiteral("a👩🏽‍💻") << true;
        QTest::newRow("combined letter one step") << mixed << qint64(300) << QStringLiteral("a👩🏽‍💻e\u0301") << true;
        // The four steps end at 400 ms, which is also the first blink step, so the text is
        // complete and the cursor off.
        QTest::newRow("all of it") << mixed << qint64(400) << mixed << false;
    }
    void typewriterSchedule() {
        QFETCH(QString, text);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, shown);
        QFETCH(bool, cursor);
        const Typewriter writer(text);
        QCOMPARE(writer.shown(elapsedMs), shown);
        QCOMPARE(writer.cursorVisible(elapsedMs), cursor);
    }

    void typewriterEnds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("doneMs");
        QTest::newRow("twenty characters") << QStringLiteral("一二三四五六七八九十一二三四五六七八九十") << qint64(3800);
        // The greeting hand with its skin tone and the flag made of two code points count as one
        // character each, so there are 4 typing steps and 8 blink steps of 100 ms, then a pause of
        // 1000 ms: 2200 ms in all.
        QTest::newRow("emoji count once") << QStringLiteral("好的👋🏻🇨🇳") << qint64(100 * (4 + 8) + 1000);
        // With nothing to type, the blinking and the pause remain: 800 + 1000 ms.
        QTest::newRow("empty") << QString() << qint64(1800);
    }
    void typewriterEnds() {
        QFETCH(QString, text);
        QFETCH(qint64, doneMs);
        QCOMPARE(Typewriter(text).doneMs(), doneMs);
    }

    void planMarkdown_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fenced markdown block") << QStringLiteral("```markdown\n# 第一步\n- 打开书\n```")
                                               << QStringLiteral("\n# 第一步\n- 打开书\n");
        // The word is taken out wherever it stands, not only after a fence, and the spaces on both
        // sides of it stay, which leaves two in a row.
        QTest::newRow("word in the text") << QStringLiteral("用 markdown 写") << QStringLiteral("用  写");
        // Three backticks go as one unit and the one left over stays.
        QTest::newRow("four backticks leave one") << QStringLiteral("````x") << QStringLiteral("`x");
        QTest::newRow("plain") << QStringLiteral("**加油**") << QStringLiteral("**加油**");
    }
    void planMarkdown() {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        // The namespace is spelled out because this slot has the same name and would hide the
        // function.
        QCOMPARE(consult::planMarkdown(answer), shown);
    }

    void prompts() {
        // The whole text is compared, line breaks and indentation included, so any edit to a
        // prompt must be repeated here. The task's name goes in once in this prompt and twice in
        // the reframing one, near its start and near its end.
        QCOMPARE(startingPrompt(QStringLiteral("写论文")),
                 QStringLiteral("我拖延的任务是 写论文\n 很模糊我不知道如何启动。\n      - "
                                "请你先告诉我最开始第一步该怎么做\n      - "
                                "让后把刚刚的第一步拆解为许多小步骤，一行一个\n      - "
                                "最后，请告诉我，我该如何开始第一步。\n      - "
                                "最后的最后，鼓励我开始行动，行动后任务才能逐渐清晰。\n      - "
                                "回复请简洁，最大限度避免废话。markdwon格式回复\n      "));
        QCOMPARE(reframingPrompt(QStringLiteral("写论文")),
                 QStringLiteral("我拖延的任务是 写论文\n 我觉得这个任务很难\n  请你帮我转变观念，假如我发给你的任务是\n"
                                "  我要学习数学\n  然后你回复如下内容\n\n  不，实际上这个任务非常简单。我只需要\n\n"
                                "  打开书\n  开始阅读\n  做一些笔记，\n  然后合上书。\n\n"
                                "  不要被大脑和情绪欺骗。专注行动本身。\n\n  ---\n  回复请简洁，最大限度避免废话。\n"
                                "  请开始帮我转变观念,我的任务是\n  写论文\n        "));
    }

    void breathingStages_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<int>("cycles");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<qreal>("scale");
        // A cycle is 5 s in, 4 s hold, 5 s out and 2 s hold, 16 s together, and three cycles end
        // the exercise at 48 s. The circle grows from 0.5 to 1.0 and shrinks back.
        QTest::newRow("0 s") << qint64(0) << QStringLiteral("吸气") << 5 << 0 << false << 0.5;
        // Remaining seconds are rounded up: at 2.5 s of a 5 s breath 2.5 are left and 3 is shown,
        // so the count stays above 0 within a stage.
        QTest::newRow("2.5 s mid breath") << qint64(2500) << QStringLiteral("吸气") << 3 << 0 << false << 0.75;
        // A negative scale means that the row gives no exact value, and only the range check below
        // applies.
        QTest::newRow("4.2 s") << qint64(4200) << QStringLiteral("吸气") << 1 << 0 << false << -1.0;
        QTest::newRow("5 s first hold") << qint64(5000) << QStringLiteral("屏息") << 4 << 0 << false << 1.0;
        QTest::newRow("9 s breathe out") << qint64(9000) << QStringLiteral("呼气") << 5 << 0 << false << 1.0;
        QTest::newRow("14 s second hold") << qint64(14000) << QStringLiteral("屏息") << 2 << 0 << false << 0.5;
        QTest::newRow("15.5 s") << qint64(15500) << QStringLiteral("屏息") << 1 << 0 << false << 0.5;
        QTest::newRow("16 s second cycle") << qint64(16000) << QStringLiteral("吸气") << 5 << 1 << false << 0.5;
        QTest::newRow("47.9 s") << qint64(47900) << QStringLiteral("屏息") << 1 << 2 << false << 0.5;
        // From 48 s on the state no longer moves: the first stage with its full 5 seconds, three
        // cycles counted. The row at 90 s expects the same.
        QTest::newRow("48 s finished") << qint64(48000) << QStringLiteral("吸气") << 5 << 3 << true << 0.5;
        QTest::newRow("long after, frozen") << qint64(90000) << QStringLiteral("吸气") << 5 << 3 << true << 0.5;
    }
    void breathingStages() {
        QFETCH(qint64, ms);
        QFETCH(QString, stage);
        QFETCH(int, remaining);
        QFETCH(int, cycles);
        QFETCH(bool, finished);
        QFETCH(qreal, scale);
        const BreathingState state = breathing::at(ms);
        // Both holds carry the same name, so the name alone cannot tell them apart; the scale
        // does, 1.0 after breathing in and 0.5 after breathing out.
        QCOMPARE(breathing::stageNames().at(state.stage), stage);
        QCOMPARE(state.remainingSeconds, remaining);
        QCOMPARE(state.cycleCount, cycles);
        QCOMPARE(state.finished, finished);
        if (scale >= 0)
            QVERIFY2(qAbs(state.scale - scale) < 1e-9, qPrintable(QString::number(state.scale)));
        QVERIFY(state.scale >= 0.5 && state.scale <= 1.0);
    }

    // Eased: slow at both ends of a breath, fastest in the middle.
    void breathCurveEases() {
        // The curve takes a fraction of the cycle, not seconds, so 0.1 s is divided by the cycle's
        // length. The middle of the first breath, 2.5 s, is 2.5 / 16.
        const qreal step = 0.1 / breathing::cycleSeconds();
        const qreal start = breathing::curve(step) - breathing::curve(0);
        const qreal middle = breathing::curve(2.5 / 16 + step) - breathing::curve(2.5 / 16);
        // A straight line would rise equally in both tenths of a second. Asking for more than five
        // times the rise in the middle rules that out without fixing the exact formula.
        QVERIFY(start > 0 && middle > 5 * start);
    }
};

QTEST_GUILESS_MAIN(TestConsultRules)
#include "tst_consult_rules.moc"
