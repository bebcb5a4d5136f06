#pragma once
#include "core/manifest.h"

#include <QString>
#include <QStringList>

namespace rv {

// --merge: the folders of finished shards into one output folder. Every manifest is read and
// checked first (the same sizes, full height and quality; no address twice; no name meeting
// another address's); on any refusal nothing is written. Then every written shot's file is copied
// to OUT/file (each atomically), and one manifest with the pages in the whole list's order, no
// shard, and toolVersion as given is written. written: the copied paths (OUT-prefixed), in order.
// The comparisons' pictures (difference pictures, copies of baselines, the engines' cross-checks)
// go along, and with report (or shards compared with a baseline or across engines) OUT/report.html
// is written.
// Shard folders come from other jobs: their files are read without following a link (safepath),
// each must be a picture (a shot of the size its manifest gives), and nothing in OUT is written
// through a link. result: the merged manifest.
bool mergeShards(const QStringList &folders, const QString &outDir, const QString &toolVersion,
                 QStringList *written, QString *error, bool report = false, Manifest *result = nullptr);

} // namespace rv
