#pragma once
#include "engine/snapshot.h"

#include <QSize>

// Snapshots taken while this lives give up after ms, so that a test of an engine that never
// answers does not wait the real budget.
class ShortSnapshotBudget
{
public:
    explicit ShortSnapshotBudget(int ms)
    {
        rv::setSnapshotBudget([ms](QSize) { return ms; });
    }
    ~ShortSnapshotBudget() { rv::setSnapshotBudget({}); }
    ShortSnapshotBudget(const ShortSnapshotBudget &) = delete;
    ShortSnapshotBudget &operator=(const ShortSnapshotBudget &) = delete;
};
