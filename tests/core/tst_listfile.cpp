/*
 * Pins down how parseListFile, formatListFile, readListFile and writeListFile turn bytes into a
 * list of strings and back. The in-memory tests fix line breaks, the end at a NUL, and the choice
 * between UTF-8 and Windows-1251. The others go through files and folders, mostly in a
 * QTemporaryDir of their own, so they share no state. Failing calls must return false and give an
 * error that contains the full path, and the caller's list or the old file must come through
 * unchanged.
 */
#include "core/listfile.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace rv;

namespace {

// Byte literals keep their embedded NULs.
template <qsizetype N> QByteArray bytes(const char (&text)[N])
{
    // N counts the NUL the compiler puts after a literal, hence N - 1: "\0abc\r\n" has N = 7 and
    // gives 6 bytes. Passing the length also stops QByteArray from measuring the text up to its
    // first NUL.
    return QByteArray(text, N - 1);
}

} // namespace

class TestListFile : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void cp1251Table();
    void format_data();
    void format();
    void readFixture();
    void roundTrip();
    void readFailures();
    void readOnlyFileIsKept();
    void missingFolderFails();
    void unwritableFolderFails();
    void largeGarbage();
};

// A break ends a line and does not separate two: "a\nb\n" is two entries, with no empty third one
// after the last break.
void TestListFile::parse_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("entries");

    const QString privet = QStringLiteral("Привет");

    // line breaks
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("one line, no break") << bytes("1024x768") << QStringList{"1024x768"};
    QTest::newRow("CR LF") << bytes("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("LF") << bytes("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("CR") << bytes("a\rb\r") << QStringList{"a", "b"};
    // Only CR followed by LF counts as one break. Here LF ends "a" and CR then ends an empty line.
    QTest::newRow("LF CR is two breaks") << bytes("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("no final break") << bytes("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("only CRs") << bytes("\r\r\r") << QStringList{"", "", ""};
    QTest::newRow("only LFs") << bytes("\n\n") << QStringList{"", ""};
    QTest::newRow("one CR LF") << bytes("\r\n") << QStringList{""};
    // The first CR ends "a", the CR LF pair ends an empty line, and "b" is what remains.
    QTest::newRow("CR CR LF") << bytes("a\r\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("empty line inside") << bytes("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"};
    QTest::newRow("mixed breaks") << bytes("a\rb\nc\r\nd") << QStringList{"a", "b", "c", "d"};

    // NUL ends the reading
    QTest::newRow("NUL inside a line") << bytes("a\r\nb\0c\r\nd\r\n") << QStringList{"a", "b"};
    QTest::newRow("NUL first") << bytes("\0abc\r\n") << QStringList();
    QTest::newRow("NUL after a break") << bytes("a\r\n\0b\r\n") << QStringList{"a"};
    // The CR has already ended "a" when the NUL stops the reading, so the LF behind it adds no
    // empty entry.
    QTest::newRow("NUL between CR and LF") << bytes("a\r\0\nb") << QStringList{"a"};

    // nothing trimmed, nothing merged
    QTest::newRow("spaces kept") << bytes("  a \t\r\n") << QStringList{"  a \t"};
    QTest::newRow("duplicates kept") << bytes("a\r\na\r\n") << QStringList{"a", "a"};
    // The literal is in two pieces because a hex escape takes in all hex digits that follow, and
    // "a" is one: "\xbfa" would be a single escape.
    QTest::newRow("byte order mark kept") << bytes("\xef\xbb\xbf"
                                                   "a")
                                          << QStringList{QString(QChar(0xFEFF)) + "a"};

    QTest::newRow("byte order mark on a later line") << bytes("a\r\n\xef\xbb\xbf"
                                                              "b")
                                                     << QStringList{"a", QString(QChar(0xFEFF)) + "b"};

    // encodings, decided line by line
    QTest::newRow("cp1251") << bytes("\xcf\xf0\xe8\xe2\xe5\xf2") << QStringList{privet};
    QTest::newRow("utf-8") << privet.toUtf8() << QStringList{privet};
    // The first line is valid UTF-8 and the second is not, so one file may hold both encodings and
    // still give the same word twice.
    QTest::newRow("utf-8 then cp1251")
        << privet.toUtf8() + bytes("\r\n\xcf\xf0\xe8\xe2\xe5\xf2\r\n") << QStringList{privet, privet};
    // D0 9F is also readable as Windows-1251 "Рџ". UTF-8 goes first, and the other table is used
    // only when a line is not valid UTF-8.
    QTest::newRow("valid utf-8 wins") << bytes("\xd0\x9f") << QStringList{QStringLiteral("П")};
    // The bytes of the row above with a break between them: neither is valid UTF-8 alone, so each
    // line falls back to Windows-1251.
    QTest::newRow("sequence cut by a break") << bytes("\xd0\r\n\x9f") << QStringList{"Р", "џ"};
    // Windows-1251 gives 0x98 no character; it is kept as U+0098 so that the byte is not lost.
    QTest::newRow("0x98") << bytes("a\x98"
                                   "b")
                          << QStringList{"a" + QString(QChar(0x98)) + "b"};
    QTest::newRow("4-byte utf-8") << bytes("\xf0\x9f\x98\x80") << QStringList{QStringLiteral("😀")};
    // C0 AF would be "/" in a longer form than needed, which UTF-8 forbids, so the line is read as
    // two Windows-1251 letters.
    QTest::newRow("overlong is not utf-8") << bytes("\xc0\xaf") << QStringList{"АЇ"};
    QTest::newRow("overlong 3-byte") << bytes("\xe0\x80\xaf")
                                     << QStringList{"а" + QString(QChar(0x0402)) + "Ї"};
    QTest::newRow("surrogate is not utf-8")
        << bytes("\xed\xa0\x80") << QStringList{"н" + QString(QChar(0xA0)) + QString(QChar(0x0402))};
    // These bytes would stand for U+110000, one past the last code point, so each becomes a
    // Windows-1251 letter.
    QTest::newRow("above U+10FFFF") << bytes("\xf4\x90\x80\x80")
                                    << QStringList{"ф" + QString(QChar(0x0452)) + QString(2, QChar(0x0402))};
    // One bad byte decides for the whole line. "ab" is the same in both encodings, so only D0
    // shows the fallback.
    QTest::newRow("cut at line end") << bytes("ab\xd0") << QStringList{"abР"};
}

void TestListFile::parse()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, entries);
    QCOMPARE(parseListFile(input), entries);
}

