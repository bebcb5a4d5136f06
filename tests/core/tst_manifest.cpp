// manifest.json: what scripts read after a run, and what --merge puts together from CI shards.
#include "core/jpegfile.h"
#include "core/manifest.h"
#include "core/shardmerge.h"
#include "core/sitelist.h"
#include "testfiles.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace rv;

namespace {

// The first size is taken as it stands; the second has scale 3, so its picture is 390*3 = 1170 by
// 844*3 = 2532 pixels. wholeRun() and the wrong-size tests use those numbers.
const QStringList kSizes{"1920x1080", "390x844@3"};

// A whole run of eight addresses: one page failed to load, one of its sizes failed on another.
Manifest wholeRun()
{
    // Shards are dealt out by place in this list, and the tests address pages by index, so adding
    // or moving an address changes which shard holds which page. Index 3 is the failed page, 5 the
    // one with a failed size, 1 and 2 carry the comparison pictures, and 6 has a non-ASCII address
    // for the UTF-8 checks.
    const QStringList addresses{"https://example.com/",
                                "https://example.com/about",
                                "https://example.com/?p=1",
                                "https://example.com/?p=2",
                                "http://localhost:8080/a.html",
                                "https://example.com/docs/",
                                QStringLiteral("https://example.com/блог"),
                                "https://example.com/contact"};
    // The names are made for the whole list at once and matched to the addresses by index.
    const QStringList names = pageNames(addresses);
    Manifest m;
    m.toolVersion = QStringLiteral("1.0.0");
    m.browserName = QStringLiteral("HeadlessChrome");
    m.browserVersion = QStringLiteral("156.0.8078.149");
    m.sizes = kSizes;
    m.quality = 85;
    m.total = int(addresses.size());
    for (int i = 0; i < addresses.size(); ++i) {
        ManifestPage page;
        page.address = addresses[i];
        page.name = names[i];
        page.position = i;
        page.browser = QStringLiteral("local");
        page.status = QStringLiteral("ok");
        for (const QString &size : kSizes) {
            ManifestShot shot;
            shot.size = size;
            // The page's name is the folder and the size is the file name, for example
            // "example.com_docs/1920x1080.jpg". Expected messages and paths further down spell
            // this out.
            shot.file = names[i] + u'/' + size + QStringLiteral(".jpg");
            // The first character is enough to tell the two sizes apart: "1920x1080" starts with
            // '1' and gives 1920 by 1080, the other gives 1170 by 2532. A third size would need
            // its own case here.
            shot.width = size.startsWith(u'1') ? 1920 : 1170;
            shot.height = size.startsWith(u'1') ? 1080 : 2532;
            shot.status = QStringLiteral("written");
            // The time depends on the page's index, so page 5 has 105 and a shot that ends up
            // under the wrong page shows in a comparison.
            shot.ms = 100 + i;
            page.shots.append(shot);
        }
        // The page as a whole failed, so both of its shots lose file, size and time and repeat the
        // page's error. A merge has no picture to copy for them.
        if (i == 3) {
            page.status = QStringLiteral("failed");
            page.error = QStringLiteral("Не удаётся загрузить страницу");
            for (ManifestShot &shot : page.shots) {
                // The fields are given in order of declaration, and shot.size is read before the
                // new value is assigned, so the size is the one thing carried over.
                shot = ManifestShot{shot.size,  QString(), 0,  0,  QStringLiteral("failed"),
                                    page.error, 0,         {}, {}, {}};
            }
        }
        // Only one size failed here: the page stays "ok" and the shot keeps its file name and its
        // 105 ms. A file name in the manifest therefore does not mean that a picture exists; the
        // status decides.
        if (i == 5) {
            ManifestShot &shot = page.shots[1];
            shot.width = shot.height = 0;
            shot.status = QStringLiteral("failed");
            shot.error = QStringLiteral("На устройстве не осталось свободного места");
        }
        m.pages.append(page);
    }
    return m;
}

// A JPEG of the size whose comment holds text: a real picture, told from every other by its bytes.
QByteArray jpegWithText(QSize size, const QByteArray &text)
{
    // Encoding a full-size picture is slow and the tests need dozens of them, so each size is
    // encoded once and kept for the whole program. Only the comment differs between two calls for
    // the same size.
    static QMap<std::pair<int, int>, QByteArray> encoded;
    QByteArray &plain = encoded[{size.width(), size.height()}];
    if (plain.isEmpty()) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        plain = encodeJpeg(image, 50, nullptr);
    }
    // A JPEG segment's length counts its own two bytes but not the marker: a text of 30 bytes
    // gives 32, stored high byte first as 00 20. The field has 16 bits, so text must not exceed
    // 65533 bytes.
    const int length = int(text.size()) + 2;
    QByteArray comment("\xFF\xFE", 2);
    comment.append(char(length >> 8)).append(char(length & 0xff)).append(text);
    // Offset 2 is right after the start-of-image marker, where a comment segment may stand. The
    // insertion is made in a copy, so the cached picture stays without a comment.
    return QByteArray(plain).insert(2, comment);
}

