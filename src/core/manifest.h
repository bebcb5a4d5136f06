#pragma once
#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

// manifest.json of a capture run: what was asked for, what was written, what failed. Written
// atomically at the end of every run; read back to merge the folders of CI shards (shardmerge).
namespace rv {

// The manifest's name in a run's folder.
inline const QString kManifestFile = QStringLiteral("manifest.json");

// How a shot compares with the baseline's picture of it.
struct ShotDiff
{
    QString status; // "same", "changed", or "new" when the baseline has no such shot
    qint64 changedPixels = 0;
    double ratio = 0;
    QString file;     // the difference picture, relative to the output folder; empty: none
    QString baseline; // the baseline's picture as it was (changed shots), relative to the output folder
    QString reason;   // a change of size, a baseline that does not read, a picture that was not written
};

// How a shot of another engine compares with Chromium's of the same page and size (--cross-check).
struct CrossCheck
{
    qint64 changedPixels = 0;
    double ratio = 0;
    QString file;   // the difference picture, relative to the output folder; empty: none
    QString reason; // a change of size, a picture that does not read
};

struct ManifestShot
{
    QString size;  // the size entry as given ("390x844@3")
    QString file;  // relative to the output folder, '/' separated
    int width = 0; // pixels written; 0 when failed
    int height = 0;
    QString status; // "written" or "failed"
    QString error;  // empty when written
    qint64 ms = 0;
    std::optional<ShotDiff> diff;    // when the run was compared with a baseline and the shot written
    QString engine;                  // "firefox", "webkit"; empty: Chromium
    std::optional<CrossCheck> cross; // against Chromium's shot, with --cross-check
    // The boxes --mask painted over, in the file's pixels: counted as the same in comparisons.
    QList<QRect> masks = {};
};

// The browser of one engine, as it named itself.
struct ManifestBrowser
{
    QString engine;
    QString name;
    QString version;
};

// A shot of the baseline that the run did not take.
struct MissingShot
{
    QString address; // the baseline's page; empty for a folder without a manifest
    QString size;    // its size entry, or empty when not known
    QString engine;  // empty: Chromium
    QString file;    // relative to the baseline folder
    QString copy;    // the picture copied into the output folder for the report; empty: none
};

struct ManifestPage
{
    QString address;
    QString name;     // folder of its files in the output folder; empty when they lie in it directly
    int position = 0; // in the whole (unique) list, from 0: merged shards keep the whole run's order
    QString browser;  // which browser took it: "local", or the remote endpoint without its query
    QString status;   // "ok" or "failed"
    QString error;
    // False when the page never settled within its time-out (requests, or a picture that kept
    // changing) and was taken as it was then; a manifest without the field is of settled pages.
    bool settled = true;
    QList<ManifestShot> shots;
};

struct Manifest
{
    QString toolVersion;
    QString browserName;             // "HeadlessChrome", from the product the browser reports
    QString browserVersion;          // "156.0.8078.149"
    QStringList sizes;               // the size entries, in order
    QStringList engines;             // those the run took its sizes in; empty: Chromium alone
    QList<ManifestBrowser> browsers; // one an engine, when there are others than Chromium
    bool fullHeight = false;
    int quality = 90;
    // Every size was loaded afresh at that size (--load-each-size); else each page once, at the
    // first size. Manifests written before it was said read as false.
    bool loadEachSize = false;
    int shardIndex = 0; // 0 when the run was not a shard
    int shardCount = 0;
    int total = 0; // addresses in the whole unique list
    QList<ManifestPage> pages;
    // The comparison with a baseline, when there was one.
    bool compared = false;
    QString baselineFolder; // absolute
    double threshold = 0.1;
    double failRatio = 0;
    QList<MissingShot> missing;
};

QJsonObject manifestToJson(const Manifest &manifest);
// False with the reason when the object is not a manifest of ours, or a file it names is absolute
// or leaves the folder.
bool manifestFromJson(const QJsonObject &object, Manifest *manifest, QString *error);

// Written as indented UTF-8 JSON through writeFileAtomically.
bool writeManifest(const QString &path, const Manifest &manifest, QString *error);
bool readManifest(const QString &path, Manifest *manifest, QString *error);

// How a run ended, by its manifest (a merge of shards exits as the whole run would have): a page or
// shot that failed; a shot that differs from the baseline, is new to it, or one it lacks.
bool manifestHasFailures(const Manifest &manifest);
bool manifestDiffers(const Manifest &manifest);

} // namespace rv