void TestListFile::cp1251Table()
{
    // Every high byte in one line: 0x80 on its own is not UTF-8, so the whole line is Windows-1251.
    QByteArray high;
    // An int can step past 0xFF and end the loop, which a one-byte counter could not.
    for (int b = 0x80; b <= 0xFF; ++b)
        high.append(char(b));
    // Character i belongs to byte 0x80 + i. 0x98, 0xA0 and 0xAD have no visible glyph and are
    // given by number.
    const QString expected = QStringLiteral("ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—") + QChar(0x98) +
                             QStringLiteral("™љ›њќћџ") + QChar(0xA0) + QStringLiteral("ЎўЈ¤Ґ¦§Ё©Є«¬") +
                             QChar(0xAD) +
                             QStringLiteral("®Ї°±Ііґµ¶·ё№є»јЅѕїАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
                                            "абвгдежзийклмнопрстуфхцчшщъыьэюя");
    const QStringList entries = parseListFile(high);
    QCOMPARE(entries.size(), 1);
    // None of these bytes is a break or a NUL, so one entry of 128 characters must come out. The
    // check also keeps at(i) below within range.
    QCOMPARE(entries.first().size(), 128);
    for (int i = 0; i < 128; ++i) {
        if (entries.first().at(i) != expected.at(i))
            QFAIL(qPrintable(QStringLiteral("byte 0x%1 gives U+%2, expected U+%3")
                                 .arg(0x80 + i, 2, 16)
                                 .arg(entries.first().at(i).unicode(), 4, 16, QChar(u'0'))
                                 .arg(expected.at(i).unicode(), 4, 16, QChar(u'0'))));
    }
}