// Stands in for a difference or cross-check picture, which is a PNG while shots are JPEGs. Two
// calls with the same size give the same picture, so these files are told apart by their paths and
// not by their bytes.
QByteArray pngOfSize(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// What a shard's picture holds: a shot of its size, told from every other file.
QByteArray pictureBytes(const ManifestPage &page, const ManifestShot &shot)
{
    // Address and size together occur once in a run, so equal bytes prove that the right shot was
    // copied. Both values go into one arg() call, which replaces them in a single pass, so a "%2"
    // inside an address would stay as it is.
    return jpegWithText(QSize(shot.width, shot.height),
                        QStringLiteral("picture of %1 at %2").arg(page.address, shot.size).toUtf8());
}

// The value at a '/' separated path set (removed when undefined).
QJsonValue setAt(const QJsonValue &root, QStringList path, const QJsonValue &value)
{
    // The end of the path: the value takes the place of whatever stood here. JSON values are
    // copies, so each level above puts the changed child back and returns itself; the caller must
    // use the result, as the root passed in is not changed.
    if (path.isEmpty())
        return value;
    const QString key = path.takeFirst();
    if (root.isArray()) {
        QJsonArray array = root.toArray();
        // In an array the key is an index that must already exist. With "pages/1/address" the root
        // object hands over "pages", this branch takes element 1, and the object branch then sets
        // "address".
        array[key.toInt()] = setAt(array[key.toInt()], path, value);
        return array;
    }
    QJsonObject object = root.toObject();
    // Undefined removes the key only at the last step of the path. This is how the tests tell a
    // key that is absent from one that is null.
    if (path.isEmpty() && value.isUndefined())
        object.remove(key);
    else
        object[key] = setAt(object[key], path, value);
    return object;
}

// Makes the folders on the way first, since manifests name files below page folders and below
// "_report". False means that either the folders or the file could not be made.
bool putFileIn(const QString &folder, const QString &file, const QByteArray &data)
{
    const QString path = QDir(folder).filePath(file);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && putFile(path, data);
}

// The folder a shard leaves: its manifest, a picture for each written shot and the comparisons'
// pictures its manifest names.
bool writeFolder(const QString &folder, const Manifest &manifest)
{
    // Pictures are made from the manifest itself, so after this call the folder and its manifest
    // agree. Tests that need them to disagree change the files or the manifest afterwards.
    for (const ManifestPage &page : manifest.pages) {
        for (const ManifestShot &shot : page.shots) {
            // Failed shots get no file even when the manifest still names one, as with the second
            // size of page 5.
            if (shot.status != u"written")
                continue;
            // The comparison pictures take the size of their shot. The copies of baseline shots
            // hold their own path as text, so a copy mixed up with another one is noticed.
            const QSize size(shot.width, shot.height);
            if (!putFileIn(folder, shot.file, pictureBytes(page, shot)) ||
                (shot.diff && !shot.diff->file.isEmpty() &&
                 !putFileIn(folder, shot.diff->file, pngOfSize(size))) ||
                (shot.diff && !shot.diff->baseline.isEmpty() &&
                 !putFileIn(folder, shot.diff->baseline, jpegWithText(size, shot.diff->baseline.toUtf8()))) ||
                (shot.cross && !shot.cross->file.isEmpty() &&
                 !putFileIn(folder, shot.cross->file, pngOfSize(size))))
                return false;
        }
    }
    for (const MissingShot &missing : manifest.missing) {
        // An empty copy means that the manifest names no picture for this shot, so nothing is
        // written for it.
        if (!missing.copy.isEmpty() &&
            !putFileIn(folder, missing.copy, jpegWithText(QSize(1920, 1080), missing.copy.toUtf8())))
            return false;
    }
    // The text of the error is not passed on; the callers only check the result with QVERIFY.
    QString error;
    return writeManifest(QDir(folder).filePath(QStringLiteral("manifest.json")), manifest, &error);
}

// A field of a folder's manifest.json set to value as it stands in the file.
bool patchManifest(const QString &folder, const QStringList &path, const QJsonValue &value)
{
    const QString file = QDir(folder).filePath(QStringLiteral("manifest.json"));
    // The change is made in the JSON and not in a Manifest given to writeFolder(), because
    // writeFolder() also creates a picture at every written shot's path. A path such as
    // "../outside/secret.jpg" would then put a file outside the shard.
    const QJsonValue json = setAt(QJsonDocument::fromJson(fileBytes(file)).object(), path, value);
    return QFile::remove(file) && putFile(file, QJsonDocument(json.toObject()).toJson());
}

// Cuts one shard out of a whole run. Index counts from 1. Sizes, quality and total are those of
// the whole run, and each page keeps its position in the whole list, which lets a merge restore
// the order.
Manifest shardOf(const Manifest &whole, int index, int count)
{
    Manifest shard = whole;
    shard.shardIndex = index;
    shard.shardCount = count;
    shard.pages.clear();
    // For eight pages and three shards the first gets positions 0, 3 and 6, the second 1, 4 and 7,
    // the third 2 and 5. Inside the shard these pages have indexes from 0, so whole.pages[4] is
    // pages[1] of shard 2.
    for (const int p : shardPositions(whole.total, Shard{index, count}))
        shard.pages.append(whole.pages[p]);
    return shard;
}

// QJsonObject returns its keys sorted, so the expected lists are written in alphabetical order,
// whatever order the fields were set in. A value that is not an object gives an empty list.
QStringList keys(const QJsonValue &value)
{
    return value.toObject().keys();
}

// Everything below a folder, links not followed, with its bytes: what lies outside the shards and
// OUT stays as it was.
QMap<QString, QByteArray> treeContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    // Without FollowSymlinks the iterator lists a link but does not go into it. Hidden and System
    // bring in dot files and links whose target is gone, so such a leftover is seen too.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The link is asked about first because isDir() follows links: a link to a folder would
        // otherwise be recorded as "folder", and a changed target would go unnoticed.
        contents.insert(QDir(folder).relativeFilePath(path), info.isSymLink()
                                                                 ? "-> " + info.symLinkTarget().toUtf8()
                                                             : info.isDir() ? QByteArray("folder")
                                                                            : fileBytes(path));
    }
    return contents;
}

// Everything in a folder, with its bytes, to see that a refused merge changed nothing.
QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    const QDir dir(folder);
    // One level only, so what is in a subfolder needs a call of its own. A folder that does not
    // exist gives an empty map, the same as an empty folder, so its existence has to be checked
    // apart from this.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        contents.insert(entry, fileBytes(dir.filePath(entry)));
    return contents;
}

// One way each to make a merge impossible. The ones about disagreeing manifests are put into the
// Manifest before the folders are written, the ones about files and links into the folders
// afterwards. mergeRefused_data() says which shards and which words the refusal must name, so a
// new value needs a row there and a case in mergeRefused().
enum class Fault {
    DifferentSizes,
    DifferentFullHeight,
    DifferentQuality,
    DifferentLoading,
    AddressInTwoFolders,
    AddressTwiceInOne,
    // Two different addresses with one name would share a page folder in the merged output.
    NameOfTwoAddresses,
    // Address and name are both new here, and only the shots' paths repeat those of another shard,
    // so a check of names alone would not find it.
    FileOfTwoFolders,
    MissingFile,
    MissingManifest,
    BrokenManifest,
    // Shard folders come from other jobs: nothing in them is taken through a link, and what the
    // manifest names must be the picture it says.
    LinkedShotFile,
    LinkedPageFolder,
    FileThroughLinkedFolder,
    FileUpAndOut,
    LinkedReportFolder,
    ManifestLink,
    NotAPicture,
    WrongSize,
    WrongSizeOddName, // a file named with "%3" in it
    // Nor is anything written through a link in OUT.
    LinkedFolderInOut,
};

} // namespace

// The first four tests cover a manifest on its own: its JSON, reading it back, refusing bad
// entries and bad files. The rest run mergeShards() on shard folders cut from wholeRun(). Each
// test that touches the disk works in a temporary folder of its own, so no test depends on another
// having run. A slot ending in _data supplies the rows of the slot it is named after.
class TestManifest : public QObject
{
    Q_OBJECT

private slots:
    void jsonLayout();
    void roundTrip();
    void entries_data();
    void entries();
    void readFailures();
    void mergeWholeRun_data();
    void mergeWholeRun();
    void mergeIntoAShardFolder();
    void mergeComparisonPictures_data();
    void mergeComparisonPictures();
    void mergeRefused_data();
    void mergeRefused();
};

