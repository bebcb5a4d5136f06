#pragma once
// Running the capture tool as scripts run it: the built binary in its own process, its output
// and exit code, and what it wrote.
#include "core/jpegfile.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ToolRun
{
    int exitCode = -1;
    bool finished = false; // a normal exit within the time allowed (no crash, no hang)
    QByteArray out, err;
    QStringList outLines() const
    {
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString errText() const { return QString::fromUtf8(err); }
};

// Starts the tool as a script would on a machine without a display.
inline void startTool(QProcess &p, const QStringList &args, const QString &workDir,
                      const QString &program = QStringLiteral(CAPTURE_TOOL),
                      const QProcessEnvironment &extra = QProcessEnvironment())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tool must choose the offscreen platform itself
    env.insert(extra);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.start(program, args);
}

// Runs the tool to its end.
inline ToolRun runTool(const QStringList &args, const QString &workDir,
                       const QString &program = QStringLiteral(CAPTURE_TOOL),
                       const QProcessEnvironment &extra = QProcessEnvironment())
{
    QProcess p;
    startTool(p, args, workDir, program, extra);
    ToolRun run;
    run.finished = p.waitForFinished(240000) && p.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        p.kill();
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

inline QImage decodeJpeg(const QString &path)
{
    rv::JpegImage jpeg;
    if (!jpeg.load(path))
        return QImage();
    return jpeg.image();
}

inline QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

inline QString errorLines(const ToolRun &run)
{
    return QStringLiteral("exit %1, stderr:\n%2").arg(run.exitCode).arg(run.errText());
}