// Each entry is followed by CR LF, the last one too. That keeps an empty list (0 bytes) apart from
// a list with one empty entry (2 bytes).
void TestListFile::format_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("empty list") << QStringList() << QByteArray();
    QTest::newRow("one empty entry") << QStringList{""} << bytes("\r\n");
    QTest::newRow("sizes") << QStringList{"1024x768", "", " 480x320 "}
                           << bytes("1024x768\r\n\r\n 480x320 \r\n");
    // Output is UTF-8 whatever the entries were read from: U+0098 becomes C2 98, not the single
    // byte 98.
    QTest::newRow("utf-8") << QStringList{QStringLiteral("Привет"), QString(QChar(0x98))}
                           << bytes("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n\xc2\x98\r\n");
}

void TestListFile::format()
{
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, output);
    const QByteArray written = formatListFile(entries);
    QCOMPARE(written, output);
    // Reading back gives the same list because no entry here contains a break or a NUL, which
    // would split or cut it.
    QCOMPARE(parseListFile(written), entries);
}

void TestListFile::readFixture()
{
    // The old entry shows that a successful read replaces the list and does not add to it.
    QStringList entries{"stale"};
    QString error;
    QVERIFY(readListFile(QStringLiteral(FIXTURES_DIR "/listfile/mixed-history.txt"), &entries, &error));
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    QCOMPARE(entries, (QStringList{"1024x768", "1280x720", "", QStringLiteral("http://пример.рф/"),
                                   QStringLiteral("http://пример.рф/о-нас")}));
}

void TestListFile::roundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ssizes.txt"));
    const QStringList entries{"1024x768",
                              "",
                              QStringLiteral("http://пример.рф/?q=1"),
                              " spaced ",
                              QString(QChar(0x98)),
                              QStringLiteral("Другой...")};
    QString error;

    QVERIFY2(writeListFile(path, entries, &error), qPrintable(error));
    QCOMPARE(fileBytes(path), formatListFile(entries));
    QStringList readBack;
    QVERIFY2(readListFile(path, &readBack, &error), qPrintable(error));
    QCOMPARE(readBack, entries);

    // A shorter list replaces the file entirely, nothing of the old content stays behind.
    QVERIFY2(writeListFile(path, QStringList{"1x1"}, &error), qPrintable(error));
    QCOMPARE(fileBytes(path), bytes("1x1\r\n"));

    QVERIFY2(writeListFile(path, QStringList(), &error), qPrintable(error));
    QCOMPARE(QFileInfo(path).size(), 0);
    // readBack still holds the six entries from above, so reading an empty file has to clear it
    // and still count as a success.
    QVERIFY2(readListFile(path, &readBack, &error), qPrintable(error));
    QCOMPARE(readBack, QStringList());

    // No temporary files are left beside the list.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ssizes.txt"});
}

void TestListFile::readFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList before{"kept"};
    QStringList entries = before;
    QString error;

    // A relative name is reported with its full path.
    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const bool ok = readListFile(QStringLiteral("history.txt"), &entries, &error);
    // The current folder belongs to the whole process. It goes back before the checks, because a
    // failing QVERIFY leaves the function at once.
    QDir::setCurrent(oldCurrent);
    QVERIFY(!ok);
    QVERIFY2(error.contains(QDir(dir.path()).absoluteFilePath(QStringLiteral("history.txt"))),
             qPrintable(error));
    QCOMPARE(entries, before);

    // A folder of that name is not a list file.
    const QString folder = dir.filePath(QStringLiteral("ssizes.txt"));
    QVERIFY(QDir().mkdir(folder));
    error.clear();
    QVERIFY(!readListFile(folder, &entries, &error));
    QVERIFY2(error.contains(folder), qPrintable(error));
    QCOMPARE(entries, before);
}

