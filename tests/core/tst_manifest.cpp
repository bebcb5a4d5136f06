// manifest.json: what scripts read after a run, and what --merge puts together from CI shards.
#include "core/manifest.h"
#include "core/sitelist.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace rv;

namespace {

const QStringList kSizes{"1920x1080", "390x844@3"};

// A whole run of eight addresses: one page failed to load, one of its sizes failed on another.
Manifest wholeRun()
{
    const QStringList addresses{"https://example.com/",
                                "https://example.com/about",
                                "https://example.com/?p=1",
                                "https://example.com/?p=2",
                                "http://localhost:8080/a.html",
                                "https://example.com/docs/",
                                QStringLiteral("https://example.com/блог"),
                                "https://example.com/contact"};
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
            shot.file = names[i] + u'/' + size + QStringLiteral(".jpg");
            shot.width = size.startsWith(u'1') ? 1920 : 1170;
            shot.height = size.startsWith(u'1') ? 1080 : 2532;
            shot.status = QStringLiteral("written");
            shot.ms = 100 + i;
            page.shots.append(shot);
        }
        if (i == 3) {
            page.status = QStringLiteral("failed");
            page.error = QStringLiteral("Не удаётся загрузить страницу");
            for (ManifestShot &shot : page.shots) {
                shot = ManifestShot{shot.size, QString(), 0, 0, QStringLiteral("failed"), page.error, 0, {}, {}, {}};
            }
        }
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

// What a shard's picture holds: enough to tell every file from every other.
QByteArray pictureBytes(const ManifestPage &page, const ManifestShot &shot)
{
    return (QStringLiteral("picture of %1 at %2").arg(page.address, shot.size)).toUtf8();
}

// The folder a shard leaves: its manifest and a small file for each written shot.
bool writeFolder(const QString &folder, const Manifest &manifest)
{
    for (const ManifestPage &page : manifest.pages) {
        for (const ManifestShot &shot : page.shots) {
            if (shot.status != u"written")
                continue;
            const QString path = QDir(folder).filePath(shot.file);
            if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !putFile(path, pictureBytes(page, shot)))
                return false;
        }
    }
    QString error;
    return writeManifest(QDir(folder).filePath(QStringLiteral("manifest.json")), manifest, &error);
}

Manifest shardOf(const Manifest &whole, int index, int count)
{
    Manifest shard = whole;
    shard.shardIndex = index;
    shard.shardCount = count;
    shard.pages.clear();
    for (const int p : shardPositions(whole.total, Shard{index, count}))
        shard.pages.append(whole.pages[p]);
    return shard;
}

// The value at a '/' separated path set (removed when undefined).
QJsonValue setAt(const QJsonValue &root, QStringList path, const QJsonValue &value)
{
    if (path.isEmpty())
        return value;
    const QString key = path.takeFirst();
    if (root.isArray()) {
        QJsonArray array = root.toArray();
        array[key.toInt()] = setAt(array[key.toInt()], path, value);
        return array;
    }
    QJsonObject object = root.toObject();
    if (path.isEmpty() && value.isUndefined())
        object.remove(key);
    else
        object[key] = setAt(object[key], path, value);
    return object;
}

QStringList keys(const QJsonValue &value)
{
    return value.toObject().keys();
}

// Everything in a folder, with its bytes, to see that a refused merge changed nothing.
QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        contents.insert(entry, fileBytes(dir.filePath(entry)));
    return contents;
}

enum class Fault {
    DifferentSizes,
    DifferentFullHeight,
    DifferentQuality,
    AddressInTwoFolders,
    AddressTwiceInOne,
    NameOfTwoAddresses,
    FileOfTwoFolders,
    MissingFile,
    MissingManifest,
    BrokenManifest,
};

} // namespace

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
    void mergeRefused_data();
    void mergeRefused();
};

