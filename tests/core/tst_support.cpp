/*
 * Checks the support layer by running table rows and short scenarios against colours, emoji
 * splitting, points, JSON writing, screen names, the navigator and the list models. Qt Test runs
 * the private slots of the test class, and a slot named with _data fills the rows that the slot of
 * the same name fetches one at a time. The tests share no state: each builds its own navigator,
 * model or stores, and then attaches spies and a console capture so that only the step under test
 * is counted. Many checks pair a result with its side effects, so a refused call must return
 * false, leave the data as it was and log one line. Two tests read the project's own sources as
 * text, this one included, to compare the screen names used there with the known list.
 */
#include "controllers/record_list_model.h"
#include "support/app_error.h"
#include "support/colors.h"
#include "support/console.h"
#include "support/emoji_split.h"
#include "support/list_move.h"
#include "models/tip.h"
#include "support/json_writer.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/points.h"
#include "support/random_source.h"
#include "support/screens.h"
#include "store_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractItemModelTester>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;

namespace {
// Files under `folder` of the source tree whose names end in one of `suffixes`.
QStringList sourceFiles(const QString &folder, const QStringList &suffixes) {
    // Suffixes are tested one after another, so a path that ended in two of them would be listed
    // twice; the callers pass suffixes that exclude each other. A folder that does not exist gives
    // an empty list and no error, so a caller that needs proof of a real scan must check the size
    // itself.
    QStringList out;
    QDirIterator it(QStringLiteral(QUILLMERE_SOURCE_DIR "/") + folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        for (const QString &suffix : suffixes)
            if (path.endsWith(suffix))
                out << path;
    }
    return out;
}

QString readText(const QString &path) {
    // A file that cannot be opened gives the same empty string as a file without content.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A screen's view model with a back step that it takes `steps` times, then declines.
class SteppingModel : public QObject, public BackStep {
public:
    // Back steps still to be taken. Tests set it directly before adopting the model.
    int steps = 0;
    // Counts every question, declined ones included, so a test can tell "asked and declined" from
    // "never asked".
    int asked = 0;
    bool stepBack() override {
        // Counted before the decision: with steps at 1, the first call returns true and the second
        // false, and asked ends at 2.
        ++asked;
        if (steps == 0)
            return false;
        --steps;
        return true;
    }
};

// A navigator on [HomeView, Browser] whose Browser entry counts its closing work and notes
// which screen was on top when the work ran.
struct ClosingFixture {
    // Declared before the navigator, which receives its address, and therefore also destroyed
    // after it.
    NoticeCenter notices;
    Navigator navigator{&notices};
    int runs = 0;
    QString topWhenRun;
    ClosingFixture() {
        navigator.replaceAll(Screens::HomeView);
        // The closing work captures this, so the fixture has to stay where it was built; copying
        // or moving it would leave the work writing to the old object.
        navigator.push(Screens::Browser, {}, [this] {
            ++runs;
            topWhenRun = navigator.top();
        });
    }
};
} // namespace

// Test columns carry their values through Qt's meta-type system, which is how this list type gets
// from addColumn to QFETCH. The macro has to stand outside any namespace, hence its place after
// the closing brace.
Q_DECLARE_METATYPE(QList<qsizetype>)

class TestSupport : public QObject {
    Q_OBJECT

private slots:
    void colorFromString_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("argb");
        QTest::newRow("red") << "4294198070" << 0xFFF44336u;
        QTest::newRow("blue") << "4280391411" << 0xFF2196F3u;
        // Blanks around the digits are ignored, while text that does not parse as a decimal number
        // falls back to the opaque grey 0xFF9E9E9E.
        QTest::newRow("blanks around") << " 4294198070 " << 0xFFF44336u;
        QTest::newRow("not a number") << "red" << 0xFF9E9E9Eu;
        QTest::newRow("empty") << "" << 0xFF9E9E9Eu;
        QTest::newRow("hex is not decimal") << "0xFFF44336" << 0xFF9E9E9Eu;
        // The number may be wider than a colour: 0x1FFF44336 needs 33 bits, and dropping the top
        // one leaves 0xFFF44336. By the same rule -1, all bits set, becomes opaque white in the
        // next row.
        QTest::newRow("only low 32 bits") << QString::number(0x1FFF44336LL) << 0xFFF44336u;
        QTest::newRow("negative") << "-1" << 0xFFFFFFFFu;
        // Zero is a valid colour, fully transparent black. A parser that took a result of 0 for a
        // failure would wrongly give grey here.
        QTest::newRow("transparent") << "0" << 0x00000000u;
    }

    void colorFromString() {
        QFETCH(QString, text);
        QFETCH(quint32, argb);
        QCOMPARE(quillmere::colorFromString(text), argb);
    }

    void colorAbsent() {
        // The cast picks the overload that takes a pointer, where null stands for an absent text
        // and gives the same grey as an unreadable one. The next line goes the opposite way and
        // fixes the stored form as unsigned decimal, not hex and not a negative number.
        QCOMPARE(quillmere::colorFromString(static_cast<const QString *>(nullptr)), kColorGrey);
        QCOMPARE(colorToString(0xFFF44336), QStringLiteral("4294198070"));
        QCOMPARE(kTaskPalette[1], 0xFFF44336u);
        QCOMPARE(kTemplatePalette[4], 0xFFFFEB3Bu); // yellow where the task palette has amber
    }

