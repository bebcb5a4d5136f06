#include "cli/capturetool.h"

#include "core/heightfit.h"
#include "core/jpegfile.h"
#include "core/monitorview.h"
#include "core/previewname.h"
#include "engine/webview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QScrollArea>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Every answer of the engine comes within its own waits (WebView::kEngineWaitMs per step); this is
// only a guard against one that never comes. A whole tall page takes a while to grab.
constexpr int kAnswerWaitMs = 120'000;

void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

CaptureTool::CaptureTool(const rv::CaptureArgs &args, const QString &userAgent)
    : m_args(args), m_area(std::make_unique<QScrollArea>())
{
    // The engine draws only for a shown view: it sits in a scroll area as in the window, shown
    // to Qt but never mapped on a desktop.
    m_area->setAttribute(Qt::WA_DontShowOnScreen);
    m_area->resize(1053, 465);
    m_view = new WebView(userAgent);
    m_area->setWidget(m_view);
    if (m_args.mockup)
        m_monitor = QImage(QStringLiteral(":/MONITORIMAGE"));
}

CaptureTool::~CaptureTool() = default;

QString CaptureTool::sizeProblem(const QString &entry, qint64 width, qint64 height)
{
    if (!rv::isPlainFileName(entry))
        return QStringLiteral("имя файла не может содержать \"/\", \"\\\" или \":\"");
    const qint64 maxWidth = std::min<qint64>(BrowserView::kMaxWidth, rv::kMaxJpegSide);
    const qint64 maxHeight = std::min<qint64>(BrowserView::kMaxHeight, rv::kMaxJpegSide);
    if (width < 1 || width > maxWidth || height < 1 || height > maxHeight)
        return QStringLiteral("размер %1x%2 недоступен: ширина от 1 до %3, высота от 1 до %4")
            .arg(width)
            .arg(height)
            .arg(maxWidth)
            .arg(maxHeight);
    if (width * height > BrowserView::kMaxArea)
        return QStringLiteral("размер %1x%2 недоступен: больше %3 точек")
            .arg(width)
            .arg(height)
            .arg(BrowserView::kMaxArea);
    return QString();
}

bool CaptureTool::load(QString *error)
{
    QString cause;
    QWebEnginePage *page = m_view->engineView()->page();
    const QMetaObject::Connection failed =
        QObject::connect(page, &QWebEnginePage::loadingChanged, [&cause](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && cause.isEmpty())
                cause = info.errorString();
        });
    const bool answered = rv::waitForAnswer(
        [this, error](std::function<void()> done) {
            QObject::connect(m_view, &BrowserView::DocumentComplete, m_view, done, Qt::SingleShotConnection);
            if (!m_view->Navigate(m_args.address, error))
                done();
        },
        m_args.timeoutS * 1000);
    QObject::disconnect(failed);
    if (!answered) {
        m_view->Stop();
        *error = QStringLiteral("Не удаётся загрузить \"%1\": время ожидания (%2 с) истекло")
                     .arg(m_args.address)
                     .arg(m_args.timeoutS);
        return false;
    }
    if (!error->isEmpty())
        return false; // the address could not be turned into one to load
    if (!m_view->DocumentLoaded()) {
        *error =
            QStringLiteral("Не удаётся загрузить \"%1\": %2")
                .arg(m_args.address, cause.isEmpty() ? QStringLiteral("страница не загрузилась") : cause);
        return false;
    }
    return true;
}

