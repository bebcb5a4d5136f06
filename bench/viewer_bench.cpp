// Times the results viewer: one re-layout in each display mode with a snapshot loaded, and one
// load plus first display of a snapshot file. The browser control is a do-nothing stand-in.
#include "benchutil.h"
#include "core/jpegfile.h"
#include "engine/browserview.h"
#include "engine/enginesettings.h"
#include "ui/dialogs.h"
#include "ui/mainform.h"
#include "ui/pagecontrol.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

namespace {

// Each callback runs before the call that took it returns, with nullopt or a default PagePicture,
// so code waiting for an answer gets one at once and no page work enters the timings.
class IdleBrowser : public BrowserView
{
public:
    bool Navigate(const QString &, QString *) override { return true; }
    void Stop() override {}
    bool DocumentLoaded() const override { return false; }
    quint64 LoadGeneration() const override { return 0; }
    void MeasurePage(std::function<void(std::optional<rv::PageMetrics>)> done) override
    {
        done(std::nullopt);
    }
    void Capture(const rv::CaptureOptions &, std::function<void(PagePicture)> done) override { done({}); }
    void ReadUserAgent(std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
    void AnswerDialog(bool, const QString &) override {}
    void ChooseFiles(const QStringList &) override {}
    void SaveDownload(const QString &) override {}
};

// Format_RGB32 images start with undefined pixels, so the bands have to cover the whole height:
// the step equals the band height, and 1080 rows take 27 bands. The hue moves 23 degrees per band
// and wraps at 360, so band 16 gets 368 % 360 = 8.
QImage sample(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    for (int y = 0; y < h; y += 40)
        p.fillRect(0, y, w, 40, QColor::fromHsv((y / 40 * 23) % 360, 120, 230));
    p.setPen(Qt::black);
    for (int x = 0; x < w; x += 64)
        p.drawLine(x, 0, x, h);
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // QTemporaryDir creates only its own folder; the subfolder must exist before the two files are
    // written into it.
    QDir().mkpath(dir.filePath(QStringLiteral("previews")));
    QString error;
    rv::writeJpegFile(sample(1920, 1080), dir.filePath(QStringLiteral("previews/1920x1080.jpg")), 90, &error);
    rv::writeJpegFile(sample(1080, 1920), dir.filePath(QStringLiteral("previews/1080x1920.jpg")), 90, &error);

    Dialogs dialogs;
    EngineSettings settings(QStringLiteral("bench"), dir.filePath(QStringLiteral("engine.ini")));
    // Declared after dir, settings and dialogs, so it is destroyed before the objects it was
    // given.
    TMainForm form(dir.path() + QLatin1Char('/'), &settings, &dialogs, [] { return new IdleBrowser; });
    form.show();
    form.PageControl1->SetActivePageIndex(1);
    form.PageControl1Change();
    // Handles the events pending from showing the window, so that they don't fall into the first
    // timed run.
    QCoreApplication::processEvents();
    QTextStream out(stdout);
    const int runs = 41;

    // Load plus first display: select the file, lay out (mode 0), paint.
    QList<double> loads;
    for (int i = 0; i < runs; ++i) {
        form.PreviewList->setCurrentRow(-1);
        form.PreviewList->setCurrentRow(i % 2); // alternate, so each selection loads a file
        QElapsedTimer t;
        t.start();
        // Only this change is timed. Selecting the current row again would signal no change, so
        // the other row is selected first: for i = 0 row 0 untimed, then row 1 timed; for i = 1
        // the reverse.
        form.PreviewList->setCurrentRow(i % 2 ? 0 : 1);
        // repaint() paints before it returns, while update() would only queue the painting outside
        // the measured time.
        form.repaint();
        loads << t.nsecsElapsed() / 1e6;
    }
    out << "load + first display (1080x1920 / 1920x1080 alternately): median "
        << QString::number(median(loads), 'f', 2) << " ms\n";

    for (const QString &name : {QStringLiteral("1920x1080.jpg"), QStringLiteral("1080x1920.jpg")}) {
        const auto items = form.PreviewList->findItems(name, Qt::MatchExactly);
        // first() needs a non-empty list, so the names above must match the written files exactly.
        form.PreviewList->setCurrentItem(items.first());
        for (int mode = 0; mode < 4; ++mode) {
            form.PreviewMode->setCurrentIndex(mode);
            form.PreviewModeChange();
            // Paints once untimed, so the switch to a new mode is not counted in its median.
            form.repaint();
            QList<double> times;
            for (int i = 0; i < runs; ++i) {
                // A resize of the window is what makes the viewer lay out again most often.
                form.resize(i % 2 ? 1053 : 1060, 553);
                // Started after the resize, which alternates between widths 1060 and 1053, so only
                // the explicit re-layout and paint are measured.
                QElapsedTimer t;
                t.start();
                form.PreviewModeChange();
                form.repaint();
                times << t.nsecsElapsed() / 1e6;
            }
            out << name << " mode " << mode << " (" << form.PreviewMode->currentText()
                << "): re-layout + paint median " << QString::number(median(times), 'f', 2) << " ms\n";
        }
    }
    return 0;
}