void TestManifest::jsonLayout()
{
    // Scripts read these keys: they do not change.
    const QJsonObject json = manifestToJson(wholeRun());
    // The whole list is compared, so an added key fails as well as a lost one. A run without a
    // baseline or several engines has no "baseline", "engines" or "browsers" key.
    QCOMPARE(keys(json), (QStringList{"browser", "fullHeight", "loadEachSize", "pages", "quality", "shard",
                                      "sizes", "tool", "total", "version"}));
    QCOMPARE(json["tool"], QJsonValue("resolvista-capture"));
    QCOMPARE(json["version"], QJsonValue("1.0.0"));
    QCOMPARE(json["browser"],
             QJsonValue(QJsonObject{{"name", "HeadlessChrome"}, {"version", "156.0.8078.149"}}));
    QCOMPARE(json["sizes"], QJsonValue(QJsonArray{"1920x1080", "390x844@3"}));
    QCOMPARE(json["fullHeight"], QJsonValue(false));
    QCOMPARE(json["loadEachSize"], QJsonValue(false));
    QCOMPARE(json["quality"], QJsonValue(85));
    // For a whole run the key is there with null. isNull() is false for an absent key, so this
    // also proves its presence, which the reader insists on.
    QVERIFY(json["shard"].isNull());
    QCOMPARE(json["total"], QJsonValue(8));
    // Page 5 has one written and one failed shot, so it shows that a failed shot has the same keys
    // as any other and keeps its file and time.
    const QJsonObject page = json["pages"][5].toObject();
    QCOMPARE(keys(page),
             (QStringList{"address", "browser", "error", "name", "position", "settled", "shots", "status"}));
    QCOMPARE(page["settled"], QJsonValue(true));
    QCOMPARE(page["position"], QJsonValue(5));
    QCOMPARE(page["name"], QJsonValue("example.com_docs"));
    const QJsonObject shot = page["shots"][1].toObject();
    QCOMPARE(keys(shot), (QStringList{"error", "file", "height", "ms", "size", "status", "width"}));
    QCOMPARE(shot["status"], QJsonValue("failed"));
    QCOMPARE(shot["file"], QJsonValue("example.com_docs/390x844@3.jpg"));
    QCOMPARE(shot["ms"], QJsonValue(105));

    const QJsonObject shard = manifestToJson(shardOf(wholeRun(), 2, 3));
    QCOMPARE(shard["shard"], QJsonValue(QJsonObject{{"index", 2}, {"count", 3}}));
    // Shard 2 of 3 holds positions 1, 4 and 7, so three pages, while the total still counts the
    // whole list.
    QCOMPARE(shard["pages"].toArray().size(), 3);
    QCOMPARE(shard["total"], QJsonValue(8));
}

