#pragma once
#include <QSize>
#include <QString>
#include <QStringList>

// Every text of core that a person reads (the tools' messages and help, the comparison program's
// lines, the window's texts of core's making), in one place; the browser layer's are in
// enginetexts, the capture tool's own in tooltexts. Texts that name the engines are made from
// their table (engines.h). Paths come as they are to be shown.
namespace rv {

// The window's texts for size entries, by the names the window gives them.
inline const QString kCustomSizeEntry = QStringLiteral("Другой...");
inline const QString kMsgBadFormat = QStringLiteral("Разрешение указано в неверном формате!");
inline const QString kMsgBadWidth = QStringLiteral("Неправильно указана ширина!");
inline const QString kMsgBadHeight = QStringLiteral("Неправильно указана высота!");
inline const QString kMsgBadScale = QStringLiteral("Неправильно указан масштаб!");

} // namespace rv

namespace rv::texts {

// Lists in a sentence: "chromium, firefox или webkit", "Firefox и WebKit".
QString orList(const QStringList &items);
QString andList(const QStringList &items);
// An option of a help text: the option at the left, the text beside it wrapped below.
QString helpOption(const QString &option, const QString &text);

// Files.
QString cannotWriteFile(const QString &path, const QString &cause);
QString cannotReadFile(const QString &path, const QString &cause);
QString cannotOpenFile(const QString &path, const QString &cause);
QString cannotCreateFolder(const QString &path);
QString fileReadOnly();
QString deviceFull();
QString noFileNamed();
// Files of folders from elsewhere (safepath).
QString notAFolder(const QString &path);
QString notARegularFile(const QString &path);
QString folderNotMadeInside(const QString &path);
QString fileTooLargeAt(const QString &path);
QString linkRefused(const QString &path);
QString pathHasBackslash(const QString &relative);
QString pathNotRelative(const QString &relative);
QString pathLeavesFolder(const QString &relative);

// Pictures.
QString noImageToSave();
QString imageTooLargeForJpeg(int width, int height, int most);
QString noMemoryToConvert();
QString jpegCompressionFailed(const QString &message);
QString fileTooLarge();
QString fileEmpty();
QString notJpegOrPng();
QString pngUnreadable(const QString &message);
QString pngTooLarge();
QString pngBroken(const QString &message);
QString jpegHeaderUnreadable();
QString jpegBroken();
QString noDiffPicture();
QString pngNotEncoded(const QString &message);

// Comparison.
QString baselineBroken();
QString newShotBroken();
QString baselineUnreadable(const QString &cause);
QString newShotUnreadable(const QString &cause);
QString widthChanged(int from, int to);
QString heightChanged(int from, int to);
QString noReportTemplate();
QString reportComparedHeading();
QString reportShotsHeading();
QString missingFromRun();
// A page that never settled within its time-out, taken as it was then.
QString pageNotSettled();

// The window's snapshot run.
QString loadingProgress(qint64 percent);
QString entryCancelled();
QString snapshotRunCancelled();
QString snapshotRunIncomplete();
QString sizesWithoutPreview(qsizetype skipped, int total);
QString andMore(qsizetype more);
QString entriesWithReason(const QString &entries, const QString &reason);
QString otherSizesWithoutPreview(qsizetype unlisted);

// Site lists.
QString sitemapTooLarge(qint64 most);
QString zlibNotReady();
QString gzipTrailing();
QString gzipCut();
QString gzipBroken(const QString &message);
QString notASitemap(const QString &root);
QString xmlError(qint64 line, qint64 column, const QString &message);

// The manifest: what is wrong with a field, named by its place ("pages[2].shots[0].file").
QString jsonString();
QString jsonBoolean();
QString jsonInteger(qint64 min, qint64 max);
QString jsonNumber(double min, double max);
QString jsonObject();
QString jsonArray();
QString jsonArrayOfAtMost(int most);
QString fieldMustBe(const QString &field, const QString &what);
QString fieldMustBeObjectOrNull(const QString &field);
QString noField(const QString &field);
QString fieldNotOneOf(const QString &field, const QStringList &values, const QString &value);
QString fieldFault(const QString &field, const QString &fault);
QString fieldUnknownEngine(const QString &field, const QString &engine);
QString fieldNotFolderName(const QString &field, const QString &name);
QString writtenShotWithoutFile();
QString notOurManifest(const QString &tool, const QString &value);
QString noManifestFile(const QString &path);
QString fileNotJson(const QString &path, const QString &error, qint64 offset);
QString fileNotManifest(const QString &path);
QString inFile(const QString &path, const QString &cause);

// --merge: the shard folders.
QString noShardFolders();
QString shardWithoutManifest(const QString &folder, const QString &manifest);
QString shardsDifferInSizes(const QString &first, const QString &folder, const QString &firstSizes,
                            const QString &sizes);
QString shardsDifferInFullHeight(const QString &first, const QString &folder);
QString shardsDifferInLoading(const QString &first, const QString &folder);
QString shardsDifferInQuality(const QString &first, const QString &folder, int firstQuality, int quality);
QString addressTwiceInShard(const QString &address, const QString &folder);
QString addressInTwoShards(const QString &address, const QString &first, const QString &folder);
QString nameOfTwoAddresses(const QString &name, const QString &firstAddress, const QString &firstFolder,
                           const QString &address, const QString &folder);
QString fileInTwoShards(const QString &file, const QString &first, const QString &folder);
QString shardFileMissing(const QString &folder, const QString &file);
QString shardFileUnreadable(const QString &folder, const QString &file, const QString &cause);
QString shardFileNotPicture(const QString &folder, const QString &file, const QString &cause);
QString shardPictureWrongSize(const QString &folder, const QString &file, QSize picture, QSize manifest);

// Both tools' arguments.
QString unknownOption(const QString &typed);
QString badThreshold(const QString &value);
QString badFailRatio(const QString &value);

// The capture tool's arguments.
QString badQuality(const QString &value);
QString badAnimations(const QString &value);
QString badClock(const QString &value);
QString emptySelector(const QString &option);
QString badMaskColor(const QString &value);
QString styleNotRead(const QString &path, const QString &cause);
QString styleTooLarge(const QString &path, qint64 most);
QString badDelay(const QString &value);
QString badWaitUntil(const QString &value);
QString noWaitForSelector();
QString badTimeout(const QString &value);
QString noBrowserGiven();
QString badJobs(const QString &value);
QString badScaleOption(const QString &value);
QString userAgentWithLevel();
QString badLevel(const QString &value);
QString noOutFolder();
QString noBaselineGiven();
QString updateWithoutBaseline();
QString thresholdWithoutBaseline();
QString mergeWithList();
QString mergeWithBaseline();
QString mergeWithoutOut();
QString mergeWithoutFolders();
QString badBrowserUrl(const QString &value);
QString browserWithBrowserUrl();
QString noUrlsFile();
QString noSitemapGiven();
QString badShard(const QString &value);
QString shardWithoutList();
QString shardWithUpdate();
QString noAddress();
QString emptyAddress();
QString badSize(const QString &entry, const QString &error);
// The engines (--engine, --cross-check, --browser-url, --browser).
QString unknownEngine(const QString &name);
QString noEngineGiven();
QString crossCheckNeedsPrimary();
QString remoteOnlyFor();
// levels: the emulation levels --level takes, as the help lists them.
QString captureUsage(const QString &levels);

// The comparison program (resolvista-diff).
QString diffPrefix();
QString diffHelpHint();
QString noDiffOutFolder();
QString badDiffJobs(const QString &value);
QString twoPicturesNeeded();
QString extraArgument(const QString &argument);
QString emptyPicturePath();
QString diffUsage();
QString pairNew(const QString &name);
QString pairMissing(const QString &name);
QString pairChangedBecause(const QString &name, const QString &reason);
QString pairChanged(const QString &name, const QString &percent, qint64 pixels);
QString diffPictureNotWrittenNote(const QString &cause);
QString noSuchFileOrFolder(const QString &path);
QString folderAgainstFile(const QString &base, const QString &next);
QString notAPicture(const QString &path, const QString &cause);
QString folderUnreadable(const QString &folder, const QString &cause);
QString comparisonHeading(const QString &base, const QString &next);
QString pairsSummary(qsizetype pairs, int changed, int added, int missing, int same, int broken, qint64 ms);

} // namespace rv::texts
