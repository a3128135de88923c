// What a closed screen gives back of the font files: their resident pages go, their contents
// stay readable, and nothing else mapped is touched.
#include "closed_screen_memory.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace quillmere;

namespace {

// 1 MiB is 256 pages of 4096 bytes, or 1024 kB when wholly resident.
constexpr qsizetype kFileBytes = 1 << 20;

// Resident kB of the mapping of `path` in this process, or -1 when it is not mapped.
long residentKb(const QString &path) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = path.toLocal8Bit();
    static const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
    bool inside = false;
    long kb = -1;
    // A header line ("start-end ...") switches `inside` on or off for the attribute lines below
    // it, so only an Rss under the wanted path is read. If the path is mapped more than once, the
    // last mapping's figure wins.
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (header.match(QString::fromLatin1(line)).hasMatch())
            inside = line.endsWith(wanted);
        else if (inside && line.startsWith("Rss:"))
            kb = line.mid(4).trimmed().split(' ').constFirst().toLong();
    }
    return kb;
}

// The `i / 4096` term makes each page differ: `i * 7` alone repeats every 256 bytes, so all pages
// would look alike. Page 0 starts with 0, page 1 with 1, and so on up to 255.
QByteArray pattern() {
    QByteArray bytes(kFileBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 4096);
    return bytes;
}

} // namespace

class TestClosedScreenMemory : public QObject {
    Q_OBJECT

private slots:
    void fontPagesGoAndTheirContentsStay_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("font collection") << QStringLiteral("NotoSansCJK-Regular.ttc") << false << true;
        QTest::newRow("font, space in the name") << QStringLiteral("My Font.otf") << false << true;
        // A written private page exists nowhere else: it must stay.
        QTest::newRow("written copy of a font") << QStringLiteral("patched.ttf") << true << false;
        QTest::newRow("not a font") << QStringLiteral("tasks.cache") << false << false;
    }
    void fontPagesGoAndTheirContentsStay() {
        QFETCH(QString, name);
        QFETCH(bool, writable);
        QFETCH(bool, dropped);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(pattern()), kFileBytes);
        file.close();

        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        // MAP_PRIVATE allows writing although the descriptor is read-only, and the mapping
        // outlives the close below.
        void *mapped = mmap(nullptr, kFileBytes, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        QVERIFY(mapped != MAP_FAILED);
        // Volatile, so that the compiler can't leave out the reads that fault the pages in.
        auto *bytes = static_cast<volatile char *>(mapped);
        QByteArray expected = pattern();
        char sum = 0;
        for (qsizetype i = 0; i < kFileBytes; i += 4096)
            sum = char(sum + bytes[i]); // every page resident
        if (writable) {
            // The write gives this process its own copy of the first page; the file keeps the old
            // byte, so dropping that page would lose the 'X'.
            bytes[10] = 'X';
            expected[10] = 'X';
        }
        // At least 960 of the 1024 kB.
        QVERIFY(residentKb(path) >= kFileBytes / 1024 - 64);

        ClosedScreenMemory::dropFontPages();
        // 0 rather than -1: the pages are gone but the file is still mapped.
        if (dropped)
            QCOMPARE(residentKb(path), 0);
        else
            QVERIFY(residentKb(path) >= kFileBytes / 1024 - 64);
        // Comes after the resident count, because reading the bytes brings dropped pages back from
        // the file.
        QCOMPARE(QByteArray(static_cast<const char *>(mapped), kFileBytes), expected);
        munmap(mapped, kFileBytes);
        Q_UNUSED(sum);
    }
};

QTEST_GUILESS_MAIN(TestClosedScreenMemory)
#include "tst_closed_screen_memory.moc"