void TestManifest::jsonLayout()
{
    // Scripts read these keys: they do not change.
    const QJsonObject json = manifestToJson(wholeRun());
    QCOMPARE(keys(json), (QStringList{"browser", "fullHeight", "pages", "quality", "shard", "sizes", "tool",
                                      "total", "version"}));
    QCOMPARE(json["tool"], QJsonValue("resolvista-capture"));
    QCOMPARE(json["version"], QJsonValue("1.0.0"));
    QCOMPARE(json["browser"],
             QJsonValue(QJsonObject{{"name", "HeadlessChrome"}, {"version", "156.0.8078.149"}}));
    QCOMPARE(json["sizes"], QJsonValue(QJsonArray{"1920x1080", "390x844@3"}));
    QCOMPARE(json["fullHeight"], QJsonValue(false));
    QCOMPARE(json["quality"], QJsonValue(85));
    QVERIFY(json["shard"].isNull());
    QCOMPARE(json["total"], QJsonValue(8));
    const QJsonObject page = json["pages"][5].toObject();
    QCOMPARE(keys(page), (QStringList{"address", "browser", "error", "name", "position", "shots", "status"}));
    QCOMPARE(page["position"], QJsonValue(5));
    QCOMPARE(page["name"], QJsonValue("example.com_docs"));
    const QJsonObject shot = page["shots"][1].toObject();
    QCOMPARE(keys(shot), (QStringList{"error", "file", "height", "ms", "size", "status", "width"}));
    QCOMPARE(shot["status"], QJsonValue("failed"));
    QCOMPARE(shot["file"], QJsonValue("example.com_docs/390x844@3.jpg"));
    QCOMPARE(shot["ms"], QJsonValue(105));

    const QJsonObject shard = manifestToJson(shardOf(wholeRun(), 2, 3));
    QCOMPARE(shard["shard"], QJsonValue(QJsonObject{{"index", 2}, {"count", 3}}));
    QCOMPARE(shard["pages"].toArray().size(), 3);
    QCOMPARE(shard["total"], QJsonValue(8));
}