// The folder stays writable here, and on Unix that alone would allow a new file to be renamed over
// the old one. The write must be refused all the same.
void TestListFile::readOnlyFileIsKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ssizes.txt"));
    const QByteArray old = bytes("1024x768\r\n");
    QVERIFY(putFile(path, old));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    QString error;
    QVERIFY(!writeListFile(path, QStringList{"1x1", "2x2"}, &error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QCOMPARE(fileBytes(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ssizes.txt"});

    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY2(writeListFile(path, QStringList{"1x1"}, &error), qPrintable(error));
    QCOMPARE(fileBytes(path), bytes("1x1\r\n"));
}

void TestListFile::missingFolderFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("gone/ssizes.txt"));
    QString error;
    QVERIFY(!writeListFile(path, QStringList{"1x1"}, &error));
    QVERIFY2(error.contains(path), qPrintable(error));

    // A folder standing where the file should go is not replaced.
    const QString folder = dir.filePath(QStringLiteral("history.txt"));
    QVERIFY(QDir().mkdir(folder));
    error.clear();
    QVERIFY(!writeListFile(folder, QStringList{"1x1"}, &error));
    QVERIFY2(error.contains(folder), qPrintable(error));
    QVERIFY(QFileInfo(folder).isDir());
}

// The reverse of readOnlyFileIsKept: the folder is locked, not the file. The write has to fail
// instead of overwriting the old list in place.
void TestListFile::unwritableFolderFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/ssizes.txt");
    const QByteArray old = bytes("1024x768\r\n");
    QVERIFY(putFile(path, old));
    // Read and execute without write: files inside can be opened, but none can be created, renamed
    // or removed.
    const QFile::Permissions readOnlyDir = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(folder, readOnlyDir));

    // Privileged users write into such a folder anyway; then there is nothing to check.
    const QString probe = folder + QStringLiteral("/probe");
    if (putFile(probe, "x")) {
        QFile::remove(probe);
        QFile::setPermissions(folder, readOnlyDir | QFile::WriteOwner);
        QSKIP("folder permissions do not apply to this user (running as root)");
    }

    QString error;
    const bool ok = writeListFile(path, QStringList{"1x1"}, &error);
    // Write permission returns before the checks, since a failing one leaves the function and
    // QTemporaryDir then has to delete what is in this folder.
    QFile::setPermissions(folder, readOnlyDir | QFile::WriteOwner);
    QVERIFY(!ok);
    QVERIFY2(error.contains(path), qPrintable(error));
    QCOMPARE(fileBytes(path), old);
}

void TestListFile::largeGarbage()
{
    // 10 MB of random bytes without NUL (which would end the reading early): about 80 000 lines
    // of mixed valid and invalid UTF-8.
    QRandomGenerator rng(20240611);
    QByteArray garbage(10 * 1024 * 1024, Qt::Uninitialized);
    // bounded(255) gives 0 to 254, so adding 1 covers 1 to 255 and leaves out NUL.
    for (char &c : garbage)
        c = char(1 + rng.bounded(255));

    const QStringList entries = parseListFile(garbage);
    QVERIFY(entries.size() > 10000);
    // Lines that fall back to Windows-1251 give one character per byte. About 82 000 of the 10 485
    // 760 bytes are breaks, which leaves the sum well above the 9 437 184 asked for below.
    qsizetype chars = 0;
    for (const QString &e : entries)
        chars += e.size();
    QVERIFY(chars > 9 * 1024 * 1024); // no line swallowed: breaks are the only bytes not kept

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    QString error;
    QVERIFY2(writeListFile(path, entries, &error), qPrintable(error));
    QStringList readBack;
    QVERIFY2(readListFile(path, &readBack, &error), qPrintable(error));
    QCOMPARE(readBack.size(), entries.size());
    // Lines first read as Windows-1251 were written as UTF-8, so the second reading takes the
    // other way through the decoder and must still give the same strings.
    QVERIFY(readBack == entries);
}

QTEST_GUILESS_MAIN(TestListFile)
#include "tst_listfile.moc"
