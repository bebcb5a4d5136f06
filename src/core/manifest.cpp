/*
 * Turns the record of a capture run into JSON and back, and stores it as a file. writeManifest
 * builds the document with manifestToJson, which leaves out some optional parts that a run does
 * not use. readManifest goes through readFile and manifestFromJson, whose helpers read JSON
 * objects through Fields. These share one fault string: the first fault is kept, reading mostly
 * goes on with substitute values, and the caller's Manifest is assigned only if the string is
 * still empty at the end. manifestHasFailures and manifestDiffers answer questions about a
 * manifest in memory.
 */
#include "core/manifest.h"
#include "core/atomicfile.h"
#include "core/captureoptions.h"
#include "core/coretexts.h"
#include "core/engines.h"
#include "core/safepath.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>
#include <limits>

namespace rv {

namespace {

// Written into each manifest and compared on reading, so changing it makes existing files
// unreadable.
const QString kTool = QStringLiteral("resolvista-capture");
// Far above the manifest of the largest site run.
constexpr qint64 kMaxManifestBytes = qint64(1) << 30;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString displayPath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

// Reads the fields of one JSON object, keeping the first fault; `where` names the object in it
// ("pages[2].shots[0]") so that a person can find the place in the file.
class Fields
{
public:
    // object is copied, but fault is a borrowed pointer: it must not be null and must outlive this
    // reader and those made from it by at().
    Fields(const QJsonObject &object, QString where, QString *fault)
        : m_object(object), m_where(std::move(where)), m_fault(fault)
    {
    }

    // The full name for messages: key "name" inside "pages[2]" becomes "pages[2].name", while at
    // the top level, where m_where is empty, it stays "name".
    QString field(const QString &key) const { return m_where.isEmpty() ? key : m_where + u'.' + key; }

    // On a missing key or another type the fault is noted and an empty string returned, so the
    // caller can read on without testing each field.
    QString string(const QString &key) const
    {
        const QJsonValue v = m_object.value(key);
        if (!v.isString())
            fail(key, texts::jsonString());
        return v.toString();
    }
    bool boolean(const QString &key) const
    {
        const QJsonValue v = m_object.value(key);
        if (!v.isBool())
            fail(key, texts::jsonBoolean());
        return v.toBool();
    }
    // JSON numbers are taken as doubles, so whole numbers are recognised by comparing with trunc:
    // 3 and 3.0 pass, 3.5 does not. The range is tested before the cast, because converting a
    // double that does not fit qint64 is undefined. A refused value yields min, which keeps later
    // code inside the range.
    qint64 integer(const QString &key, qint64 min, qint64 max) const
    {
        const QJsonValue v = m_object.value(key);
        const double d = v.toDouble();
        if (!v.isDouble() || !std::isfinite(d) || d != std::trunc(d) || d < double(min) || d > double(max)) {
            fail(key, texts::jsonInteger(min, max));
            return min;
        }
        return qint64(d);
    }
    // A key whose value is null counts as present, so an optional field tested with this has to be
    // left out, not set to null.
    bool has(const QString &key) const { return m_object.contains(key); }
    // Both ends count as inside, and fractions are allowed: with 0 to 1, 0.25 and 1 pass, while
    // 1.01 is a fault and yields 0.
    double number(const QString &key, double min, double max) const
    {
        const QJsonValue v = m_object.value(key);
        const double d = v.toDouble();
        if (!v.isDouble() || !std::isfinite(d) || d < min || d > max) {
            fail(key, texts::jsonNumber(min, max));
            return min;
        }
        return d;
    }
    // A wrong type yields an empty object. Reading its fields then raises more faults, but an
    // earlier one, naming the object itself, is the one kept.
    QJsonObject object(const QString &key) const
    {
        const QJsonValue v = m_object.value(key);
        if (!v.isObject())
            fail(key, texts::jsonObject());
        return v.toObject();
    }
    QJsonArray array(const QString &key) const
    {
        const QJsonValue v = m_object.value(key);
        if (!v.isArray())
            fail(key, texts::jsonArray());
        return v.toArray();
    }
    // An object inside this one, reporting to the same place.
    Fields at(const QJsonObject &object, const QString &where) const
    {
        return Fields(object, where, m_fault);
    }
    // The first fault wins, since later ones may just follow from the substitute value it left
    // behind. Const, as it changes the string pointed at and not this object.
    void fault(const QString &text) const
    {
        if (m_fault->isEmpty())
            *m_fault = text;
    }

private:
    void fail(const QString &key, const QString &what) const
    {
        fault(m_object.contains(key) ? texts::fieldMustBe(field(key), what) : texts::noField(field(key)));
    }