void TestManifest::roundTrip()
{
    // The shard's pages 0, 1 and 2 are positions 0, 3 and 6 of the run: a good page, the failed
    // one and the one with the non-ASCII address. The fields are then moved off the values
    // wholeRun() leaves, so a field the reader forgets shows up as a difference.
    Manifest m = shardOf(wholeRun(), 1, 3);
    m.fullHeight = true;
    m.quality = 1;
    m.loadEachSize = true;
    m.pages[0].browser = QStringLiteral("ws://10.0.0.5:9222/devtools/browser/abc");
    // Too large for 32 bits, whose signed maximum is 2147483647, but far below 2^53, so a JSON
    // number kept as a double still holds it exactly.
    m.pages[0].shots[0].ms = 123'456'789'012;
    m.pages[1].name.clear(); // files right in the output folder
    m.pages[2].settled = false;

    Manifest back;
    QString error;
    QVERIFY2(manifestFromJson(manifestToJson(m), &back, &error), qPrintable(error));
    // Both sides are turned into JSON, which compares all that is written at once. The single
    // checks after it make sure that the values really reached the fields and were not lost in the
    // same way on both sides.
    QCOMPARE(manifestToJson(back), manifestToJson(m));
    QCOMPARE(back.shardIndex, 1);
    QCOMPARE(back.shardCount, 3);
    QCOMPARE(back.fullHeight, true);
    QCOMPARE(back.loadEachSize, true);
    QCOMPARE(back.pages[0].shots[0].ms, 123'456'789'012);
    QCOMPARE(back.pages[2].settled, false);
    QCOMPARE(back.pages[0].settled, true);
    // Manifests written before pages were told apart by it read as of settled pages.
    QJsonObject older = manifestToJson(m);
    // Arrays and objects taken out of JSON are copies, so the changed page has to be put back into
    // the array and the array back into the root.
    QJsonArray pages = older["pages"].toArray();
    QJsonObject third = pages[2].toObject();
    third.remove("settled");
    pages[2] = third;
    older["pages"] = pages;
    QVERIFY2(manifestFromJson(older, &back, &error), qPrintable(error));
    // back still held false from the reading before, so true here comes from the default and is
    // not left over.
    QCOMPARE(back.pages[2].settled, true);
    QCOMPARE(back.pages[2].address, QStringLiteral("https://example.com/блог"));

    // Through a file: indented UTF-8 that reads back the same.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("manifest.json"));
    QVERIFY2(writeManifest(path, m, &error), qPrintable(error));
    const QByteArray text = fileBytes(path);
    QVERIFY(text.contains("\n    \"pages\": ["));
    QVERIFY(text.contains(QStringLiteral("https://example.com/блог").toUtf8()));
    // Emptied first, so that what is compared next can only have come from the file.
    back = Manifest();
    QVERIFY2(readManifest(path, &back, &error), qPrintable(error));
    QCOMPARE(manifestToJson(back), manifestToJson(m));

    // Keys a later version adds do not stop this one.
    const QJsonObject later = setAt(manifestToJson(m), {"pages", "0", "retries"}, 2).toObject();
    QVERIFY2(manifestFromJson(later, &back, &error), qPrintable(error));
    // The unknown key is ignored and not kept: what is written back has no "retries".
    QCOMPARE(manifestToJson(back), manifestToJson(m));

    // One written before the way of loading was said: each page loaded once.
    QJsonObject earlier = manifestToJson(m);
    earlier.remove(QStringLiteral("loadEachSize"));
    QVERIFY2(manifestFromJson(earlier, &back, &error), qPrintable(error));
    // m has true here, and so had back from the reading before, so false can only be the default
    // for an absent key.
    QCOMPARE(back.loadEachSize, false);
}

void TestManifest::entries_data()
{
    // A path for setAt(), with '/' between the steps and array indexes as plain numbers. The field
    // column names the same place as the messages do: "pages/0/shots/0/file" is
    // "pages[0].shots[0].file".
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("value"); // undefined: the key removed
    QTest::addColumn<QString>("field");    // what the refusal names; empty: accepted

    // Not the same as a default QJsonValue, which is null: setAt() removes a key only for
    // Undefined.
    const QJsonValue none(QJsonValue::Undefined);

    // Every file stays inside its folder.
    const QString file = QStringLiteral("pages/0/shots/0/file");
    const QString fileField = QStringLiteral("pages[0].shots[0].file");
    QTest::newRow("absolute file") << file << QJsonValue("/etc/passwd") << fileField;
    QTest::newRow("file up and out") << file << QJsonValue("../x.jpg") << fileField;
    // The first ".." only takes back "a"; the second one leaves the folder. A check of just the
    // start of the path would let this through.
    QTest::newRow("file down, then up and out") << file << QJsonValue("a/../../x.jpg") << fileField;
    // This never leaves the folder but ends at the folder itself, which cannot be a picture.
    QTest::newRow("file ending in ..") << file << QJsonValue("a/..") << fileField;
    // A backslash is an ordinary character in names on Unix and a separator on Windows. It is
    // refused wherever it stands, so a manifest means the same on both.
    QTest::newRow("backslash") << file << QJsonValue("a\\b.jpg") << fileField;
    QTest::newRow("backslash up and out") << file << QJsonValue("..\\x.jpg") << fileField;
    // Qt reads a path that starts with ":/" as a resource compiled into the program, although by
    // its look it is a relative path.
    QTest::newRow("resource path") << file << QJsonValue(":/x.jpg") << fileField;
    QTest::newRow("written shot without a file") << file << QJsonValue("") << fileField;
    QTest::newRow("file of another shot's page")
        << "pages/2/shots/1/file" << QJsonValue("/tmp/x.jpg") << "pages[2].shots[1].file";
    // The file is required only of a written shot; a page that failed to load has none for its
    // shots.
    QTest::newRow("failed shot without a file") << "pages/5/shots/1/file" << QJsonValue("") << "";
    // Two dots count only as a whole step of a path. Inside a longer name they are plain
    // characters.
    QTest::newRow("dots inside names") << file << QJsonValue("a..b/c..jpg") << "";
    QTest::newRow("current folder") << file << QJsonValue("./x.jpg") << "";
    QTest::newRow("hidden file") << file << QJsonValue(".x.jpg") << "";

    const QString name = QStringLiteral("pages/0/name");
    // The name is one folder right below the output folder, so it must be a single step. Empty is
    // allowed and means that the files lie in the output folder itself.
    QTest::newRow("name with a slash") << name << QJsonValue("a/b") << "pages[0].name";
    QTest::newRow("name .") << name << QJsonValue(".") << "pages[0].name";
    QTest::newRow("name ..") << name << QJsonValue("..") << "pages[0].name";
    QTest::newRow("name empty") << name << QJsonValue("") << "";
    QTest::newRow("name starting with ..") << name << QJsonValue("..a") << "";

    // Types and required keys.
    QTest::newRow("another program's") << "tool" << QJsonValue("other-tool") << "tool";
    QTest::newRow("no tool") << "tool" << none << "tool";
    QTest::newRow("no version") << "version" << none << "version";
    QTest::newRow("browser as text") << "browser" << QJsonValue("HeadlessChrome") << "browser";
    QTest::newRow("no browser version") << "browser/version" << none << "browser.version";
    QTest::newRow("size as a number") << "sizes/1" << QJsonValue(390) << "sizes[1]";
    QTest::newRow("sizes as text") << "sizes" << QJsonValue("1920x1080") << "sizes";
    QTest::newRow("full height as a number") << "fullHeight" << QJsonValue(1) << "fullHeight";
    QTest::newRow("quality as text") << "quality" << QJsonValue("90") << "quality";
    QTest::newRow("quality with a fraction") << "quality" << QJsonValue(90.5) << "quality";
    QTest::newRow("quality 0") << "quality" << QJsonValue(0) << "quality";
    // The key has to be there even for a whole run, where it is null.
    QTest::newRow("no shard") << "shard" << none << "shard";
    QTest::newRow("shard as text") << "shard" << QJsonValue("1/3") << "shard";
    // Accepted although the run lists all eight pages: the reader checks that the index lies
    // within the count, not that the pages are the ones this shard would get.
    QTest::newRow("shard 2/3") << "shard" << QJsonValue(QJsonObject{{"index", 2}, {"count", 3}}) << "";
    QTest::newRow("shard index over count")
        << "shard" << QJsonValue(QJsonObject{{"index", 4}, {"count", 3}}) << "shard.index";
    QTest::newRow("shard without count") << "shard" << QJsonValue(QJsonObject{{"index", 1}}) << "shard.count";
    QTest::newRow("negative total") << "total" << QJsonValue(-1) << "total";
    QTest::newRow("no pages") << "pages" << none << "pages";
    // An empty list is fine even with a total of 8, since the reader does not compare the two.
    QTest::newRow("no pages at all") << "pages" << QJsonValue(QJsonArray()) << "";
    QTest::newRow("page as text") << "pages/1" << QJsonValue("https://example.com/") << "pages[1]";
    QTest::newRow("page without an address") << "pages/1/address" << none << "pages[1].address";
    QTest::newRow("position as text") << "pages/1/position" << QJsonValue("1") << "pages[1].position";
    QTest::newRow("page status unknown") << "pages/1/status" << QJsonValue("done") << "pages[1].status";
    QTest::newRow("no shots") << "pages/1/shots" << none << "pages[1].shots";
    QTest::newRow("shot as a number") << "pages/1/shots/0" << QJsonValue(1) << "pages[1].shots[0]";
    QTest::newRow("negative width") << "pages/1/shots/1/width" << QJsonValue(-1) << "pages[1].shots[1].width";
    QTest::newRow("shot status unknown")
        << "pages/1/shots/1/status" << QJsonValue("skipped") << "pages[1].shots[1].status";
    QTest::newRow("ms as text") << "pages/1/shots/1/ms" << QJsonValue("12") << "pages[1].shots[1].ms";
    QTest::newRow("no shot error") << "pages/1/shots/1/error" << none << "pages[1].shots[1].error";
    const QString masks = QStringLiteral("pages/1/shots/1/masks");
    const QJsonObject box{{"x", 20}, {"y", 50}, {"width", 260}, {"height", 30}};
    // wholeRun() has no "masks" key, so setAt() adds it here. The same box twice is accepted.
    QTest::newRow("masks") << masks << QJsonValue(QJsonArray{box, box}) << "";
    QJsonObject empty = box;
    // A box must cover something. It stands second in its list, so the message has to name
    // masks[1] and not the first, good one.
    empty["width"] = 0;
    QTest::newRow("mask without a width")
        << masks << QJsonValue(QJsonArray{box, empty}) << "pages[1].shots[1].masks[1].width";
    QJsonObject left = box;
    left["x"] = -1;
    QTest::newRow("mask left of the picture")
        << masks << QJsonValue(QJsonArray{left}) << "pages[1].shots[1].masks[0].x";
    QTest::newRow("mask as a number") << masks << QJsonValue(QJsonArray{3}) << "pages[1].shots[1].masks[0]";
    QTest::newRow("masks as text") << masks << QJsonValue("20,50,260,30") << "pages[1].shots[1].masks";
    QJsonArray many;
    // The loop includes 4096 itself, so it makes 4097 boxes, one more than allowed. Removing the
    // last one gives exactly 4096, and the two rows together fix the limit.
    for (int i = 0; i <= 4096; ++i)
        many.append(box);
    QTest::newRow("more masks than a shot can have")
        << masks << QJsonValue(many) << "pages[1].shots[1].masks";
    many.removeLast();
    QTest::newRow("as many masks as a shot can have") << masks << QJsonValue(many) << "";

    // The comparison with a baseline: a shot's outcome and the baseline's shots the run did not take.
    const QString diff = QStringLiteral("pages/0/shots/0/diff");
    const QJsonObject changed{{"status", "changed"},
                              {"changedPixels", 4512},
                              {"ratio", 0.0021},
                              {"file", "_report/example.com/1920x1080.diff.png"},
                              {"baseline", "_report/example.com/1920x1080.baseline.jpg"},
                              {"reason", "высота 2040 -> 2104"}};
    QTest::newRow("a changed shot") << diff << QJsonValue(changed) << "";
    // The pixel count and the ratio of the changed shot are left in on purpose of this row's
    // check: the reader does not tie them to the status. Both pictures are empty, which is allowed
    // in a comparison.
    QJsonObject same = changed;
    same["status"] = "same";
    same["file"] = "";
    same["baseline"] = "";
    QTest::newRow("a shot that is the same") << diff << QJsonValue(same) << "";
    QJsonObject odd = changed;
    odd["status"] = "different";
    QTest::newRow("diff status unknown") << diff << QJsonValue(odd) << "pages[0].shots[0].diff.status";
    QJsonObject out = changed;
    out["file"] = "../../etc/x.png";
    QTest::newRow("difference picture out of the folder")
        << diff << QJsonValue(out) << "pages[0].shots[0].diff.file";
    QJsonObject abs = changed;
    abs["baseline"] = "/home/u/baseline/x.jpg";
    QTest::newRow("baseline copy not relative")
        << diff << QJsonValue(abs) << "pages[0].shots[0].diff.baseline";
    QJsonObject big = changed;
    // The ratio is a share of the picture, so 1 is the most it can be.
    big["ratio"] = 1.5;
    QTest::newRow("ratio over 1") << diff << QJsonValue(big) << "pages[0].shots[0].diff.ratio";
    // The folder is an absolute path and is accepted: it only says where the baseline was. The
    // file and copy of a missing shot are held to the same rule as a shot's file.
    const QJsonObject baseline{{"folder", "/ci/baseline"},
                               {"threshold", 0.1},
                               {"failRatio", 0},
                               {"missing", QJsonArray{QJsonObject{{"address", "https://example.com/gone"},
                                                                  {"size", "1920x1080"},
                                                                  {"file", "example.com_gone/1920x1080.jpg"},
                                                                  {"copy", ""}}}}};
    QTest::newRow("a comparison") << "baseline" << QJsonValue(baseline) << "";
    QJsonObject missingOut = baseline;
    // Address and size are empty here too, but the message must be about the copy.
    missingOut["missing"] =
        QJsonArray{QJsonObject{{"address", ""}, {"size", ""}, {"file", "x.jpg"}, {"copy", "../x.jpg"}}};
    QTest::newRow("missing copy out of the folder")
        << "baseline" << QJsonValue(missingOut) << "baseline.missing[0].copy";
    missingOut["missing"] =
        QJsonArray{QJsonObject{{"address", ""}, {"size", ""}, {"file", "/etc/x.jpg"}, {"copy", ""}}};
    QTest::newRow("missing file not relative")
        << "baseline" << QJsonValue(missingOut) << "baseline.missing[0].file";
    QTest::newRow("comparison as text") << "baseline" << QJsonValue("/ci/baseline") << "baseline";
}

void TestManifest::entries()
{
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    QFETCH(QString, field);
    // Each row changes one place in an otherwise good manifest, so a refusal can only be due to
    // that place.
    const QJsonObject json = setAt(manifestToJson(wholeRun()), path.split(u'/'), value).toObject();

    Manifest manifest;
    // A mark to see that a refusal leaves the caller's manifest alone and does not fill it
    // halfway.
    manifest.toolVersion = QStringLiteral("untouched");
    QString error;
    const bool ok = manifestFromJson(json, &manifest, &error);
    if (field.isEmpty()) {
        QVERIFY2(ok, qPrintable(error));
        // Written back, it must equal the changed JSON, so an accepted value is kept as it was
        // given: "./x.jpg" is not shortened to "x.jpg".
        QCOMPARE(manifestToJson(manifest), json);
        return;
    }
    QVERIFY(!ok);
    // The quotes are part of what is searched for, so a message about "pages[1].address" does not
    // pass for one about "pages[1]".
    QVERIFY2(error.contains(u'"' + field + u'"'), qPrintable(error));
    QCOMPARE(manifest.toolVersion, QStringLiteral("untouched"));
}

void TestManifest::readFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Manifest manifest;
    QString error;

    const QString missing = dir.filePath(QStringLiteral("missing.json"));
    QVERIFY(!readManifest(missing, &manifest, &error));
    QVERIFY2(error.contains(missing), qPrintable(error));

    // The path exists but is a folder, so testing for existence alone would not catch it.
    const QString folder = dir.filePath(QStringLiteral("folder.json"));
    QVERIFY(QDir().mkdir(folder));
    error.clear();
    QVERIFY(!readManifest(folder, &manifest, &error));
    QVERIFY2(error.contains(folder), qPrintable(error));

    const QString broken = dir.filePath(QStringLiteral("broken.json"));
    // Cut in the middle, so the text begins as good JSON and breaks off.
    const QByteArray cut = QJsonDocument(manifestToJson(wholeRun())).toJson().left(700);
    QVERIFY(putFile(broken, cut));
    QJsonParseError parse;
    // Qt's own parser gives the offset the message has to repeat, so the test holds no number that
    // would change with the layout of the file.
    QJsonDocument::fromJson(cut, &parse);
    QVERIFY(parse.error != QJsonParseError::NoError);
    error.clear();
    QVERIFY(!readManifest(broken, &manifest, &error));
    QVERIFY2(error.contains(broken) && error.contains(QString::number(parse.offset)), qPrintable(error));

    // Good JSON, but not an object at the top.
    const QString array = dir.filePath(QStringLiteral("array.json"));
    QVERIFY(putFile(array, "[1, 2]"));
    error.clear();
    QVERIFY(!readManifest(array, &manifest, &error));
    QVERIFY2(error.contains(array), qPrintable(error));

    // A manifest is not read through a link: the link is named.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
    // The target is a good manifest, so the only reason left to refuse the reading is the link.
    QVERIFY(writeManifest(elsewhere, wholeRun(), &error));
    const QString link = dir.filePath(QStringLiteral("link.json"));
    QVERIFY(QFile::link(elsewhere, link));
    error.clear();
    QVERIFY(!readManifest(link, &manifest, &error));
    QVERIFY2(error.contains(u'"' + link + QStringLiteral("\" - символическая ссылка")), qPrintable(error));

    // A file that leaves its folder is named with the manifest it came from.
    const QString outside = dir.filePath(QStringLiteral("outside.json"));
    const QJsonObject json =
        setAt(manifestToJson(wholeRun()), {"pages", "2", "shots", "0", "file"}, QJsonValue("../../x.jpg"))
            .toObject();
    QVERIFY(putFile(outside, QJsonDocument(json).toJson()));
    error.clear();
    QVERIFY(!readManifest(outside, &manifest, &error));
    QVERIFY2(error.contains(outside) && error.contains("pages[2].shots[0].file"), qPrintable(error));
}

