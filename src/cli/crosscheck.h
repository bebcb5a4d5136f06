#pragma once
#include "core/captureargs.h"
#include "core/comparison.h"
#include "core/manifest.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

namespace rv {

// --cross-check: each engine's picture of a page and size against Chromium's, with the comparison of
// resolvista-diff, as soon as both are written: a layout that breaks in one engine only shows at a
// glance. The outcome goes in each shot's "cross" object and the report; it does not change the exit
// code (engines always differ a little: fonts, anti-aliasing).
class CrossCheckRun
{
public:
    explicit CrossCheckRun(const CaptureArgs &args);
    ~CrossCheckRun();

    // A shot written to OUT/file in an engine; name is the page's folder (empty for one address).
    void shotWritten(const QString &address, const QString &name, const QString &size, const QString &engine,
                     const QString &file);
    // After the last shot: waits for the comparisons and puts them in the manifest.
    void finish(Manifest *manifest, QStringList *written, QStringList *lines);

private:
    struct Pending;
    void compare(const QString &key, const QString &engine, const QString &chromiumFile, const QString &file);

    CaptureArgs m_args;
    QString m_outDir;
    // page and size -> engine -> its file
    QHash<QString, QHash<QString, QString>> m_files;
    QHash<QString, std::shared_ptr<Pending>> m_pending; // page, size and engine
    std::unique_ptr<ComparisonQueue> m_queue;
};

} // namespace rv