    QJsonObject m_object;
    QString m_where;
    QString *m_fault;
};

// Why a shot's file may not be taken as it stands: every file must stay inside its folder.
QString fileFault(const QString &file, const QString &status)
{
    // No file is fine for a shot that failed but a fault for a written one. Callers that pass a
    // fixed "written" have dealt with the empty path beforehand, so for them just the path check
    // below counts.
    if (file.isEmpty())
        return status == u"written" ? texts::writtenShotWithoutFile() : QString();
    return insidePathFault(file);
}

QJsonObject shotToJson(const ManifestShot &shot)
{
    // shotFromJson requires these fields, so they are written even when empty; the ones added
    // below appear when the shot has them.
    QJsonObject o{{QStringLiteral("size"), shot.size},     {QStringLiteral("file"), shot.file},
                  {QStringLiteral("width"), shot.width},   {QStringLiteral("height"), shot.height},
                  {QStringLiteral("status"), shot.status}, {QStringLiteral("error"), shot.error},
                  {QStringLiteral("ms"), shot.ms}};
    // An empty engine stands for the primary one, as shotFromJson reads it.
    if (!shot.engine.isEmpty())
        o.insert(QStringLiteral("engine"), shot.engine);
    if (!shot.masks.isEmpty()) {
        QJsonArray masks;
        for (const QRect &box : shot.masks)
            masks.append(QJsonObject{{QStringLiteral("x"), box.x()},
                                     {QStringLiteral("y"), box.y()},
                                     {QStringLiteral("width"), box.width()},
                                     {QStringLiteral("height"), box.height()}});
        o.insert(QStringLiteral("masks"), masks);
    }
    if (shot.cross)
        o.insert(QStringLiteral("cross"),
                 QJsonObject{{QStringLiteral("changedPixels"), shot.cross->changedPixels},
                             {QStringLiteral("ratio"), shot.cross->ratio},
                             {QStringLiteral("file"), shot.cross->file},
                             {QStringLiteral("reason"), shot.cross->reason}});
    if (shot.diff) {
        const ShotDiff &d = *shot.diff;
        o.insert(QStringLiteral("diff"), QJsonObject{{QStringLiteral("status"), d.status},
                                                     {QStringLiteral("changedPixels"), d.changedPixels},
                                                     {QStringLiteral("ratio"), d.ratio},
                                                     {QStringLiteral("file"), d.file},
                                                     {QStringLiteral("baseline"), d.baseline},
                                                     {QStringLiteral("reason"), d.reason}});
    }
    return o;
}

QJsonObject pageToJson(const ManifestPage &page)
{
    QJsonArray shots;
    for (const ManifestShot &shot : page.shots)
        shots.append(shotToJson(shot));
    return QJsonObject{{QStringLiteral("address"), page.address},
                       {QStringLiteral("name"), page.name},
                       {QStringLiteral("position"), page.position},
                       {QStringLiteral("browser"), page.browser},
                       {QStringLiteral("status"), page.status},
                       {QStringLiteral("error"), page.error},
                       {QStringLiteral("settled"), page.settled},
                       {QStringLiteral("shots"), shots}};
}

// Reads on after a fault, so the result may hold substitute values; it counts only if the shared
// fault string is still empty when manifestFromJson looks at it.
ManifestShot shotFromJson(const Fields &f)
{
    ManifestShot shot;
    shot.size = f.string(QStringLiteral("size"));
    shot.file = f.string(QStringLiteral("file"));
    shot.width = int(f.integer(QStringLiteral("width"), 0, std::numeric_limits<int>::max()));
    shot.height = int(f.integer(QStringLiteral("height"), 0, std::numeric_limits<int>::max()));
    shot.status = f.string(QStringLiteral("status"));
    shot.error = f.string(QStringLiteral("error"));
    // Up to 2^53 a double holds each whole number exactly; beyond that, neighbouring values would
    // merge.
    shot.ms = f.integer(QStringLiteral("ms"), 0, qint64(1) << 53);
    if (shot.status != u"written" && shot.status != u"failed")
        f.fault(texts::fieldNotOneOf(f.field(QStringLiteral("status")),
                                     {QStringLiteral("written"), QStringLiteral("failed")}, shot.status));
    const QString why = fileFault(shot.file, shot.status);
    if (!why.isEmpty())
        f.fault(texts::fieldFault(f.field(QStringLiteral("file")), why));
    if (f.has(QStringLiteral("engine"))) {
        shot.engine = f.string(QStringLiteral("engine"));
        // The primary engine's name becomes the empty string, so a shot that names it and one
        // without the field compare alike, and writing it again leaves the field out.
        if (shot.engine == primaryEngine().name)
            shot.engine.clear();
        else if (!knownEngines().contains(shot.engine))
            f.fault(texts::fieldUnknownEngine(f.field(QStringLiteral("engine")), shot.engine));
    }
    if (f.has(QStringLiteral("masks"))) {
        const QJsonArray masks = f.array(QStringLiteral("masks"));
        if (masks.size() > kMostMaskBoxes)
            f.fault(texts::fieldMustBe(f.field(QStringLiteral("masks")),
                                       texts::jsonArrayOfAtMost(kMostMaskBoxes)));
        for (qsizetype i = 0; i < masks.size(); ++i) {
            const QString where = QStringLiteral("%1[%2]").arg(f.field(QStringLiteral("masks"))).arg(i);
            if (!masks.at(i).isObject()) {
                f.fault(texts::fieldMustBe(where, texts::jsonObject()));
                break;
            }
            const Fields m = f.at(masks.at(i).toObject(), where);
            // Half the int range for each number, so that an edge computed as x + width still
            // fits: 1073741823 + 1073741823 is 2147483646, one below the largest int.
            constexpr qint64 kMost = std::numeric_limits<int>::max() / 2;
            const QRect box(int(m.integer(QStringLiteral("x"), 0, kMost)),
                            int(m.integer(QStringLiteral("y"), 0, kMost)),
                            int(m.integer(QStringLiteral("width"), 1, kMost)),
                            int(m.integer(QStringLiteral("height"), 1, kMost)));
            shot.masks << box;
        }
    }
    if (f.has(QStringLiteral("cross"))) {
        const Fields c = f.at(f.object(QStringLiteral("cross")), f.field(QStringLiteral("cross")));
        CrossCheck cross;
        cross.changedPixels = c.integer(QStringLiteral("changedPixels"), 0, qint64(1) << 53);
        cross.ratio = c.number(QStringLiteral("ratio"), 0, 1);
        cross.file = c.string(QStringLiteral("file"));
        cross.reason = c.string(QStringLiteral("reason"));
        // An empty path is allowed here, whatever the status of the shot; any other goes through
        // the same path check as the shot's own file.
        const QString fault =
            cross.file.isEmpty() ? QString() : fileFault(cross.file, QStringLiteral("written"));
        if (!fault.isEmpty())
            c.fault(texts::fieldFault(c.field(QStringLiteral("file")), fault));
        shot.cross = cross;
    }
    if (f.has(QStringLiteral("diff"))) {
        const Fields d = f.at(f.object(QStringLiteral("diff")), f.field(QStringLiteral("diff")));
        ShotDiff diff;
        diff.status = d.string(QStringLiteral("status"));
        diff.changedPixels = d.integer(QStringLiteral("changedPixels"), 0, qint64(1) << 53);
        diff.ratio = d.number(QStringLiteral("ratio"), 0, 1);
        diff.file = d.string(QStringLiteral("file"));
        diff.baseline = d.string(QStringLiteral("baseline"));
        diff.reason = d.string(QStringLiteral("reason"));
        // These words steer manifestDiffers, where any status but "same" counts as a difference,
        // so an unknown one must not get through.
        if (diff.status != u"same" && diff.status != u"changed" && diff.status != u"new")
            d.fault(texts::fieldNotOneOf(
                d.field(QStringLiteral("status")),
                {QStringLiteral("same"), QStringLiteral("changed"), QStringLiteral("new")}, diff.status));
        // The two paths follow the same rule, each reported under its own key; empty ones are
        // skipped.
        for (const QString &key : {QStringLiteral("file"), QStringLiteral("baseline")}) {
            const QString value = key == u"file" ? diff.file : diff.baseline;
            const QString fault = value.isEmpty() ? QString() : fileFault(value, QStringLiteral("written"));
            if (!fault.isEmpty())
                d.fault(texts::fieldFault(d.field(key), fault));
        }
        shot.diff = diff;
    }
    return shot;
}

ManifestPage pageFromJson(const Fields &f)
{
    ManifestPage page;
    page.address = f.string(QStringLiteral("address"));
    page.name = f.string(QStringLiteral("name"));
    page.position = int(f.integer(QStringLiteral("position"), 0, std::numeric_limits<int>::max()));
    page.browser = f.string(QStringLiteral("browser"));
    page.status = f.string(QStringLiteral("status"));
    page.error = f.string(QStringLiteral("error"));
    // Optional: without the key, page.settled keeps the default of ManifestPage.
    if (f.has(QStringLiteral("settled")))
        page.settled = f.boolean(QStringLiteral("settled"));
    if (page.status != u"ok" && page.status != u"failed")
        f.fault(texts::fieldNotOneOf(f.field(QStringLiteral("status")),
                                     {QStringLiteral("ok"), QStringLiteral("failed")}, page.status));
    // The name has to be a single folder name: "a/b", "." and ".." would each lead somewhere other
    // than a folder directly below.
    if (page.name.contains(u'/') || page.name == u"." || page.name == u"..")
        f.fault(texts::fieldNotFolderName(f.field(QStringLiteral("name")), page.name));
    const QJsonArray shots = f.array(QStringLiteral("shots"));
    for (qsizetype i = 0; i < shots.size(); ++i) {
        const QString at = QStringLiteral("%1[%2]").arg(f.field(QStringLiteral("shots")), QString::number(i));
        // One bad entry refuses the whole manifest in the end, so the remaining shots are not
        // read.
        if (!shots[i].isObject()) {
            f.fault(texts::fieldMustBe(at, texts::jsonObject()));
            break;
        }
        page.shots.append(shotFromJson(f.at(shots[i].toObject(), at)));
    }
    return page;
}

// A manifest, like every file of a folder that may come from elsewhere, is not read through a link.
bool readFile(const QString &path, QByteArray *data, QString *error)
{
    const QFileInfo info(path);
    QString cause;
    if (!readFileInside(info.path(), info.fileName(), data, &cause, kMaxManifestBytes)) {
        setError(error, texts::cannotReadFile(displayPath(path), cause));
        return false;
    }
    return true;
}

QJsonObject baselineToJson(const Manifest &manifest)
{
    // Written even when the list is empty, because baselineFromJson requires the array once there
    // is a baseline object.
    QJsonArray missing;
    for (const MissingShot &m : manifest.missing) {
        QJsonObject o{{QStringLiteral("address"), m.address},
                      {QStringLiteral("size"), m.size},
                      {QStringLiteral("file"), m.file},
                      {QStringLiteral("copy"), m.copy}};
        if (!m.engine.isEmpty())
            o.insert(QStringLiteral("engine"), m.engine);
        missing.append(o);
    }
    return QJsonObject{{QStringLiteral("folder"), manifest.baselineFolder},
                       {QStringLiteral("threshold"), manifest.threshold},
                       {QStringLiteral("failRatio"), manifest.failRatio},
                       {QStringLiteral("missing"), missing}};
}

// The comparison of a run, absent from manifests written before there was one.
void baselineFromJson(const Fields &f, const QJsonObject &object, Manifest *m)
{
    // Taken from the raw object, not through f.object, which would report an absent key as a
    // fault. Absent and null both mean no comparison, and m stays as it was.
    const QJsonValue value = object.value(QStringLiteral("baseline"));
    if (value.isUndefined() || value.isNull())
        return;
    if (!value.isObject()) {
        f.fault(texts::fieldMustBeObjectOrNull(QStringLiteral("baseline")));
        return;
    }
    const Fields b = f.at(value.toObject(), QStringLiteral("baseline"));
    m->compared = true;
    m->baselineFolder = b.string(QStringLiteral("folder"));
    m->threshold = b.number(QStringLiteral("threshold"), 0, 1);
    m->failRatio = b.number(QStringLiteral("failRatio"), 0, 1);
    const QJsonArray missing = b.array(QStringLiteral("missing"));
    for (qsizetype i = 0; i < missing.size(); ++i) {
        const QString at = QStringLiteral("baseline.missing[%1]").arg(i);
        if (!missing[i].isObject()) {
            f.fault(texts::fieldMustBe(at, texts::jsonObject()));
            return;
        }
        const Fields s = f.at(missing[i].toObject(), at);
        // The values fill the members of MissingShot in their declared order: address, size,
        // engine, file, copy. Braces evaluate them left to right, so the first bad one in this
        // list is the one reported.
        MissingShot shot{s.string(QStringLiteral("address")), s.string(QStringLiteral("size")),
                         s.has(QStringLiteral("engine")) ? s.string(QStringLiteral("engine")) : QString(),
                         s.string(QStringLiteral("file")), s.string(QStringLiteral("copy"))};
        for (const QString &key : {QStringLiteral("file"), QStringLiteral("copy")}) {
            const QString value = key == u"file" ? shot.file : shot.copy;
            const QString fault = value.isEmpty() ? QString() : fileFault(value, QStringLiteral("written"));
            if (!fault.isEmpty())
                s.fault(texts::fieldFault(s.field(key), fault));
        }
        m->missing.append(shot);
    }
}

} // namespace

QJsonObject manifestToJson(const Manifest &manifest)
{
    QJsonArray pages;
    for (const ManifestPage &page : manifest.pages)
        pages.append(pageToJson(page));
    // A run without shards gets an explicit null, because manifestFromJson treats an absent
    // "shard" as a fault. Shard 2 of 4 becomes index 2, count 4.
    const QJsonValue shard = manifest.shardCount > 0
                                 ? QJsonValue(QJsonObject{{QStringLiteral("index"), manifest.shardIndex},
                                                          {QStringLiteral("count"), manifest.shardCount}})
                                 : QJsonValue(QJsonValue::Null);
    QJsonObject o{
        {QStringLiteral("tool"), kTool},
        {QStringLiteral("version"), manifest.toolVersion},
        {QStringLiteral("browser"), QJsonObject{{QStringLiteral("name"), manifest.browserName},
                                                {QStringLiteral("version"), manifest.browserVersion}}},
        {QStringLiteral("sizes"), QJsonArray::fromStringList(manifest.sizes)},
        {QStringLiteral("fullHeight"), manifest.fullHeight},
        {QStringLiteral("quality"), manifest.quality},
        {QStringLiteral("loadEachSize"), manifest.loadEachSize},
        {QStringLiteral("shard"), shard},
        {QStringLiteral("total"), manifest.total},
        {QStringLiteral("pages"), pages},
    };
    // Runs in other engines than the primary one name them; its alone stay as they always were.
    if (!manifest.engines.isEmpty() && manifest.engines != QStringList{primaryEngine().name}) {
        // "engines" and "browsers" go in together: the reader requires the second whenever it
        // finds the first.
        o.insert(QStringLiteral("engines"), QJsonArray::fromStringList(manifest.engines));
        QJsonArray browsers;
        for (const ManifestBrowser &b : manifest.browsers)
            browsers.append(QJsonObject{{QStringLiteral("engine"), b.engine},
                                        {QStringLiteral("name"), b.name},
                                        {QStringLiteral("version"), b.version}});
        o.insert(QStringLiteral("browsers"), browsers);
    }
    // Only runs compared with a baseline say so: the others stay as they always were.
    if (manifest.compared)
        o.insert(QStringLiteral("baseline"), baselineToJson(manifest));
    return o;
}

bool manifestFromJson(const QJsonObject &object, Manifest *manifest, QString *error)
{
    QString fault;
    const Fields f(object, QString(), &fault);
    const QString tool = f.string(QStringLiteral("tool"));
    // Settled first, so that some other JSON file is called not ours rather than faulted for a
    // missing field. A fault at this point means the field is absent or no string.
    if (!fault.isEmpty() || tool != kTool) {
        setError(error, texts::notOurManifest(kTool, tool));
        return false;
    }

    // Filled locally, so a file that turns out faulty halfway leaves the caller's manifest as it
    // was.
    Manifest m;
    m.toolVersion = f.string(QStringLiteral("version"));
    const Fields browser = f.at(f.object(QStringLiteral("browser")), QStringLiteral("browser"));
    m.browserName = browser.string(QStringLiteral("name"));
    m.browserVersion = browser.string(QStringLiteral("version"));
    const QJsonArray sizes = f.array(QStringLiteral("sizes"));
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        if (!sizes[i].isString()) {
            f.fault(texts::fieldMustBe(QStringLiteral("sizes[%1]").arg(i), texts::jsonString()));
            break;
        }
        m.sizes.append(sizes[i].toString());
    }
    m.fullHeight = f.boolean(QStringLiteral("fullHeight"));
    m.quality = int(f.integer(QStringLiteral("quality"), 1, 100));
    if (f.has(QStringLiteral("loadEachSize")))
        m.loadEachSize = f.boolean(QStringLiteral("loadEachSize"));
    // Read raw because three cases differ: an absent key is a fault, null means no shard and
    // leaves shardCount at its default, and an object is read.
    const QJsonValue shard = object.value(QStringLiteral("shard"));
    if (!shard.isNull() && !shard.isObject()) {
        f.fault(shard.isUndefined() ? texts::noField(QStringLiteral("shard"))
                                    : texts::fieldMustBeObjectOrNull(QStringLiteral("shard")));
    } else if (shard.isObject()) {
        const Fields s = f.at(shard.toObject(), QStringLiteral("shard"));
        // count comes first, as it is the upper bound for index: with a count of 4, index may be 1
        // to 4. A refused count yields 1, which still makes a proper range.
        m.shardCount = int(s.integer(QStringLiteral("count"), 1, 10000));
        m.shardIndex = int(s.integer(QStringLiteral("index"), 1, m.shardCount));
    }
    m.total = int(f.integer(QStringLiteral("total"), 0, std::numeric_limits<int>::max()));
    const QJsonArray pages = f.array(QStringLiteral("pages"));
    // Ends at the first fault, even one from a field above, since nothing read later could change
    // the result.
    for (qsizetype i = 0; i < pages.size() && fault.isEmpty(); ++i) {
        const QString at = QStringLiteral("pages[%1]").arg(i);
        if (!pages[i].isObject()) {
            f.fault(texts::fieldMustBe(at, texts::jsonObject()));
            break;
        }
        m.pages.append(pageFromJson(f.at(pages[i].toObject(), at)));
    }
    baselineFromJson(f, object, &m);
    if (object.contains(QStringLiteral("engines"))) {
        const QJsonArray engines = f.array(QStringLiteral("engines"));
        for (qsizetype i = 0; i < engines.size(); ++i) {
            const QString engine = engines[i].toString();
            if (!knownEngines().contains(engine)) {
                f.fault(texts::fieldUnknownEngine(QStringLiteral("engines[%1]").arg(i), engine));
                break;
            }
            m.engines.append(engine);
        }
        const QJsonArray browsers = f.array(QStringLiteral("browsers"));
        for (qsizetype i = 0; i < browsers.size(); ++i) {
            // An entry that is no object reads as an empty one, so the fault names its first
            // field, such as "browsers[0].engine", as absent.
            const Fields b = f.at(browsers[i].toObject(), QStringLiteral("browsers[%1]").arg(i));
            m.browsers.append({b.string(QStringLiteral("engine")), b.string(QStringLiteral("name")),
                               b.string(QStringLiteral("version"))});
        }
    }