void TestManifest::mergeWholeRun_data()
{
    QTest::addColumn<QList<int>>("order"); // the shards as given to --merge

    QTest::newRow("in order") << QList<int>{1, 2, 3};
    QTest::newRow("any order") << QList<int>{3, 1, 2};
}

void TestManifest::mergeWholeRun()
{
    QFETCH(QList<int>, order);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Manifest whole = wholeRun();
    QStringList folders;
    for (const int index : order) {
        // The folder is named after the shard and not after its place in the list, so with the
        // order 3, 1, 2 the folders are still told apart correctly.
        folders << dir.filePath(QStringLiteral("shard%1").arg(index));
        QVERIFY(writeFolder(folders.last(), shardOf(whole, index, 3)));
    }
    // Neither "out" nor "merged" exists yet, so the merge has to make both levels.
    const QString out = dir.filePath(QStringLiteral("out/merged"));

    QStringList written;
    QString error;
    // The shards say 1.0.0. The merged manifest must carry the version passed here, that of the
    // program that merged.
    QVERIFY2(mergeShards(folders, out, QStringLiteral("1.1.0"), &written, &error), qPrintable(error));

    Manifest merged;
    QVERIFY2(readManifest(out + QStringLiteral("/manifest.json"), &merged, &error), qPrintable(error));
    QCOMPARE(manifestToJson(merged)["pages"], manifestToJson(whole)["pages"]);
    // Index and count 0 stand for a run that is not a shard, the values wholeRun() leaves as they
    // are.
    QCOMPARE(merged.shardIndex, 0);
    QCOMPARE(merged.shardCount, 0);
    QCOMPARE(merged.total, whole.total);
    QCOMPARE(merged.toolVersion, QStringLiteral("1.1.0"));
    QCOMPARE(merged.browserVersion, whole.browserVersion);
    QCOMPARE(merged.sizes, whole.sizes);
    QCOMPARE(merged.quality, whole.quality);

    // Every written picture, in the whole list's order, with the bytes its shard wrote.
    QStringList expected;
    for (const ManifestPage &page : whole.pages) {
        for (const ManifestShot &shot : page.shots) {
            if (shot.status != u"written")
                continue;
            expected << out + u'/' + shot.file;
            QCOMPARE(fileBytes(expected.last()), pictureBytes(page, shot));
        }
    }
    // Compared before sorting, so this also fixes the order of the list: by page and then by size,
    // even when the shards were given in another order.
    QCOMPARE(written, expected);
    // Eight pages with two sizes make 16; two shots went with the page that failed to load and one
    // with the failed size, which leaves 13.
    QCOMPARE(written.size(), 8 * 2 - 2 - 1);
    // Nothing else: no failed shot's file, no temporary file.
    QStringList files;
    // Only folders are listed at the top, so manifest.json is not among the files, and the inner
    // listing takes every kind of entry, hidden ones too.
    for (const QString &folder : QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        for (const QString &name :
             QDir(out + u'/' + folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            files << out + u'/' + folder + u'/' + name;
    }
    // The listing comes by folder name and the expected files by list order, so both are sorted
    // before they are compared.
    files.sort();
    expected.sort();
    QCOMPARE(files, expected);
}

void TestManifest::mergeIntoAShardFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Manifest whole = wholeRun();
    QStringList folders;
    for (int index = 1; index <= 2; ++index) {
        folders << dir.filePath(QStringLiteral("shard%1").arg(index));
        QVERIFY(writeFolder(folders.last(), shardOf(whole, index, 2)));
    }

    QStringList written;
    QString error;
    // OUT is the first shard's own folder, so its manifest is read as a source and then replaced
    // by the merged one, and some of the pictures are already in their place.
    QVERIFY2(mergeShards(folders, folders[0], QStringLiteral("1.0.0"), &written, &error), qPrintable(error));
    Manifest merged;
    QVERIFY2(readManifest(folders[0] + QStringLiteral("/manifest.json"), &merged, &error), qPrintable(error));
    QCOMPARE(manifestToJson(merged)["pages"], manifestToJson(whole)["pages"]);
    // The same 13 as for a separate OUT: pictures that were there already are listed as well.
    QCOMPARE(written.size(), 13);
    // Goes over both shards' pages, since the first shard's own pictures must come through the
    // merge unharmed too.
    for (const ManifestPage &page : whole.pages) {
        for (const ManifestShot &shot : page.shots) {
            if (shot.status == u"written")
                QCOMPARE(fileBytes(folders[0] + u'/' + shot.file), pictureBytes(page, shot));
        }
    }
}

// Shards compared with a baseline and across engines: every picture their manifests name goes
// along (the difference pictures, the baseline's copies, the engines' cross-checks, the missing
// shots' copies), with the bytes the shard has; one the shard no longer has is dropped from the
// manifest, not named in vain.
void TestManifest::mergeComparisonPictures_data()
{
    QTest::addColumn<bool>("compared"); // with a baseline, else across engines only
    QTest::addColumn<QString>("gone");  // a picture removed from its shard: "diff", "cross"; empty: none

    QTest::newRow("all there") << true << QString();
    QTest::newRow("a difference picture gone") << true << QStringLiteral("diff");
    QTest::newRow("a cross-check gone") << true << QStringLiteral("cross");
    QTest::newRow("across engines only") << false << QString();
}

void TestManifest::mergeComparisonPictures()
{
    QFETCH(bool, compared);
    QFETCH(QString, gone);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Manifest whole = wholeRun();
    // The baseline folder below is set either way; only this flag makes the run a compared one.
    whole.compared = compared;
    whole.baselineFolder = QStringLiteral("/ci/baseline");
    whole.engines = QStringList{QStringLiteral("chromium"), QStringLiteral("firefox")};
    whole.browsers = {{QStringLiteral("chromium"), QStringLiteral("HeadlessChrome"), whole.browserVersion},
                      {QStringLiteral("firefox"), QStringLiteral("Firefox"), QStringLiteral("153.9.0")}};
    // Page 1 is the second shard's, page 2 the third's.
    ManifestShot &changed = whole.pages[1].shots[0];
    const QString report = QStringLiteral("_report/%1/1920x1080").arg(whole.pages[1].name);
    changed.diff = ShotDiff{QStringLiteral("changed"),
                            4512,
                            0.0021,
                            report + QStringLiteral(".diff.png"),
                            report + QStringLiteral(".baseline.jpg"),
                            QString()};
    // A shot that is the same names no pictures. It puts empty names into a manifest, which must
    // not turn into files.
    whole.pages[0].shots[0].diff = ShotDiff{QStringLiteral("same"), 0, 0, QString(), QString(), QString()};
    if (!compared)
        changed.diff = whole.pages[0].shots[0].diff = std::nullopt;
    // Of 1920*1080 = 2073600 pixels 120 differ, which is about 0.00006.
    ManifestShot &crossed = whole.pages[2].shots[0];
    crossed.cross = CrossCheck{
        120, 0.00006, QStringLiteral("_report/%1/1920x1080.cross.png").arg(whole.pages[2].name), QString()};
    const MissingShot missing{QStringLiteral("https://example.com/gone"), QStringLiteral("1920x1080"),
                              QString(), QStringLiteral("example.com_gone/1920x1080.jpg"),
                              QStringLiteral("_report/example.com_gone/1920x1080.baseline.jpg")};
    QStringList folders;
    for (int index = 1; index <= 3; ++index) {
        folders << dir.filePath(QStringLiteral("shard%1").arg(index));
        Manifest shard = shardOf(whole, index, 3);
        // Pages the list no longer has are the first shard's.
        if (index == 1 && compared)
            shard.missing = {missing};
        QVERIFY(writeFolder(folders.last(), shard));
    }
    // Taken away only after the folders are written, so the shard's manifest still names the
    // picture. The difference belongs to page 1 and so to folders[1], the cross-check to page 2
    // and so to folders[2].
    const QString removed = gone == u"diff"    ? changed.diff->file
                            : gone == u"cross" ? crossed.cross->file
                                               : QString();
    if (!removed.isEmpty())
        QVERIFY(QFile::remove(QDir(folders[gone == u"diff" ? 1 : 2]).filePath(removed)));

    const QString out = dir.filePath(QStringLiteral("merged"));
    QStringList written;
    QString error;
    Manifest merged;
    QVERIFY2(mergeShards(folders, out, QStringLiteral("1.0.0"), &written, &error, false, &merged),
             qPrintable(error));
    Manifest read;
    QVERIFY2(readManifest(out + QStringLiteral("/manifest.json"), &read, &error), qPrintable(error));
    // The manifest handed back and the one on disk must say the same, also about a dropped
    // picture.
    QCOMPARE(manifestToJson(read), manifestToJson(merged));
    QStringList named;
    // Collects the names in the order of expected: for each shot the difference, the baseline's
    // copy and the cross-check, and after all pages the missing shots' copies.
    for (const ManifestPage &page : std::as_const(read.pages)) {
        for (const ManifestShot &shot : page.shots) {
            if (shot.diff)
                named << shot.diff->file << shot.diff->baseline;
            if (shot.cross)
                named << shot.cross->file;
        }
    }
    for (const MissingShot &m : std::as_const(read.missing))
        named << m.copy;
    // Empty names come from the shot that is the same and from a picture that was dropped.
    named.removeAll(QString());
    QStringList expected{crossed.cross->file};
    if (compared)
        expected = QStringList{changed.diff->file, changed.diff->baseline, crossed.cross->file, missing.copy};
    expected.removeAll(removed);
    QCOMPARE(named, expected);
    for (const QString &file : std::as_const(expected)) {
        // Finds the shard a picture came from by the page name in its path: page 1 is in
        // folders[1], page 2 in folders[2], and the missing shot's copy in folders[0].
        const int k = file.contains(whole.pages[1].name) ? 1 : file.contains(whole.pages[2].name) ? 2 : 0;
        QCOMPARE(fileBytes(QDir(out).filePath(file)), fileBytes(QDir(folders[k]).filePath(file)));
        QVERIFY2(written.contains(QDir(out).filePath(file)), qPrintable(file));
    }
    // The report, as the whole run writes it with a baseline and with --cross-check.
    QCOMPARE(written.last(), QDir(out).filePath(QStringLiteral("report.html")));
    QVERIFY(QFileInfo(written.last()).isFile());
    // The engines the run was taken in, as the whole run's manifest names them.
    QCOMPARE(manifestToJson(read)["engines"], manifestToJson(whole)["engines"]);
    QCOMPARE(manifestToJson(read)["browsers"], manifestToJson(whole)["browsers"]);
    QCOMPARE(read.missing.size(), compared ? 1 : 0);
    // A lost difference picture does not change the outcome: the run still counts as different.
    // Failures are there in each row, from the failed shots of wholeRun().
    QCOMPARE(manifestDiffers(read), compared);
    QVERIFY(manifestHasFailures(read));
}

void TestManifest::mergeRefused_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("outExists");
    QTest::addColumn<QList<int>>("named"); // the shards the message names (1 to 3)
    QTest::addColumn<QString>("what");     // and what else it says

    // Starts with the closing quote of the path, so that the quoted path must end exactly at the
    // link and not at some file behind it.
    const QString link = QStringLiteral("\" - символическая ссылка");
    const struct
    {
        const char *name;
        Fault fault;
        QList<int> named;
        QString what;
        // False only for the link inside OUT, which needs OUT to exist. That row names no shard,
        // since none of them is to blame.
        bool withoutOut = true; // also when OUT is not there yet
    } rows[] = {
        {"different sizes", Fault::DifferentSizes, {1, 2}, "390x844@3"},
        {"different full height", Fault::DifferentFullHeight, {1, 2}, "--full-height"},
        {"different quality", Fault::DifferentQuality, {1, 3}, "85"},
        {"different loading", Fault::DifferentLoading, {1, 3}, "--load-each-size"},
        {"address in two folders", Fault::AddressInTwoFolders, {1, 3}, "https://example.com/"},
        {"address twice in one folder", Fault::AddressTwiceInOne, {2}, "https://example.com/about"},
        {"name of two addresses", Fault::NameOfTwoAddresses, {1, 2}, "example.com_about"},
        {"file of two folders", Fault::FileOfTwoFolders, {2, 3}, "example.com_about/1920x1080.jpg"},
        {"missing file", Fault::MissingFile, {3}, "example.com_docs/1920x1080.jpg"},
        {"missing manifest", Fault::MissingManifest, {2}, "manifest.json"},
        {"broken manifest", Fault::BrokenManifest, {2}, "manifest.json"},
        {"shot file a link", Fault::LinkedShotFile, {3}, "example.com_docs/1920x1080.jpg" + link},
        {"page folder a link", Fault::LinkedPageFolder, {2}, "example.com_about" + link},
        {"file through a linked folder", Fault::FileThroughLinkedFolder, {1}, "etc" + link},
        {"file up and out", Fault::FileUpAndOut, {1}, "выходит за пределы папки"},
        {"report folder a link", Fault::LinkedReportFolder, {1}, "_report" + link},
        {"manifest a link", Fault::ManifestLink, {2}, "manifest.json" + link},
        {"not a picture", Fault::NotAPicture, {3}, "example.com_docs/1920x1080.jpg\" - не снимок"},
        {"picture of another size", Fault::WrongSize, {2}, "снимок 1170x2532, а по манифесту 1920x1080"},
        {"picture of another size, %3 in its name",
         Fault::WrongSizeOddName,
         {2},
         "\"example.com_about/1920x1080%3.jpg\" - снимок 1170x2532, а по манифесту 1920x1080."},
        {"page folder of OUT a link", Fault::LinkedFolderInOut, {}, "out/example.com_about" + link, false},
    };
    for (const auto &row : rows) {
        // The row's name goes in as an argument and not as the format, so the "%3" in one of the
        // names is printed as it is. The other rows run twice, once without OUT and once with an
        // older run in it.
        if (row.withoutOut)
            QTest::addRow("%s, no OUT yet", row.name) << row.fault << false << row.named << row.what;
        QTest::addRow("%s, OUT with files", row.name) << row.fault << true << row.named << row.what;
    }
}