void TestManifest::roundTrip()
{
    Manifest m = shardOf(wholeRun(), 1, 3);
    m.fullHeight = true;
    m.quality = 1;
    m.pages[0].browser = QStringLiteral("ws://10.0.0.5:9222/devtools/browser/abc");
    m.pages[0].shots[0].ms = 123'456'789'012;
    m.pages[1].name.clear(); // files right in the output folder

    Manifest back;
    QString error;
    QVERIFY2(manifestFromJson(manifestToJson(m), &back, &error), qPrintable(error));
    QCOMPARE(manifestToJson(back), manifestToJson(m));
    QCOMPARE(back.shardIndex, 1);
    QCOMPARE(back.shardCount, 3);
    QCOMPARE(back.fullHeight, true);
    QCOMPARE(back.pages[0].shots[0].ms, 123'456'789'012);
    QCOMPARE(back.pages[2].address, QStringLiteral("https://example.com/блог"));

    // Through a file: indented UTF-8 that reads back the same.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("manifest.json"));
    QVERIFY2(writeManifest(path, m, &error), qPrintable(error));
    const QByteArray text = fileBytes(path);
    QVERIFY(text.contains("\n    \"pages\": ["));
    QVERIFY(text.contains(QStringLiteral("https://example.com/блог").toUtf8()));
    back = Manifest();
    QVERIFY2(readManifest(path, &back, &error), qPrintable(error));
    QCOMPARE(manifestToJson(back), manifestToJson(m));

    // Keys a later version adds do not stop this one.
    const QJsonObject later = setAt(manifestToJson(m), {"pages", "0", "retries"}, 2).toObject();
    QVERIFY2(manifestFromJson(later, &back, &error), qPrintable(error));
    QCOMPARE(manifestToJson(back), manifestToJson(m));
}

void TestManifest::entries_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("value"); // undefined: the key removed
    QTest::addColumn<QString>("field");    // what the refusal names; empty: accepted

    const QJsonValue none(QJsonValue::Undefined);

    // Every file stays inside its folder.
    const QString file = QStringLiteral("pages/0/shots/0/file");
    const QString fileField = QStringLiteral("pages[0].shots[0].file");
    QTest::newRow("absolute file") << file << QJsonValue("/etc/passwd") << fileField;
    QTest::newRow("file up and out") << file << QJsonValue("../x.jpg") << fileField;
    QTest::newRow("file down, then up and out") << file << QJsonValue("a/../../x.jpg") << fileField;
    QTest::newRow("file ending in ..") << file << QJsonValue("a/..") << fileField;
    QTest::newRow("backslash") << file << QJsonValue("a\\b.jpg") << fileField;
    QTest::newRow("backslash up and out") << file << QJsonValue("..\\x.jpg") << fileField;
    QTest::newRow("resource path") << file << QJsonValue(":/x.jpg") << fileField;
    QTest::newRow("written shot without a file") << file << QJsonValue("") << fileField;
    QTest::newRow("file of another shot's page")
        << "pages/2/shots/1/file" << QJsonValue("/tmp/x.jpg") << "pages[2].shots[1].file";
    QTest::newRow("failed shot without a file") << "pages/5/shots/1/file" << QJsonValue("") << "";
    QTest::newRow("dots inside names") << file << QJsonValue("a..b/c..jpg") << "";
    QTest::newRow("current folder") << file << QJsonValue("./x.jpg") << "";
    QTest::newRow("hidden file") << file << QJsonValue(".x.jpg") << "";

    const QString name = QStringLiteral("pages/0/name");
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
    QTest::newRow("no shard") << "shard" << none << "shard";
    QTest::newRow("shard as text") << "shard" << QJsonValue("1/3") << "shard";
    QTest::newRow("shard 2/3") << "shard" << QJsonValue(QJsonObject{{"index", 2}, {"count", 3}}) << "";
    QTest::newRow("shard index over count")
        << "shard" << QJsonValue(QJsonObject{{"index", 4}, {"count", 3}}) << "shard.index";
    QTest::newRow("shard without count") << "shard" << QJsonValue(QJsonObject{{"index", 1}}) << "shard.count";
    QTest::newRow("negative total") << "total" << QJsonValue(-1) << "total";
    QTest::newRow("no pages") << "pages" << none << "pages";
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

    // The comparison with a baseline: a shot's outcome and the baseline's shots the run did not take.
    const QString diff = QStringLiteral("pages/0/shots/0/diff");
    const QJsonObject changed{{"status", "changed"},
                              {"changedPixels", 4512},
                              {"ratio", 0.0021},
                              {"file", "_report/example.com/1920x1080.diff.png"},
                              {"baseline", "_report/example.com/1920x1080.baseline.jpg"},
                              {"reason", "высота 2040 -> 2104"}};
    QTest::newRow("a changed shot") << diff << QJsonValue(changed) << "";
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
    big["ratio"] = 1.5;
    QTest::newRow("ratio over 1") << diff << QJsonValue(big) << "pages[0].shots[0].diff.ratio";
    const QJsonObject baseline{{"folder", "/ci/baseline"},
                               {"threshold", 0.1},
                               {"failRatio", 0},
                               {"missing", QJsonArray{QJsonObject{{"address", "https://example.com/gone"},
                                                                  {"size", "1920x1080"},
                                                                  {"file", "example.com_gone/1920x1080.jpg"},
                                                                  {"copy", ""}}}}};
    QTest::newRow("a comparison") << "baseline" << QJsonValue(baseline) << "";
    QJsonObject missingOut = baseline;
    missingOut["missing"] =
        QJsonArray{QJsonObject{{"address", ""}, {"size", ""}, {"file", "x.jpg"}, {"copy", "../x.jpg"}}};
    QTest::newRow("missing copy out of the folder")
        << "baseline" << QJsonValue(missingOut) << "baseline.missing[0].copy";
    QTest::newRow("comparison as text") << "baseline" << QJsonValue("/ci/baseline") << "baseline";
}