    void emojiSplit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("title");
        QTest::newRow("emoji and title") << "📚 读书" << "📚" << "读书";
        // A name that is nothing but an emoji keeps it as the title too, so the title is not left
        // blank.
        QTest::newRow("single emoji shows twice") << "🏃" << "🏃" << "🏃";
        QTest::newRow("lenticular bracket") << "【计划】写周报" << "【" << "计划】写周报";
        // Only the very start of the name counts. With a space in front no emoji is found, and the
        // title is then the whole name with that space kept, whereas the space between an emoji
        // and its title is dropped.
        QTest::newRow("leading space") << " 📚 读书" << "" << " 📚 读书";
        // One visible emoji can be several code points: here three people are joined by zero-width
        // joiners, and the flag below is two regional indicators. Cutting after the first code
        // point would leave the remaining pieces at the head of the title.
        QTest::newRow("ZWJ family") << "👨‍👩‍👧 家务" << "👨‍👩‍👧" << "家务";
        QTest::newRow("flag") << "🇨🇳国庆" << "🇨🇳" << "国庆";
        QTest::newRow("skin tone and ZWJ") << "👩🏽‍💻 写代码" << "👩🏽‍💻" << "写代码";
        QTest::newRow("plain text") << "写周报" << "" << "写周报";
        QTest::newRow("absent name") << "" << "" << "";
        QTest::newRow("copyright sign") << "© 版权" << "©" << "版权";
        QTest::newRow("keycap: its combining mark is in the range") << "1️⃣ 第一" << "1️⃣" << "第一";
    }

    void emojiSplit() {
        QFETCH(QString, name);
        QFETCH(QString, emoji);
        QFETCH(QString, title);
        const EmojiSplit split = splitEmoji(name);
        QCOMPARE(split.emoji, emoji);
        QCOMPARE(split.title, title);
    }

    void points_data() {
        QTest::addColumn<qint64>("hundredths");
        QTest::addColumn<QString>("whole");
        QTest::addColumn<QString>("twoDecimals");
        QTest::newRow("zero") << qint64(0) << "0" << "0.00";
        QTest::newRow("5000") << qint64(5000) << "50" << "50.00";
        QTest::newRow("1234") << qint64(1234) << "12" << "12.34";
        // The remainder is padded to two digits: 7 hundredths are 0.07, not 0.7.
        QTest::newRow("7") << qint64(7) << "0" << "0.07";
        // The whole form drops the fraction towards zero, so -105 gives -1, not -2. In the long
        // form the sign appears once, in front: -1 and a remainder of 5 make -1.05.
        QTest::newRow("negative") << qint64(-105) << "-1" << "-1.05";
    }

    void points() {
        QFETCH(qint64, hundredths);
        QFETCH(QString, whole);
        QFETCH(QString, twoDecimals);
        QCOMPARE(formatPointsWhole(hundredths), whole);
        QCOMPARE(formatPointsTwoDecimals(hundredths), twoDecimals);
        // The opposite conversion, from whole points to the stored unit: 50 points are 5000
        // hundredths. It does not depend on the row and is simply repeated for each.
        QCOMPARE(pointsToHundredths(50), qint64(5000));
    }

    void errorTextForms() {
        QCOMPARE(AppError::exception(QStringLiteral("Failed to load data")).toString(),
                 QStringLiteral("Exception: Failed to load data"));
        QCOMPARE(AppError::timeout(QStringLiteral("No answer")).toString(), QStringLiteral("TimeoutException: No answer"));
        // what() carries the same text as toString(), prefix included, so code that catches a
        // plain standard exception reports the same message.
        QCOMPARE(QString::fromUtf8(AppError::exception(QStringLiteral("x")).what()), QStringLiteral("Exception: x"));
    }

    void consoleCaptureNestsAndRestores() {
        // The capture created last receives the lines. When the inner one leaves its scope the
        // outer one takes over again, so it ends with "one" and "three" and never sees "two".
        ConsoleCapture outer;
        console(QStringLiteral("one"));
        {
            ConsoleCapture inner;
            console(QStringLiteral("two"));
            QCOMPARE(inner.lines(), QStringList{QStringLiteral("two")});
        }
        console(QStringLiteral("three"));
        QCOMPARE(outer.lines(), (QStringList{QStringLiteral("one"), QStringLiteral("three")}));
    }

    // The stores made together know each other: the session store started once (the saved
    // session was found) and, when the session ends, clears what the other three hold.
    void storesMadeTogetherKnowEachOther() {
        test::StoreFixture fx(QUrl(QStringLiteral("http://127.0.0.1:9")));
        // The token has to be in the credentials before createStores(), because the session store
        // looks for it when it starts. Inserted later, it would not be found by that one look.
        fx.credentials.values.insert(AuthController::kTokenKey, QStringLiteral("saved"));
        fx.createStores();
        // The start finishes through the event loop, so the check keeps processing events until
        // the login shows or the time runs out.
        QTRY_VERIFY(fx.auth->isLoggedIn());
        QCOMPARE(fx.auth->token(), QStringLiteral("saved"));
        // Each store gets one record, or a pool, first; without them the emptiness checks below
        // would hold even if nothing had been cleared.
        fx.todos->todos().replaceAll({std::make_shared<Todo>()});
        fx.rewards->rewardItems().replaceAll({std::make_shared<RewardItem>()});
        fx.rewards->setRewardPool(RewardPool{1, {QStringLiteral("电影")}, 1});
        fx.templates->templates().replaceAll({std::make_shared<TodoTemplate>()});

        // The refusal ends the session, and everything after it is checked at once with no event
        // processing in between. The clearing and the move to the login screen must therefore be
        // complete when this call returns.
        fx.auth->onTokenRefused(QStringLiteral("saved"));
        QVERIFY(!fx.auth->isLoggedIn());
        QVERIFY(fx.todos->todos().isEmpty());
        QVERIFY(fx.rewards->rewardItems().isEmpty());
        QVERIFY(!fx.rewards->rewardPool());
        QVERIFY(fx.templates->templates().isEmpty());
        QCOMPARE(fx.navigator.top(), Screens::LoginView);
    }

    void seededRandomRepeatsAndStaysInRange() {
        // Two generators with the same seed have to be driven through the same calls in the same
        // order, or their sequences drift apart.
        Mt19937Random a(42), b(42);
        for (int i = 0; i < 1000; ++i) {
            const qint64 x = a.nextInt(0, 20000);
            QCOMPARE(b.nextInt(0, 20000), x);
            // Both bounds belong to the range of nextInt, while nextDouble below can give 0.0 but
            // must stay under 1.0.
            QVERIFY(x >= 0 && x <= 20000);
            const double r = a.nextDouble();
            // The value is dropped on purpose. The call keeps b level with a; without it the
            // nextInt comparison of the next round would compare different places in the sequence.
            b.nextDouble();
            QVERIFY(r >= 0.0 && r < 1.0);
        }
        // A range of one value is allowed and gives that value.
        QCOMPARE(a.nextInt(0, 0), qint64(0));
    }

    void jsonWriterStringsRoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("only control characters") << QString(200, QChar(0x01));
        QTest::newRow("mixed escapes") << QStringLiteral("a\x02\"\\\b\f\r\n\t\x1f中\x03");
        // These characters lie outside the 16-bit range, so QString stores them as surrogate
        // pairs, and the writer has to join each pair into one four-byte UTF-8 sequence.
        QTest::newRow("four-byte characters") << QStringLiteral("👩‍👩‍👧🇨🇳𠀀");
        QTest::newRow("two-byte characters") << QStringLiteral("é ß ü Ω");
    }

    void jsonWriterStringsRoundTrip() {
        QFETCH(QString, text);
        JsonWriter w;
        // QJsonDocument holds an array or an object at its top, so the string is wrapped in an
        // array to be read back. Comparing the parsed text, not the bytes, leaves the writer free
        // in its choice of escapes.
        w.beginArray();
        w.value(text);
        w.endArray();
        const QJsonDocument doc = QJsonDocument::fromJson(w.text());
        QVERIFY(doc.isArray());
        QCOMPARE(doc.array().at(0).toString(), text);
    }

    void jsonWriterLoneSurrogate() {
        JsonWriter w;
        // Half of a surrogate pair has no UTF-8 form. It becomes U+FFFD, the bytes EF BF BD, and
        // the x after it must survive, so the writer may not swallow the next character as the
        // missing half. The bytes are compared directly because the original text cannot come
        // back.
        w.value(QString(QChar(0xD800)) + QLatin1Char('x'));
        QCOMPARE(w.text(), QByteArray("\"\xEF\xBF\xBDx\""));
    }

    void jsonWriterEscapesLikeJson() {
        JsonWriter w;
        w.beginObject();
        w.key(QLatin1StringView("s"));
        w.value(QStringLiteral("\"\\\n\t\x01 中文 👩‍👩‍👧"));
        w.key(QLatin1StringView("list"));
        w.beginArray();
        w.value(qint64(-1));
        w.null();
        w.value(true);
        w.beginObject();
        w.endObject();
        w.endArray();
        w.endObject();
        // The parse proves that the whole output is valid JSON and that the string survives. The
        // tail from "list" on is compared byte for byte, which also fixes the commas between
        // values, the lack of blanks and the form of an empty object.
        const QByteArray text = w.take();
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(text, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("s")).toString(), QStringLiteral("\"\\\n\t\x01 中文 👩‍👩‍👧"));
        QCOMPARE(text.mid(text.indexOf("\"list\"")), QByteArray(R"("list":[-1,null,true,{}]})"));
    }

    void screenNamesAreDistinctAndKnown() {
        const QStringList names = Screens::all();
        // A set drops duplicates, so equal sizes mean that no name occurs twice.
        QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
        QVERIFY(names.contains(Screens::MyApp) && names.contains(Screens::SettingView));
        QVERIFY(Screens::isKnown(QStringLiteral("FocusView")));
        // Names are matched with their exact case.
        QVERIFY(!Screens::isKnown(QStringLiteral("focusView")));
    }

    void everyScreenNameTheSourcesUseIsInTheList() {
        // QML reads names as Screens.X; a misspelt one is undefined at run time only.
        const QRegularExpression qmlName(QStringLiteral(R"(\bScreens\.([A-Za-z_]\w*))"));
        // A navigator call with a quoted name instead of a name of the list.
        const QRegularExpression literal(QStringLiteral(
            "\\b(?:Navigator|navigator|m_navigator|navigator\\(\\))\\s*(?:\\.|->)\\s*(?:push|replaceAll|replaceTop)"
            "\\s*\\(\\s*(?:QStringLiteral\\s*\\(\\s*)?\"([^\"]*)\""));
        // Only the QML under src/app is searched for Screens.X, and a failure names the file and
        // the word.
        const QStringList qmlFiles = sourceFiles(QStringLiteral("src/app"), {QStringLiteral(".qml")});
        QVERIFY(qmlFiles.size() >= 5); // the scan found the screens
        for (const QString &path : qmlFiles) {
            for (const auto &m : qmlName.globalMatch(readText(path)))
                QVERIFY2(Screens::isKnown(m.captured(1)), qPrintable(path + QStringLiteral(": Screens.") + m.captured(1)));
        }
        // Application sources may not quote a screen name at all, even a correct one, so the first
        // match in a file is enough to fail. The pattern needs a receiver:
        // navigator->push("FocusView") matches and captures FocusView, while a bare
        // push("FocusView") does not.
        for (const QString &path : sourceFiles(QStringLiteral("src"), {QStringLiteral(".qml"), QStringLiteral(".cpp"), QStringLiteral(".h")})) {
            const auto m = literal.match(readText(path));
            QVERIFY2(!m.hasMatch(), qPrintable(path + QStringLiteral(": quoted screen name \"") + m.captured(1) +
                                               QStringLiteral("\"; use Screens")));
        }
        // Tests may quote names, but only names of the list (an unknown one on purpose goes
        // through a variable).
        for (const QString &path : sourceFiles(QStringLiteral("tests"), {QStringLiteral(".qml"), QStringLiteral(".cpp"), QStringLiteral(".h")})) {
            for (const auto &m : literal.globalMatch(readText(path)))
                QVERIFY2(Screens::isKnown(m.captured(1)), qPrintable(path + QStringLiteral(": \"") + m.captured(1) + '"'));
        }
    }

    void unknownScreensAreRefused_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        // Three operations with three bad names each make nine rows. The tag combines both, so a
        // failing row says which call let which name through.
        for (const char *operation : {"push", "replaceAll", "replaceTop"}) {
            const QByteArray op(operation);
            QTest::newRow(op + " misspelt") << QString::fromLatin1(op) << "FocsView";
            QTest::newRow(op + " other case") << QString::fromLatin1(op) << "focusView";
            QTest::newRow(op + " empty") << QString::fromLatin1(op) << "";
        }
    }

    void unknownScreensAreRefused() {
        QFETCH(QString, operation);
        QFETCH(QString, name);
        Navigator navigator;
        navigator.replaceAll(Screens::HomeView);
        navigator.push(Screens::QuestionPage);
        // Created after the two setup calls, so that any signal it records comes from the refused
        // operation.
        QSignalSpy changes(&navigator, &Navigator::stackChanged);
        ConsoleCapture console;
        // Starts as true, the value that the check below rejects.
        bool accepted = true;
        if (operation == u"push")
            accepted = navigator.push(name, {{QStringLiteral("todoId"), 1}}, [] { QFAIL("closing work of a refused screen"); });
        else if (operation == u"replaceAll")
            accepted = navigator.replaceAll(name);
        else
            accepted = navigator.replaceTop(name);
        QVERIFY(!accepted);
        QCOMPARE(navigator.screens(), (QStringList{Screens::HomeView, Screens::QuestionPage}));
        QCOMPARE(changes.size(), 0);
        // Exactly one line per refusal. It starts with the operation and then shows the name in
        // quotes, or says "without a name" when the name is empty.
        QCOMPARE(console.lines().size(), 1);
        const QString line = console.lines().first();
        QVERIFY2(line.startsWith(QStringLiteral("Navigator refused ") + operation + QStringLiteral(" of ")), qPrintable(line));
        QVERIFY2(line.contains(name.isEmpty() ? QStringLiteral("without a name") : '"' + name + '"'), qPrintable(line));
    }

    void replaceTopKeepsTheDepthAndBackShowsWhatWasBeneath() {
        Navigator navigator;
        navigator.replaceAll(Screens::HomeView);
        navigator.push(Screens::QuestionPage);
        // The spies start after the setup, whose own push would otherwise be counted.
        QSignalSpy pushed(&navigator, &Navigator::pushed);
        QSignalSpy replaced(&navigator, &Navigator::replacedTop);
        QSignalSpy popped(&navigator, &Navigator::popped);
        QVERIFY(navigator.replaceTop(Screens::FocusView, {{QStringLiteral("todoId"), 7}}));
        QCOMPARE(navigator.screens(), (QStringList{Screens::HomeView, Screens::FocusView}));
        QCOMPARE(navigator.stack().last().properties.value(QStringLiteral("todoId")).toInt(), 7);
        QCOMPARE(replaced.size(), 1);
        QCOMPARE(replaced.first().at(0).toString(), Screens::FocusView);
        // A replacement has a signal of its own and must not look like a pop followed by a push,
        // which listeners would treat as two changes.
        QCOMPARE(pushed.size() + popped.size(), 0);
        // From HomeView, QuestionPage the replacement made HomeView, FocusView, so one step back
        // reaches HomeView and the replaced page does not return.
        QVERIFY(navigator.back());
        QCOMPARE(navigator.screens(), QStringList{Screens::HomeView});

        // The first screen can hand over too; with nothing open there is nothing to replace.
        QVERIFY(navigator.replaceTop(Screens::LoginView));
        QCOMPARE(navigator.screens(), QStringList{Screens::LoginView});
        Navigator empty;
        ConsoleCapture console;
        QVERIFY(!empty.replaceTop(Screens::FocusView));
        QCOMPARE(empty.depth(), 0);
        QVERIFY(console.anyStartsWith(QStringLiteral("Navigator refused replaceTop")));
    }

    void closingWorkRunsOnceWhenItsScreenLeaves_data() {
        QTest::addColumn<QStringList>("steps");
        // The running total after each step, so this list is as long as steps. For "push, pop,
        // pop" it is 0, 0, 1: the first pop takes only the screen above, the second takes Browser.
        QTest::addColumn<QList<int>>("runsAfter");
        QTest::addColumn<QString>("topWhenRun");
        const QString home = Screens::HomeView;
        QTest::newRow("pop, then a pop the first screen refuses") << QStringList{"pop", "pop"} << QList<int>{1, 1} << home;
        QTest::newRow("back") << QStringList{"back"} << QList<int>{1} << home;
        QTest::newRow("back closes a notice first") << QStringList{"notice", "back", "back"} << QList<int>{0, 0, 1} << home;
        QTest::newRow("a screen above closes first") << QStringList{"push", "pop", "pop"} << QList<int>{0, 0, 1} << home;
        // The work belongs to the place in the stack, not to the screen first shown there. Both
        // replacements leave the total at 0, and the work runs when back finally removes that
        // place.
        QTest::newRow("replaced by itself: the work waits for the replacement")
            << QStringList{"replaceTop", "replaceTop", "back"} << QList<int>{0, 0, 1} << home;
        // The second replaceAll must leave the total at 1, because the work went away with its
        // entry.
        QTest::newRow("replaceAll") << QStringList{"replaceAll", "replaceAll"} << QList<int>{1, 1}
                                    << QString(Screens::LoginView);
        QTest::newRow("replaceAll with a screen above") << QStringList{"push", "replaceAll"} << QList<int>{0, 1}
                                                        << QString(Screens::LoginView);
    }

    void closingWorkRunsOnceWhenItsScreenLeaves() {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, runsAfter);
        QFETCH(QString, topWhenRun);
        ClosingFixture f;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString &step = steps.at(i);
            if (step == u"pop")
                f.navigator.pop();
            else if (step == u"back")
                f.navigator.back();
            else if (step == u"notice")
                f.notices.show(QStringLiteral("提示"), QStringLiteral("网络连接失败"));
            else if (step == u"push")
                f.navigator.push(Screens::TodoDetailPage);
            else if (step == u"replaceTop")
                f.navigator.replaceTop(Screens::FocusView);
            else if (step == u"replaceAll")
                f.navigator.replaceAll(Screens::LoginView);
            QVERIFY2(f.runs == runsAfter.at(i), qPrintable(QStringLiteral("after step %1 (%2): %3 runs").arg(i).arg(step).arg(f.runs)));
        }
        // The work sees the stack after the change: HomeView when its screen was popped, and
        // already LoginView when the whole stack was replaced.
        QCOMPARE(f.topWhenRun, topWhenRun);
    }

    // Going back asks the top screen's back step first; once it declines, a showing notice
    // closes before the screen does.
    void backAsksTheAdoptedStepFirst() {
        NoticeCenter notices;
        Navigator navigator(&notices);
        navigator.replaceAll(Screens::HomeView);
        navigator.push(Screens::FocusView);
        SteppingModel model;
        model.steps = 1;
        // The model is passed twice, once as the object that owns the entry and once as its back
        // step. Later calls that pass only an object adopt the entry without any back step.
        QVERIFY(navigator.adopt(Screens::FocusView, &model, &model));
        notices.show(QStringLiteral("提示"), QStringLiteral("网络连接失败"));

        QVERIFY(navigator.back()); // the step
        QCOMPARE(navigator.top(), Screens::FocusView);
        QVERIFY(notices.showing());
        QVERIFY(navigator.back()); // declined: the notice
        QVERIFY(!notices.showing());
        QCOMPARE(navigator.top(), Screens::FocusView);
        QVERIFY(navigator.back()); // declined: the screen
        QCOMPARE(navigator.top(), Screens::HomeView);
        // Asked once per back(): it accepted the first time and declined twice. A showing notice
        // does not stop the question from coming first.
        QCOMPARE(model.asked, 3);

        // Finished work closes the notice or the screen without asking the step.
        navigator.push(Screens::FocusView);
        model.steps = 5;
        QVERIFY(navigator.adopt(Screens::FocusView, &model, &model));
        // Five steps are available and none is used: the screen closes directly and the count
        // stays at 3.
        QVERIFY(navigator.closeNoticeOrScreen());
        QCOMPARE(navigator.top(), Screens::HomeView);
        QCOMPARE(model.asked, 3);
    }

    // A view model adopts only the entry of its own screen, and closes only that entry, only
    // while it is on top; an entry handed over to another screen, or whose model is gone, has
    // no back step.
    void adoptedEntriesCloseOnlyThemselves() {
        Navigator navigator;
        navigator.replaceAll(Screens::HomeView);
        SteppingModel other;
        QVERIFY(!navigator.adopt(Screens::RegisterView, &other)); // another screen is on top
        // The failed adoption left no entry tied to this object, so there is nothing it can close,
        // and HomeView stays.
        QVERIFY(!navigator.close(&other));
        QCOMPARE(navigator.depth(), 1);

        navigator.push(Screens::RegisterView);
        QObject registration;
        QVERIFY(navigator.adopt(Screens::RegisterView, &registration));
        navigator.push(Screens::SettingView);
        // The entry is still in the stack but covered. Closing it now would take SettingView away
        // instead, so the call is refused until the pop uncovers it.
        QVERIFY(!navigator.close(&registration)); // not on top
        QCOMPARE(navigator.top(), Screens::SettingView);
        QVERIFY(navigator.pop());
        QVERIFY(navigator.close(&registration));
        QCOMPARE(navigator.top(), Screens::HomeView);
        // The adoption ended with the entry. A second call, such as from a late reply, must not
        // close the HomeView now on top.
        QVERIFY(!navigator.close(&registration)); // once

        navigator.push(Screens::QuestionPage);
        SteppingModel question;
        question.steps = 1;
        QVERIFY(navigator.adopt(Screens::QuestionPage, &question, &question));
        // The replacement cuts the tie to the model even though the object is alive and has a step
        // left. The back after it therefore closes FocusView without asking, and asked stays at 0.
        navigator.replaceTop(Screens::FocusView);
        QVERIFY(navigator.back());
        QCOMPARE(question.asked, 0);
        QCOMPARE(navigator.top(), Screens::HomeView);

        navigator.push(Screens::FocusView);
        {
            // The model dies before the navigator, with its entry still on top. Back must notice
            // that and close the screen, since calling the remembered step would use a destroyed
            // object.
            SteppingModel gone;
            gone.steps = 1;
            QVERIFY(navigator.adopt(Screens::FocusView, &gone, &gone));
        }
        QVERIFY(navigator.back());
        QCOMPARE(navigator.top(), Screens::HomeView);
    }

    void closingWorkOfAGoneNavigatorDoesNotRun() {
        // Lives outside the inner block because the work writes to it by reference and it is read
        // after the navigator is gone. Destroying a navigator does not count as closing its
        // screens.
        int runs = 0;
        {
            Navigator navigator;
            navigator.replaceAll(Screens::HomeView);
            navigator.push(Screens::Browser, {}, [&runs] { ++runs; });
        }
        QCOMPARE(runs, 0);
    }

    void closingWorkFromQmlMustBeAFunction() {
        // Without the QML layer's adapter (and with a value that is no function) the push is refused.
        Navigator navigator;
        navigator.replaceAll(Screens::HomeView);
        ConsoleCapture console;
        // Refused as a whole: the screen does not open without its work, as the caller would then
        // wait for something that never runs.
        QVERIFY(!navigator.push(Screens::Browser, {}, QVariant(QStringLiteral("fetchAllTodos"))));
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(console.lines(), QStringList{QStringLiteral(
            "Navigator refused push of \"Browser\": the work to run when it closes is not a function")});
    }

    void listEditsByPosition_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("row");
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<bool>("accepted");
        // For each row afterwards: the original row whose very object it is, or -1 for the new record.
        QTest::addColumn<QList<qsizetype>>("from");
        const QVariantMap tip{{QStringLiteral("content"), QStringLiteral("喝口水")}, {QStringLiteral("confirmation"), QStringLiteral("好")}};
        // The same text as rows 0 and 2 of the list under test, so an edit that looked records up
        // by content would go wrong.
        const QVariantMap same{{QStringLiteral("content"), QStringLiteral("先做五分钟")}, {QStringLiteral("confirmation"), QStringLiteral("好")}};
        const QVariantMap wrongType{{QStringLiteral("content"), 5}};
        const QList<qsizetype> unchanged{0, 1, 2};
        QTest::newRow("insert at the start") << "insert" << 0 << tip << true << QList<qsizetype>{-1, 0, 1, 2};
        QTest::newRow("insert an equal text between") << "insert" << 1 << same << true << QList<qsizetype>{0, -1, 1, 2};
        // With three rows an insert accepts positions 0 to 3, where 3 appends, while replace and
        // remove accept only 0 to 2.
        QTest::newRow("insert at the count appends") << "insert" << 3 << tip << true << QList<qsizetype>{0, 1, 2, -1};
        QTest::newRow("insert past the end") << "insert" << 4 << tip << false << unchanged;
        QTest::newRow("insert before the start") << "insert" << -1 << tip << false << unchanged;
        QTest::newRow("insert a record of the wrong type") << "insert" << 0 << wrongType << false << unchanged;
        // Rows 0 and 2 have equal text. The result 0, 1, -1 means that the first two objects
        // stayed and only the last gave way to the new record.
        QTest::newRow("replace the second of two equal texts") << "replace" << 2 << tip << true << QList<qsizetype>{0, 1, -1};
        QTest::newRow("replace at the count") << "replace" << 3 << tip << false << unchanged;
        QTest::newRow("replace with a record of the wrong type") << "replace" << 0 << wrongType << false << unchanged;
        QTest::newRow("remove the first of two equal texts") << "remove" << 0 << QVariantMap{} << true << QList<qsizetype>{1, 2};
        QTest::newRow("remove the last") << "remove" << 2 << QVariantMap{} << true << QList<qsizetype>{0, 1};
        QTest::newRow("remove at the count") << "remove" << 3 << QVariantMap{} << false << unchanged;
        QTest::newRow("remove before the start") << "remove" << -1 << QVariantMap{} << false << unchanged;
    }

    void listEditsByPosition() {
        // Tips are told apart by their place only: equal texts stay two tips.
        QFETCH(QString, operation);
        QFETCH(int, row);
        QFETCH(QVariantMap, record);
        QFETCH(bool, accepted);
        QFETCH(QList<qsizetype>, from);
        using Model = RecordListModel<Tip>;
        Model model({{"content", [](const Tip &t) { return optionalVariant(t.content); }},
                     {"confirmation", [](const Tip &t) { return optionalVariant(t.confirmation); }}});
        const auto tipOf = [](const char *content) {
            return std::make_shared<Tip>(Tip{QString::fromUtf8(content), QStringLiteral("好")});
        };
        const QList<Model::Ptr> before{tipOf("先做五分钟"), tipOf("深呼吸"), tipOf("先做五分钟")};
        model.replaceAll(before);
        // Attached once the list is filled, like the spies, so only the edit is observed. The
        // tester checks the model's row signals against its contents and reports a mismatch as a
        // test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &RecordListModelBase::changed);
        QSignalSpy counts(&model, &RecordListModelBase::countChanged);
        ConsoleCapture console;

        // Through the meta-object, as QML calls them.
        bool result = false;
        if (operation == u"remove")
            QVERIFY(QMetaObject::invokeMethod(&model, "removeAt", Q_RETURN_ARG(bool, result), Q_ARG(int, row)));
        else
            QVERIFY(QMetaObject::invokeMethod(&model, operation == u"insert" ? "insertAt" : "replaceAt",
                                              Q_RETURN_ARG(bool, result), Q_ARG(int, row), Q_ARG(QVariantMap, record)));
        QCOMPARE(result, accepted);
        QCOMPARE(model.size(), from.size());
        for (qsizetype i = 0; i < from.size(); ++i) {
            if (from.at(i) >= 0) {
                // Compares the shared pointers, not the text, so an equal copy in place of the
                // original record fails.
                QVERIFY2(model.at(i) == before.at(from.at(i)), qPrintable(QStringLiteral("row %1").arg(i)));
            } else {
                QCOMPARE(model.at(i)->content, record.value(QStringLiteral("content")).toString());
                // Roles follow the order of the fields given to the model: the second one,
                // confirmation, is at Qt::UserRole + 1.
                QCOMPARE(model.data(model.index(int(i)), Qt::UserRole + 1).toString(),
                         record.value(QStringLiteral("confirmation")).toString());
            }
        }
        // An accepted edit signals one change. A replacement keeps the number of rows, so
        // countChanged stays silent, and a refused edit signals nothing and logs one line.
        QCOMPARE(changed.size(), accepted ? 1 : 0);
        QCOMPARE(counts.size(), accepted && operation != u"replace" ? 1 : 0);
        QCOMPARE(console.lines().size(), accepted ? 0 : 1);
        if (!accepted)
            QVERIFY2(console.lines().first().startsWith(QStringLiteral("Refused to ") + operation + QStringLiteral(" at position ") +
                                                        QString::number(row)),
                     qPrintable(console.lines().first()));
    }

    void listSyncMovesRowsInsteadOfResetting_data() {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("first fill") << QList<int>{} << QList<int>{1, 2, 3};
        QTest::newRow("same rows") << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
        QTest::newRow("one removed from the middle") << QList<int>{1, 2, 3, 4} << QList<int>{1, 2, 4};
        QTest::newRow("one added on top") << QList<int>{1, 2} << QList<int>{9, 1, 2};
        QTest::newRow("one dragged down") << QList<int>{1, 2, 3, 4} << QList<int>{2, 3, 1, 4};
        QTest::newRow("one dragged up") << QList<int>{1, 2, 3, 4} << QList<int>{4, 1, 2, 3};
        QTest::newRow("reversed") << QList<int>{1, 2, 3, 4, 5} << QList<int>{5, 4, 3, 2, 1};
        // Rows 3 and 4 leave, 6, 7 and 8 arrive, and the survivors 1, 2, 5 have to end up as 5, 2,
        // 1, so removing, inserting and moving all happen in one sync.
        QTest::newRow("mixed") << QList<int>{1, 2, 3, 4, 5} << QList<int>{6, 5, 2, 7, 8, 1};
        // Keys need not be unique. Two rows with key 1 become three, and each must stay a row of
        // its own.
        QTest::newRow("repeated keys") << QList<int>{1, 1, 2} << QList<int>{2, 1, 1, 1};
        QTest::newRow("emptied") << QList<int>{1, 2, 3} << QList<int>{};
    }

    void listSyncMovesRowsInsteadOfResetting() {
        // Views keep their rows and scroll position only when a list changes row by row.
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        struct Row {
            int key;
            int version;
        };
        using Model = RecordListModel<Row>;
        Model model({{"key", [](const Row &r) { return r.key; }}, {"version", [](const Row &r) { return r.version; }}});
        const auto rows = [](const QList<int> &keys, int version) {
            QList<Model::Ptr> out;
            for (int k : keys)
                out << std::make_shared<Row>(Row{k, version});
            return out;
        };
        // The old records carry version 1 and the wanted ones version 2, which tells a kept key
        // from a kept record.
        model.replaceAll(rows(before, 1));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &RecordListModelBase::changed);
        const QList<Model::Ptr> wanted = rows(after, 2);
        model.syncTo(wanted, [](const Row &r) { return r.key; });
        // No reset even for the first fill and the emptied list. changed comes once per sync,
        // however many rows were touched, and also when the keys are the same as before.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.items(), wanted); // the new records themselves, in the new order
        for (int i = 0; i < model.rowCount(); ++i)
            QCOMPARE(model.data(model.index(i), Qt::UserRole + 1).toInt(), 2);
    }
    void moveWithinTakesTheRowToItsFinalPlace_data() {
        QTest::addColumn<int>("from");
        // The index that the row has after the move. Moving 1 to 3 takes b out of "abcde", giving
        // "acde", and puts it back at index 3: "acdbe". Qt's beginMoveRows counts the target
        // before the removal and would need 4 for the same move.
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("after"); // the list "abcde" after the move
        QTest::newRow("first to last") << 0 << 4 << "bcdea";
        QTest::newRow("last to first") << 4 << 0 << "eabcd";
        QTest::newRow("one down") << 1 << 2 << "acbde";
        QTest::newRow("one up") << 2 << 1 << "acbde";
        QTest::newRow("down past several") << 1 << 3 << "acdbe";
        QTest::newRow("onto itself") << 2 << 2 << "abcde";
        // A position outside 0 to 4 on either side changes nothing; it is not pulled to the
        // nearest end.
        QTest::newRow("from before the list") << -1 << 2 << "abcde";
        QTest::newRow("from past the list") << 5 << 0 << "abcde";
        QTest::newRow("to before the list") << 2 << -1 << "abcde";
        QTest::newRow("to past the list") << 0 << 5 << "abcde";
    }

    void moveWithinTakesTheRowToItsFinalPlace() {
        // The same rule moves a plain list and a store's list model, which shows it as one row
        // move (views keep their rows) or, when nothing moves, as nothing at all.
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, after);
        // The five letters differ, so any real move changes the text, and an unchanged text means
        // that nothing moved.
        const bool moves = after != u"abcde";

        QList<QChar> plain{u'a', u'b', u'c', u'd', u'e'};
        QCOMPARE(moveWithin(plain, from, to), moves);
        QCOMPARE(QString(plain.constData(), plain.size()), after);

        using Model = RecordListModel<QChar>;
        Model model({{"letter", [](const QChar &c) { return QString(c); }}});
        QList<Model::Ptr> rows;
        for (const QChar c : QStringLiteral("abcde"))
            rows << std::make_shared<QChar>(c);
        model.replaceAll(rows);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &RecordListModelBase::changed);
        QCOMPARE(moveWithin(model, from, to), moves);
        QString shown;
        for (const auto &row : model.items())
            shown += *row;
        QCOMPARE(shown, after);
        QCOMPARE(moved.size(), moves ? 1 : 0);
        // A move that does nothing sends no change signal, unlike syncTo, which reports one even
        // for equal keys.
        QCOMPARE(changed.size(), moves ? 1 : 0);
    }
};

// Builds a main with a core application and no GUI, which is enough for models and for the event
// processing the stores need. The moc include after it is required because the class with Q_OBJECT
// is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"
