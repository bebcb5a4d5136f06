#pragma once
#include "core/picturediff.h"

#include <QString>
#include <QStringList>
#include <optional>

class QCommandLineParser;

namespace rv {

// Exit codes of the comparison program (and the capture tool's comparison with a baseline).
inline constexpr int kExitChanged = 5; // something differs from the baseline

struct DiffArgs
{
    QString base;   // a picture or a folder
    QString next;   // the same kind
    QString outDir; // difference pictures and report.html; empty: none written
    DiffOptions diff;
    double failRatio = 0.0;
    std::optional<int> jobs; // threads; by default one a core
    bool help = false;
    bool version = false;
};

struct DiffArgsResult
{
    DiffArgs args;
    QString error; // empty when usable
    bool ok() const { return error.isEmpty(); }
};

DiffArgsResult parseDiffArgs(const QStringList &arguments);
// A decimal number from 0 to 1 with a point, as --threshold and --fail-ratio take it.
std::optional<double> parseShare(const QString &text);
// Why arguments the parser refused do not do, as both programs say it: an option it does not know
// is named as it was typed (the parser names it without its dashes and value).
QString argumentsError(const QCommandLineParser &parser, const QStringList &arguments);

} // namespace rv