void TestManifest::entries()
{
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    QFETCH(QString, field);
    const QJsonObject json = setAt(manifestToJson(wholeRun()), path.split(u'/'), value).toObject();

    Manifest manifest;
    manifest.toolVersion = QStringLiteral("untouched");
    QString error;
    const bool ok = manifestFromJson(json, &manifest, &error);
    if (field.isEmpty()) {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(manifestToJson(manifest), json);
        return;
    }
    QVERIFY(!ok);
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

    const QString folder = dir.filePath(QStringLiteral("folder.json"));
    QVERIFY(QDir().mkdir(folder));
    error.clear();
    QVERIFY(!readManifest(folder, &manifest, &error));
    QVERIFY2(error.contains(folder), qPrintable(error));

    const QString broken = dir.filePath(QStringLiteral("broken.json"));
    const QByteArray cut = QJsonDocument(manifestToJson(wholeRun())).toJson().left(700);
    QVERIFY(putFile(broken, cut));
    QJsonParseError parse;
    QJsonDocument::fromJson(cut, &parse);
    QVERIFY(parse.error != QJsonParseError::NoError);
    error.clear();
    QVERIFY(!readManifest(broken, &manifest, &error));
    QVERIFY2(error.contains(broken) && error.contains(QString::number(parse.offset)), qPrintable(error));

    const QString array = dir.filePath(QStringLiteral("array.json"));
    QVERIFY(putFile(array, "[1, 2]"));
    error.clear();
    QVERIFY(!readManifest(array, &manifest, &error));
    QVERIFY2(error.contains(array), qPrintable(error));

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
        folders << dir.filePath(QStringLiteral("shard%1").arg(index));
        QVERIFY(writeFolder(folders.last(), shardOf(whole, index, 3)));
    }
    const QString out = dir.filePath(QStringLiteral("out/merged"));

    QStringList written;
    QString error;
    QVERIFY2(mergeShards(folders, out, QStringLiteral("1.1.0"), &written, &error), qPrintable(error));

    Manifest merged;
    QVERIFY2(readManifest(out + QStringLiteral("/manifest.json"), &merged, &error), qPrintable(error));
    QCOMPARE(manifestToJson(merged)["pages"], manifestToJson(whole)["pages"]);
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
    QCOMPARE(written, expected);
    QCOMPARE(written.size(), 8 * 2 - 2 - 1);
    // Nothing else: no failed shot's file, no temporary file.
    QStringList files;
    for (const QString &folder : QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        for (const QString &name :
             QDir(out + u'/' + folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            files << out + u'/' + folder + u'/' + name;
    }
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
    QVERIFY2(mergeShards(folders, folders[0], QStringLiteral("1.0.0"), &written, &error), qPrintable(error));
    Manifest merged;
    QVERIFY2(readManifest(folders[0] + QStringLiteral("/manifest.json"), &merged, &error), qPrintable(error));
    QCOMPARE(manifestToJson(merged)["pages"], manifestToJson(whole)["pages"]);
    QCOMPARE(written.size(), 13);
    for (const ManifestPage &page : whole.pages) {
        for (const ManifestShot &shot : page.shots) {
            if (shot.status == u"written")
                QCOMPARE(fileBytes(folders[0] + u'/' + shot.file), pictureBytes(page, shot));
        }
    }
}

void TestManifest::mergeRefused_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("outExists");
    QTest::addColumn<QList<int>>("named"); // the shards the message names (1 to 3)
    QTest::addColumn<QString>("what");     // and what else it says

    const struct
    {
        const char *name;
        Fault fault;
        QList<int> named;
        QString what;
    } rows[] = {
        {"different sizes", Fault::DifferentSizes, {1, 2}, "390x844@3"},
        {"different full height", Fault::DifferentFullHeight, {1, 2}, "--full-height"},
        {"different quality", Fault::DifferentQuality, {1, 3}, "85"},
        {"address in two folders", Fault::AddressInTwoFolders, {1, 3}, "https://example.com/"},
        {"address twice in one folder", Fault::AddressTwiceInOne, {2}, "https://example.com/about"},
        {"name of two addresses", Fault::NameOfTwoAddresses, {1, 2}, "example.com_about"},
        {"file of two folders", Fault::FileOfTwoFolders, {2, 3}, "example.com_about/1920x1080.jpg"},
        {"missing file", Fault::MissingFile, {3}, "example.com_docs/1920x1080.jpg"},
        {"missing manifest", Fault::MissingManifest, {2}, "manifest.json"},
        {"broken manifest", Fault::BrokenManifest, {2}, "manifest.json"},
    };
    for (const auto &row : rows) {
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
    case Fault::AddressInTwoFolders:
        shards[2].pages.append(whole.pages[0]);
        break;
    case Fault::AddressTwiceInOne:
        shards[1].pages.append(shards[1].pages[0]);
        break;
    case Fault::NameOfTwoAddresses: {
        ManifestPage page = whole.pages[1];
        page.address = QStringLiteral("https://example.com/about?lang=ru");
        shards[0].pages.append(page);
        break;
    }
    case Fault::FileOfTwoFolders: {
        ManifestPage page = whole.pages[1];
        page.address = QStringLiteral("https://example.com/index.html");
        page.name = QStringLiteral("example.com_index.html");
        shards[2].pages.append(page);
        break;
    }
    case Fault::MissingFile:
    case Fault::MissingManifest:
    case Fault::BrokenManifest:
        break;
    }
    for (int k = 0; k < 3; ++k)
        QVERIFY(writeFolder(folders[k], shards[k]));
    if (fault == Fault::MissingFile)
        QVERIFY(QFile::remove(folders[2] + QStringLiteral("/example.com_docs/1920x1080.jpg")));
    if (fault == Fault::MissingManifest)
        QVERIFY(QFile::remove(folders[1] + QStringLiteral("/manifest.json")));
    if (fault == Fault::BrokenManifest)
        QVERIFY(putFile(folders[1] + QStringLiteral("/manifest.json"), "{\"tool\": \"resolvista-capture\","));

    const QString out = dir.filePath(QStringLiteral("out"));
    if (outExists) {
        QVERIFY(QDir().mkpath(out + QStringLiteral("/example.com_about")));
        QVERIFY(putFile(out + QStringLiteral("/manifest.json"), "an older run"));
        QVERIFY(putFile(out + QStringLiteral("/example.com_about/1920x1080.jpg"), "an older picture"));
    }
    const QMap<QString, QByteArray> before = folderContents(out);
    const QMap<QString, QByteArray> inside = folderContents(out + QStringLiteral("/example.com_about"));

    QStringList written{"left over"};
    QString error;
    QVERIFY(!mergeShards(folders, out, QStringLiteral("1.0.0"), &written, &error));
    for (const int k : named)
        QVERIFY2(error.contains(u'"' + folders[k - 1]), qPrintable(error));
    for (int k = 1; k <= 3; ++k) {
        if (!named.contains(k))
            QVERIFY2(!error.contains(folders[k - 1] + u'"'), qPrintable(error));
    }
    QVERIFY2(error.contains(what), qPrintable(error));
    QCOMPARE(written, QStringList{"left over"});
    QCOMPARE(QFileInfo::exists(out), outExists);
    QCOMPARE(folderContents(out), before);
    QCOMPARE(folderContents(out + QStringLiteral("/example.com_about")), inside);
}

QTEST_GUILESS_MAIN(TestManifest)
#include "tst_manifest.moc"
