#include "controllers/record_list_model.h"
#include "support/app_error.h"
#include "support/colors.h"
#include "support/console.h"
#include "support/emoji_split.h"
#include "support/list_move.h"
#include "support/controller_registry.h"
#include "support/json_writer.h"
#include "support/points.h"
#include "support/random_source.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;

namespace {
class FirstStore : public QObject {
public:
    int hookRuns = 0;
    void onRegistered() { ++hookRuns; }
};
class SecondStore : public QObject {};
} // namespace

class TestSupport : public QObject {
    Q_OBJECT

private slots:
    void colorFromString_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("argb");
        QTest::newRow("red") << "4294198070" << 0xFFF44336u;
        QTest::newRow("blue") << "4280391411" << 0xFF2196F3u;
        QTest::newRow("blanks around") << " 4294198070 " << 0xFFF44336u;
        QTest::newRow("not a number") << "red" << 0xFF9E9E9Eu;
        QTest::newRow("empty") << "" << 0xFF9E9E9Eu;
        QTest::newRow("hex is not decimal") << "0xFFF44336" << 0xFF9E9E9Eu;
        QTest::newRow("only low 32 bits") << QString::number(0x1FFF44336LL) << 0xFFF44336u;
        QTest::newRow("negative") << "-1" << 0xFFFFFFFFu;
        QTest::newRow("transparent") << "0" << 0x00000000u;
    }

    void colorFromString() {
        QFETCH(QString, text);
        QFETCH(quint32, argb);
        QCOMPARE(quillmere::colorFromString(text), argb);
    }

    void colorAbsent() {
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
        QTest::newRow("single emoji shows twice") << "🏃" << "🏃" << "🏃";
        QTest::newRow("lenticular bracket") << "【计划】写周报" << "【" << "计划】写周报";
        QTest::newRow("leading space") << " 📚 读书" << "" << " 📚 读书";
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
        QTest::newRow("7") << qint64(7) << "0" << "0.07";
        QTest::newRow("negative") << qint64(-105) << "-1" << "-1.05";
    }

    void points() {
        QFETCH(qint64, hundredths);
        QFETCH(QString, whole);
        QFETCH(QString, twoDecimals);
        QCOMPARE(formatPointsWhole(hundredths), whole);
        QCOMPARE(formatPointsTwoDecimals(hundredths), twoDecimals);
        QCOMPARE(pointsToHundredths(50), qint64(5000));
    }

    void errorTextForms() {
        QCOMPARE(AppError::exception(QStringLiteral("Failed to load data")).toString(),
                 QStringLiteral("Exception: Failed to load data"));
        QCOMPARE(AppError::timeout(QStringLiteral("No answer")).toString(), QStringLiteral("TimeoutException: No answer"));
        QCOMPARE(QString::fromUtf8(AppError::exception(QStringLiteral("x")).what()), QStringLiteral("Exception: x"));
    }

    void consoleCaptureNestsAndRestores() {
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

    void registryFindsByTypeAndRunsHook() {
        ControllerRegistry registry;
        FirstStore first;
        SecondStore second;
        QVERIFY(!registry.find<FirstStore>());
        registry.put(&first);
        registry.put(&second);
        QCOMPARE(first.hookRuns, 1);
        QCOMPARE(registry.find<FirstStore>(), &first);
        QCOMPARE(registry.find<SecondStore>(), &second);
        registry.clear();
        QVERIFY(!registry.contains<FirstStore>());
    }

    void seededRandomRepeatsAndStaysInRange() {
        Mt19937Random a(42), b(42);
        for (int i = 0; i < 1000; ++i) {
            const qint64 x = a.nextInt(0, 20000);
            QCOMPARE(b.nextInt(0, 20000), x);
            QVERIFY(x >= 0 && x <= 20000);
            const double r = a.nextDouble();
            b.nextDouble();
            QVERIFY(r >= 0.0 && r < 1.0);
        }
        QCOMPARE(a.nextInt(0, 0), qint64(0));
    }

    void jsonWriterStringsRoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("only control characters") << QString(200, QChar(0x01));
        QTest::newRow("mixed escapes") << QStringLiteral("a\x02\"\\\b\f\r\n\t\x1f中\x03");
        QTest::newRow("four-byte characters") << QStringLiteral("👩‍👩‍👧🇨🇳𠀀");
        QTest::newRow("two-byte characters") << QStringLiteral("é ß ü Ω");
    }

    void jsonWriterStringsRoundTrip() {
        QFETCH(QString, text);
        JsonWriter w;
        w.beginArray();
        w.value(text);
        w.endArray();
        const QJsonDocument doc = QJsonDocument::fromJson(w.text());
        QVERIFY(doc.isArray());
        QCOMPARE(doc.array().at(0).toString(), text);
    }

    void jsonWriterLoneSurrogate() {
        JsonWriter w;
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
        const QByteArray text = w.take();
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(text, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("s")).toString(), QStringLiteral("\"\\\n\t\x01 中文 👩‍👩‍👧"));
        QCOMPARE(text.mid(text.indexOf("\"list\"")), QByteArray(R"("list":[-1,null,true,{}]})"));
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
        QTest::newRow("mixed") << QList<int>{1, 2, 3, 4, 5} << QList<int>{6, 5, 2, 7, 8, 1};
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
        model.replaceAll(rows(before, 1));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &RecordListModelBase::changed);
        const QList<Model::Ptr> wanted = rows(after, 2);
        model.syncTo(wanted, [](const Row &r) { return r.key; });
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.items(), wanted); // the new records themselves, in the new order
        for (int i = 0; i < model.rowCount(); ++i)
            QCOMPARE(model.data(model.index(i), Qt::UserRole + 1).toInt(), 2);
    }
    void moveWithinTakesTheRowToItsFinalPlace_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("after"); // the list "abcde" after the move
        QTest::newRow("first to last") << 0 << 4 << "bcdea";
        QTest::newRow("last to first") << 4 << 0 << "eabcd";
        QTest::newRow("one down") << 1 << 2 << "acbde";
        QTest::newRow("one up") << 2 << 1 << "acbde";
        QTest::newRow("down past several") << 1 << 3 << "acdbe";
        QTest::newRow("onto itself") << 2 << 2 << "abcde";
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
        QCOMPARE(changed.size(), moves ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"