void TestManifest::mergeRefused()
{
    QFETCH(Fault, fault);
    QFETCH(bool, outExists);
    QFETCH(QList<int>, named);
    QFETCH(QString, what);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Manifest whole = wholeRun();
    QList<Manifest> shards;
    QStringList folders;
    for (int index = 1; index <= 3; ++index) {
        shards << shardOf(whole, index, 3);
        folders << dir.filePath(QStringLiteral("shard%1").arg(index));
    }
    // Shard 1 holds positions 0, 3, 6; shard 2 1, 4, 7; shard 3 2, 5.
    switch (fault) {
    case Fault::DifferentSizes:
        shards[1].sizes = QStringList{"1920x1080"};
        break;
    case Fault::DifferentFullHeight:
        shards[1].fullHeight = true;
        break;
    case Fault::DifferentQuality:
        shards[2].quality = 90;
        break;
    case Fault::DifferentLoading:
        shards[2].loadEachSize = true;
        break;
    case Fault::AddressInTwoFolders:
        // Page 0 is the first shard's, so now the first and the third both have it.
        shards[2].pages.append(whole.pages[0]);
        break;
    case Fault::AddressTwiceInOne:
        shards[1].pages.append(shards[1].pages[0]);
        break;
    case Fault::NameOfTwoAddresses: {
        ManifestPage page = whole.pages[1];
        // A new address that keeps the name of the second shard's page, so only the name clashes
        // in meaning.
        page.address = QStringLiteral("https://example.com/about?lang=ru");
        shards[0].pages.append(page);
        break;
    }
    case Fault::FileOfTwoFolders: {
        ManifestPage page = whole.pages[1];
        // Address and name are changed but the shots are not: they still point to
        // "example.com_about/1920x1080.jpg", which the second shard has too.
        page.address = QStringLiteral("https://example.com/index.html");
        page.name = QStringLiteral("example.com_index.html");
        shards[2].pages.append(page);
        break;
    }
    case Fault::LinkedReportFolder:
        // Without this the shard would have no "_report" folder and no reason to look into it. The
        // missing shot's copy gives it both.
        shards[0].compared = true;
        shards[0].missing = {MissingShot{"https://example.com/gone", "1920x1080", QString(),
                                         "example.com_gone/1920x1080.jpg",
                                         "_report/example.com_gone/1920x1080.baseline.jpg"}};
        break;
    default:
        break;
    }
    for (int k = 0; k < 3; ++k)
        QVERIFY(writeFolder(folders[k], shards[k]));
    // What lies outside: pictures a link may lead to, of the sizes the shots have, and a secret.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    // A real JPEG of the right size. A link to it would pass the checks for picture and size, so
    // the refusal must come from the link itself.
    const QByteArray secret = jpegWithText(QSize(1920, 1080), "a picture that is not the shard's");
    for (const QString &file :
         {QStringLiteral("secret.jpg"), QStringLiteral("about/1920x1080.jpg"), QStringLiteral("passwd"),
          QStringLiteral("example.com_gone/1920x1080.baseline.jpg")})
        QVERIFY(putFileIn(outside, file, secret));
    QVERIFY(putFileIn(outside, QStringLiteral("about/390x844@3.jpg"),
                      jpegWithText(QSize(1170, 2532), "another picture that is not the shard's")));
    QVERIFY(putFileIn(outside, QStringLiteral("secret.txt"), "the secret"));
    // Clears the path first, as a link cannot be made where something already stands; a folder
    // goes with all it holds.
    auto replaceByLink = [](const QString &target, const QString &path) {
        return (QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path)) &&
               QFile::link(target, path);
    };
    switch (fault) {
    case Fault::LinkedShotFile:
        QVERIFY(replaceByLink(outside + QStringLiteral("/secret.jpg"),
                              folders[2] + QStringLiteral("/example.com_docs/1920x1080.jpg")));
        break;
    case Fault::LinkedPageFolder:
        QVERIFY(replaceByLink(outside + QStringLiteral("/about"),
                              folders[1] + QStringLiteral("/example.com_about")));
        break;
    case Fault::FileThroughLinkedFolder:
        // The path has no ".." and looks harmless as text. It leaves the shard because "etc" is a
        // link to the outside folder, where a picture named "passwd" waits.
        QVERIFY(patchManifest(folders[0], {"pages", "0", "shots", "0", "file"}, QJsonValue("etc/passwd")));
        QVERIFY(QFile::link(outside, folders[0] + QStringLiteral("/etc")));
        break;
    case Fault::FileUpAndOut:
        // Leads to a picture that exists, so the merge cannot refuse it just because the file is
        // not found.
        QVERIFY(patchManifest(folders[0], {"pages", "0", "shots", "0", "file"},
                              QJsonValue("../outside/secret.jpg")));
        break;
    case Fault::LinkedReportFolder:
        // The outside folder has the missing shot's copy under the same relative path, so
        // following the link would find a picture.
        QVERIFY(replaceByLink(outside, folders[0] + QStringLiteral("/_report")));
        break;
    case Fault::ManifestLink:
        // The manifest is moved and linked back, so what the link leads to is still this shard's
        // own good manifest.
        QVERIFY(QFile::rename(folders[1] + QStringLiteral("/manifest.json"),
                              outside + QStringLiteral("/manifest.json")));
        QVERIFY(QFile::link(outside + QStringLiteral("/manifest.json"),
                            folders[1] + QStringLiteral("/manifest.json")));
        break;
    case Fault::NotAPicture:
        QVERIFY(putFile(folders[2] + QStringLiteral("/example.com_docs/1920x1080.jpg"), "the secret"));
        break;
    case Fault::WrongSize:
        // A good JPEG under the right name, 1170 by 2532 where the manifest says 1920 by 1080:
        // only reading its size can tell.
        QVERIFY(putFile(folders[1] + QStringLiteral("/example.com_about/1920x1080.jpg"),
                        jpegWithText(QSize(1170, 2532), "a shot of the other size")));
        break;
    case Fault::WrongSizeOddName:
        // Text like "%3" would be taken for a placeholder if the message were filled in by
        // repeated arg() calls after the path. The expected message has the name unchanged and the
        // numbers in their places.
        QVERIFY(patchManifest(folders[1], {"pages", "0", "shots", "0", "file"},
                              QJsonValue("example.com_about/1920x1080%3.jpg")));
        QVERIFY(putFile(folders[1] + QStringLiteral("/example.com_about/1920x1080%3.jpg"),
                        jpegWithText(QSize(1170, 2532), "a shot of the other size")));
        break;
    default:
        break;
    }
    // Removed after the folder was written, so the manifest still lists a written shot.
    if (fault == Fault::MissingFile)
        QVERIFY(QFile::remove(folders[2] + QStringLiteral("/example.com_docs/1920x1080.jpg")));
    if (fault == Fault::MissingManifest)
        QVERIFY(QFile::remove(folders[1] + QStringLiteral("/manifest.json")));
    if (fault == Fault::BrokenManifest)
        QVERIFY(putFile(folders[1] + QStringLiteral("/manifest.json"), "{\"tool\": \"resolvista-capture\","));

    const QString out = dir.filePath(QStringLiteral("out"));
    // The older run has a manifest and a picture under names the merge would write too, so even a
    // single file replaced before the refusal is noticed.
    if (outExists) {
        QVERIFY(QDir().mkpath(out + QStringLiteral("/example.com_about")));
        QVERIFY(putFile(out + QStringLiteral("/manifest.json"), "an older run"));
        QVERIFY(putFile(out + QStringLiteral("/example.com_about/1920x1080.jpg"), "an older picture"));
    }
    if (fault == Fault::LinkedFolderInOut)
        QVERIFY(
            replaceByLink(outside + QStringLiteral("/about"), out + QStringLiteral("/example.com_about")));
    // Taken last, when the fault and OUT are both in place, so that only the merge can make a
    // difference. OUT's page folder has its own snapshot because folderContents() goes one level
    // deep.
    const QMap<QString, QByteArray> before = folderContents(out);
    const QMap<QString, QByteArray> outsideBefore = treeContents(outside);
    const QMap<QString, QByteArray> inside = folderContents(out + QStringLiteral("/example.com_about"));

    // A mark again: a refused merge must leave the caller's list as it was, neither emptied nor
    // added to.
    QStringList written{"left over"};
    QString error;
    QVERIFY(!mergeShards(folders, out, QStringLiteral("1.0.0"), &written, &error));
    // Only the opening quote is searched for, since a message may go on from the folder to a file
    // inside it. The shards in named count from 1, the folders from 0.
    for (const int k : named)
        QVERIFY2(error.contains(u'"' + folders[k - 1]), qPrintable(error));
    // A shard that is not at fault must not be quoted as a folder, which the closing quote right
    // after its path stands for.
    for (int k = 1; k <= 3; ++k) {
        if (!named.contains(k))
            QVERIFY2(!error.contains(folders[k - 1] + u'"'), qPrintable(error));
    }
    QVERIFY2(error.contains(what), qPrintable(error));
    QCOMPARE(written, QStringList{"left over"});
    // Checked on its own, because an OUT that was created and left empty would have the same
    // contents as none at all.
    QCOMPARE(QFileInfo::exists(out), outExists);
    QCOMPARE(folderContents(out), before);
    QCOMPARE(folderContents(out + QStringLiteral("/example.com_about")), inside);
    QCOMPARE(treeContents(outside), outsideBefore);
}

// QImage and its JPEG and PNG writing need no window system, so a QCoreApplication is enough. The
// moc file comes last because the class with Q_OBJECT is declared in this source and must be known
// to it.
QTEST_GUILESS_MAIN(TestManifest)
#include "tst_manifest.moc"
