#pragma once
#include "core/captureargs.h"
#include "core/comparison.h"
#include "core/manifest.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace rv {

// The comparison of a capture run with a baseline folder (--baseline): the layout of an earlier run
// (its manifest pairs the shots by address and size), or a plain folder of SIZE.jpg for one address.
// Each shot is compared as soon as it is written, away from the thread that drives the browser;
// at the end the manifest gets each shot's outcome and the baseline's shots the run did not take,
// and with --update-baseline the new and changed shots become the baseline. Files of the baseline
// are only ever read, but for that update.
class BaselineRun
{
public:
    explicit BaselineRun(const CaptureArgs &args);
    ~BaselineRun();

    // Checks the folder (made when the update asks for it) and reads its manifest; false with the
    // reason, before anything is loaded.
    bool open(QString *error);
    // This run's pages (a shard's part of the list) and the whole list's addresses and names, so
    // that a shard leaves the other shards' pages of the baseline alone.
    void setPages(const QStringList &addresses, const QStringList &names, const QStringList &allAddresses,
                  const QStringList &allNames);
    // A shot written to OUT/file (relative, '/' separated) in an engine: compared in the background
    // with the baseline's shot of that engine.
    // masks: the boxes the shot's masks painted over, counted as the same (with the baseline's).
    void shotWritten(const QString &address, const QString &size, const QString &engine, const QString &file,
                     const QList<QRect> &masks = {});
    // After the last shot: waits for the comparisons and puts their outcomes in the manifest; the
    // pictures the report needs of the baseline (changed and missing shots) are copied beside the
    // run's. written gets every file this wrote, lines the messages for standard error.
    void finish(Manifest *manifest, QStringList *written, QStringList *lines);
    // Something differs from the baseline: a changed, new or missing shot.
    bool differs() const { return m_differs; }
    // --update-baseline: the run's new and changed shots into the baseline folder (each replaced
    // whole), and its manifest, when it has one or was made now. False with the first failure.
    bool update(const Manifest &manifest, QStringList *written, QString *error);

private:
    struct Taken;
    struct BaseShot
    {
        QString address;
        QString size;
        QString engine; // "chromium", "firefox", "webkit"
        QString file;   // relative to the baseline folder
        QList<QRect> masks = {};
    };
    QString key(const QString &address, const QString &size, const QString &engine) const;
    bool ours(const QString &address, const QString &name) const;
    // A copy of a baseline picture for the report, beside the run's own files.
    QString copyForReport(const QString &baseFile, const QString &relative, QStringList *written,
                          QString *cause) const;

    CaptureArgs m_args;
    QString m_dir; // absolute
    QString m_outDir;
    bool m_siteRun = false;
    bool m_created = false;
    bool m_hasManifest = false;
    bool m_baseOnePage = false; // the baseline is a run of one address: its sizes pair by size alone
    Manifest m_base;
    QList<BaseShot> m_baseShots;        // every picture of the baseline
    QHash<QString, qsizetype> m_baseAt; // key -> its place in m_baseShots
    QSet<QString> m_pageAddresses, m_pageNames, m_allAddresses, m_allNames;
    QHash<QString, std::shared_ptr<Taken>> m_taken; // key -> what became of the run's shot
    std::unique_ptr<ComparisonQueue> m_queue;
    bool m_differs = false;
};

} // namespace rv