    if (!fault.isEmpty()) {
        setError(error, fault);
        return false;
    }
    // manifest may be null, for a caller who just wants to know whether the object is valid.
    if (manifest)
        *manifest = m;
    return true;
}

bool writeManifest(const QString &path, const Manifest &manifest, QString *error)
{
    QString cause;
    // The manifest's own folder is passed as the root of the write, matching readFile, which reads
    // the file relative to that folder.
    if (!writeFileAtomically(path, QJsonDocument(manifestToJson(manifest)).toJson(QJsonDocument::Indented),
                             &cause, Durability::Wait, QFileInfo(path).path())) {
        setError(error, texts::cannotWriteFile(displayPath(path), cause));
        return false;
    }
    return true;
}

bool readManifest(const QString &path, Manifest *manifest, QString *error)
{
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone looks absent. The isSymLink test
    // sends it on to readFile, whose message then tells of the read instead of claiming there is
    // no manifest.
    if (!info.exists() && !info.isSymLink()) {
        setError(error, texts::noManifestFile(displayPath(path)));
        return false;
    }
    QByteArray data;
    if (!readFile(path, &data, error))
        return false;
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError) {
        setError(error, texts::fileNotJson(displayPath(path), parse.errorString(), parse.offset));
        return false;
    }
    if (!document.isObject()) {
        setError(error, texts::fileNotManifest(displayPath(path)));
        return false;
    }
    QString cause;
    // cause holds the fault inside the document, for example one at "pages[0].status"; the path of
    // the file is added to it below.
    if (!manifestFromJson(document.object(), manifest, &cause)) {
        setError(error, texts::inFile(displayPath(path), cause));
        return false;
    }
    return true;
}

bool manifestHasFailures(const Manifest &manifest)
{
    // A page that is "ok" still counts when one of its shots is not "written". A manifest without
    // pages has no failures.
    return std::any_of(manifest.pages.cbegin(), manifest.pages.cend(), [](const ManifestPage &page) {
        return page.status != u"ok" ||
               std::any_of(page.shots.cbegin(), page.shots.cend(),
                           [](const ManifestShot &shot) { return shot.status != u"written"; });
    });
}

bool manifestDiffers(const Manifest &manifest)
{
    if (!manifest.compared)
        return false;
    // An entry in missing is a difference by itself, before a single diff is looked at. Among the
    // shots present, "changed" and "new" count, while one without a diff does not.
    if (!manifest.missing.isEmpty())
        return true;
    return std::any_of(manifest.pages.cbegin(), manifest.pages.cend(), [](const ManifestPage &page) {
        return std::any_of(page.shots.cbegin(), page.shots.cend(), [](const ManifestShot &shot) {
            return shot.diff && shot.diff->status != u"same";
        });
    });
}

} // namespace rv