bool CaptureTool::captureOne(const rv::CaptureSize &size, QStringList *written, QString *note, QString *error)
{
    if (const QString problem = sizeProblem(size.entry, size.width, size.height); !problem.isEmpty()) {
        *error = problem;
        return false;
    }
    m_view->SetWidth(size.width);
    m_view->SetHeight(size.height);
    int wantedHeight = size.height;
    if (m_args.fullHeight) {
        std::optional<rv::PageMetrics> metrics;
        QPointer<WebView> view = m_view;
        const bool answered = rv::waitForAnswer(
            [view, &metrics](std::function<void()> done) {
                view->MeasurePage([&metrics, done](std::optional<rv::PageMetrics> m) {
                    metrics = std::move(m);
                    done();
                });
            },
            kAnswerWaitMs);
        // As in the window: a page whose height cannot be read keeps the entry's height.
        const std::optional<qint32> fitted = answered && metrics ? rv::fittedHeight(*metrics) : std::nullopt;
        if (fitted) {
            wantedHeight = *fitted;
            if (const QString problem = sizeProblem(size.entry, size.width, wantedHeight);
                !problem.isEmpty()) {
                *error = QStringLiteral("высота страницы: %1").arg(problem);
                return false;
            }
            m_view->SetHeight(wantedHeight);
        } else {
            *note = QStringLiteral("высота страницы не прочитана, взята высота из размера");
        }
    }
    const QSize wanted(size.width, wantedHeight);
    if (m_view->size() != wanted) {
        *error =
            QStringLiteral("окно просмотра не приняло размер %1x%2").arg(wanted.width()).arg(wanted.height());
        return false;
    }

    QImage picture;
    QPointer<WebView> view = m_view;
    const bool answered = rv::waitForAnswer(
        [view, &picture](std::function<void()> done) {
            view->Capture([&picture, done](QImage image) {
                picture = std::move(image);
                done();
            });
        },
        kAnswerWaitMs);
    if (!answered || picture.isNull() || picture.size() != wanted) {
        *error = QStringLiteral("браузер не отдал снимок страницы");
        return false;
    }

    const QDir dir(m_args.outDir);
    const QString jpegPath = dir.filePath(size.entry + QStringLiteral(".jpg"));
    if (!rv::writeJpegFile(picture, jpegPath, m_args.quality, error))
        return false;
    written->append(jpegPath);
    if (m_args.mockup) {
        const QString mockupPath = dir.filePath(size.entry + QStringLiteral("-monitor.png"));
        if (!writeMockup(jpegPath, mockupPath, error))
            return false;
        written->append(mockupPath);
    }
    return true;
}

bool CaptureTool::writeMockup(const QString &jpegPath, const QString &path, QString *error)
{
    auto fail = [&](const QString &cause) {
        *error = QStringLiteral("Не удаётся записать файл \"%1\": %2")
                     .arg(QFileInfo(path).absoluteFilePath(), cause);
        return false;
    };
    // The picture as the window's results viewer shows it: decoded from the written file.
    rv::JpegImage jpeg;
    if (!jpeg.load(jpegPath) || jpeg.image().isNull())
        return fail(QStringLiteral("снимок \"%1\" не читается").arg(shownPath(jpegPath)));
    if (m_monitor.isNull())
        return fail(QStringLiteral("нет изображения монитора"));
    const QImage mockup = rv::composeMonitorMockup(jpeg.image(), m_monitor);
    if (mockup.isNull())
        return fail(QStringLiteral("недостаточно памяти"));
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (!mockup.save(&file, "PNG")) {
        const QString cause = file.error() != QFileDevice::NoError ? file.errorString()
                                                                   : QStringLiteral("ошибка кодирования PNG");
        file.cancelWriting();
        return fail(cause);
    }
    // commit() renames even when its own flush fails: a full disk would put a cut file in place.
    if (!file.flush()) {
        const QString cause = file.errorString();
        file.cancelWriting();
        return fail(cause);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

int CaptureTool::run(const QList<rv::CaptureSize> &sizes)
{
    const QString prefix = QStringLiteral("resolvista-capture: ");
    if (!QDir().mkpath(m_args.outDir)) {
        printLine(stderr, prefix + QStringLiteral("Не удаётся создать папку \"%1\"")
                                       .arg(QFileInfo(m_args.outDir).absoluteFilePath()));
        return rv::kExitNoFile;
    }

    m_area->show();
    QString error;
    if (!load(&error)) {
        printLine(stderr, prefix + error);
        return rv::kExitLoadFailed;
    }
    if (m_args.delayMs > 0)
        pause(m_args.delayMs);

    int exitCode = rv::kExitOk;
    const int total = int(sizes.size());
    for (int i = 0; i < total; ++i) {
        const rv::CaptureSize &size = sizes.at(i);
        QElapsedTimer timer;
        timer.start();
        QStringList written;
        QString note;
        QString sizeError;
        const bool ok = captureOne(size, &written, &note, &sizeError);
        for (const QString &path : written)
            printLine(stdout, shownPath(path));
        const QString head = QStringLiteral("[%1/%2] %3: ").arg(i + 1).arg(total).arg(size.entry);
        if (ok) {
            QString line = head + QStringLiteral("%1x%2, %3 мс")
                                      .arg(m_view->Width())
                                      .arg(m_view->Height())
                                      .arg(timer.elapsed());
            if (!note.isEmpty())
                line += QStringLiteral("; ") + note;
            printLine(stderr, line);
        } else {
            printLine(stderr, head + QStringLiteral("файл не записан: ") + sizeError);
            exitCode = rv::kExitNoFile;
        }
    }
    return exitCode;
}
