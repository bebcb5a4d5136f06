// How closely the window's view follows the page, on the real browser (QT_QPA_PLATFORM=offscreen
// is fine):
//   a. a CSS animation at 1024x768 (pages/animation.html): distinct pictures shown a second, and
//      the page's own animation-frame rate (goals: at least 30 a second and at least 0.8 of the
//      page's rate);
//   b. one wheel notch on a long page (pages/longpage.html) to the first picture that shows the
//      page scrolled: median and 95th percentile over 50 notches (goals: 60 ms and 120 ms);
//   c. 20 changes between 480x320, 1024x768, 390x844@3 and a full-height fit (pages/sizes.html):
//      pictures shown at the wrong scale or of an old layout (goal: none).
//
//   liveview_bench [--seconds N] [--notches N]
//
// Exit code 0 when every goal holds, 1 when one does not, 3 when a measurement could not be made.
#include "benchutil.h"
#include "engine/chromium/chromiumprocess.h"
#include "engine/chromium/pagesession.h"
#include "engine/chromium/webview.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonValue>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The URL is a file: address. BENCH_PAGES_DIR is joined to "/" at compile time, so the build must
// define it as a string literal.
QString benchPage(const char *name)
{
    return QUrl::fromLocalFile(QStringLiteral(BENCH_PAGES_DIR "/") + QLatin1String(name)).toString();
}

QJsonValue evaluate(WebView *view, const QString &expression)
{
    QJsonValue value(QJsonValue::Undefined);
    bool answered = false;
    view->session()->evaluate(expression, [&](const QJsonValue &v, bool ok) {
        value = ok ? v : QJsonValue(QJsonValue::Undefined);
        answered = true;
    });
    spinUntil([&] { return answered; }, 10000);
    return value;
}

// Loads a page and waits up to 30 s for its completion. The handler is connected before Navigate,
// so a completion signalled during that call is still seen. When Navigate refuses, the wait is
// skipped and its error text goes into the message.
bool load(WebView *view, const QString &url)
{
    bool done = false;
    auto c = QObject::connect(view, &BrowserView::DocumentComplete, [&] { done = true; });
    QString error;
    const bool started = view->Navigate(url, &error);
    const bool ok = started && spinUntil([&] { return done; }, 30000);
    // The handler writes to the local `done`, so it has to be gone before this function returns; a
    // later load would otherwise write to a dead variable.
    QObject::disconnect(c);
    if (!ok)
        fprintf(stderr, "cannot load %s %s\n", qPrintable(url), qPrintable(error));
    return ok;
}

// Nearest rank on a sorted copy: p * (n - 1), rounded, is the index. With 50 values, 0.95 * 49 +
// 0.5 = 47.05 picks index 47, the 48th smallest, and 0.5 picks index 25. An empty list gives 0
// before size() - 1 can wrap round.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

// Takes the three measurements in turn on one view. A missed goal only clears `goals`, so the
// later parts still run and print; a measurement that cannot be made returns 3 at once.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Seconds of animation."), QStringLiteral("N"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("notches"), QStringLiteral("Wheel notches."), QStringLiteral("N"),
                      QStringLiteral("50")});
    parser.process(app);
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const int notches = parser.value(QStringLiteral("notches")).toInt();

    rv::ChromiumProcess browser;
    QString error;
    if (!browser.start(&error)) {
        fprintf(stderr, "cannot start the browser: %s\n", qPrintable(error));
        return 3;
    }
    // Declared after the browser it points to, so it is destroyed first.
    WebView view(&browser);
    view.show();
    bool goals = true;

    // a. Animation.
    if (!load(&view, benchPage("animation.html")))
        return 3;
    // A second of running keeps the first pictures after the load out of the count.
    spin(1000);
    quint64 distinct = 0, shown = 0;
    size_t last = 0;
    // A picture counts as distinct when the hash of its pixels differs from that of the picture
    // just before it. The sequence A, A, B, A therefore gives four shown and three distinct.
    auto counting = QObject::connect(&view, &WebView::frameShown, [&] {
        ++shown;
        const QImage &f = view.shownFrame();
        const size_t h = qHashBits(f.constBits(), size_t(f.sizeInBytes()));
        if (h != last)
            ++distinct;
        last = h;
    });
    // The page keeps its own frame count in a data attribute. Only the difference of two readings
    // is used, so frames drawn before the measurement drop out: 60 at the start and 360 after 5 s
    // make 60 a second.
    const double pageStart =
        evaluate(&view, QStringLiteral("Number(document.body.dataset.frames)")).toDouble();
    QElapsedTimer clock;
    clock.start();
    spin(seconds * 1000);
    const double pageEnd = evaluate(&view, QStringLiteral("Number(document.body.dataset.frames)")).toDouble();
    // Read after the second answer has come, so the time spent waiting for it is part of the
    // divisor too.
    const double elapsed = clock.elapsed() / 1000.0;
    QObject::disconnect(counting);
    const double shownRate = distinct / elapsed, pageRate = (pageEnd - pageStart) / elapsed;
    // Both limits apply. A page drawing 60 a second needs 48 shown; one drawing 30 would need only
    // 24 by the ratio, but the floor of 30 still holds.
    const bool animationOk = shownRate >= 30 && shownRate >= 0.8 * pageRate;
    goals &= animationOk;
    printf(
        "a. animation 1024x768: %.1f distinct pictures/s shown (%llu frames), page draws %.1f/s: %.2f of it "
        "(goal >= 30/s and >= 0.8) %s\n",
        shownRate, static_cast<unsigned long long>(shown), pageRate,
        pageRate > 0 ? shownRate / pageRate : 0.0, animationOk ? "ok" : "MISSED");

    // b. Wheel.
    if (!load(&view, benchPage("longpage.html")))
        return 3;
    spin(1000);
    std::vector<double> latencies;
    for (int i = 0; i < notches; ++i) {
        const QPoint before = view.pageScroll();
        const QPointF at(500, 400);
        // One notch is 120 in angleDelta, negative to scroll down; the pixel delta stays empty, as
        // with an ordinary mouse wheel.
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QElapsedTimer t;
        t.start();
        // sendEvent delivers the event before it returns, so the timer, already running, includes
        // the view's own handling of it.
        QApplication::sendEvent(&view, &wheel);
        // The offset is polled about every 2 ms, which limits how fine the latency can be. Every
        // notch has to move the page, so it must be long enough for the number of notches asked
        // for.
        if (!spinUntil([&] { return view.pageScroll().y() != before.y(); }, 5000)) {
            fprintf(stderr, "notch %d: no scrolled picture in 5 s\n", i + 1);
            return 3;
        }
        latencies.push_back(double(t.nsecsElapsed()) / 1e6);
        spin(250); // the scroll comes to rest
    }
    // The local name hides the median() of benchutil.h within main from here on; the figure comes
    // from percentile() instead.
    const double median = percentile(latencies, 0.5), p95 = percentile(latencies, 0.95);
    const bool wheelOk = median <= 60 && p95 <= 120;
    goals &= wheelOk;
    printf("b. wheel to scrolled picture over %d notches: median %.0f ms, 95th percentile %.0f ms "
           "(goal <= 60 / 120 ms) %s\n",
           notches, median, p95, wheelOk ? "ok" : "MISSED");

    // c. Size changes.
    if (!load(&view, benchPage("sizes.html")))
        return 3;
    // One size to change to: device pixels per CSS pixel, the size in CSS pixels, whether the
    // whole page height is set, and the colours the page should show near its top and just below
    // the middle.
    struct Step
    {
        double scale;
        QSize css;
        bool whole;
        QRgb top, bottom;
    };
    // Neighbouring steps, the last and the first included, differ in both colours, so a picture
    // left over from the step before can be told apart. A new step must keep to this.
    const std::vector<Step> steps = {{1, {480, 320}, false, qRgb(255, 0, 0), qRgb(128, 0, 0)},
                                     {1, {1024, 768}, false, qRgb(0, 0, 255), qRgb(0, 128, 0)},
                                     {3, {390, 844}, false, qRgb(255, 0, 0), qRgb(0, 0, 128)},
                                     {1, {1024, 768}, true, qRgb(0, 0, 255), qRgb(0, 128, 0)}};
    Step now = steps.front();
    int wrong = 0, pictures = 0;
    // A tolerance below 40 per channel lets JPEG-like colour shifts pass and still separates 0
    // from 128, the smallest difference between the colours used.
    auto near = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40 &&
               qAbs(qBlue(a) - qBlue(b)) < 40;
    };
    // The picture shown, where it lies in the control, against the colours of the size set now.
    auto right = [&] {
        const QImage &f = view.shownFrame();
        const QRect at(QPoint(0, 0), f.size()); // the control shows its top: no scroll area here
        bool checked = false;
        // Two points are tested, 20 CSS pixels from the left. For 390x844 at scale 3 they are (60,
        // 30) and (60, 1296) in the picture's pixels.
        for (const auto &[cssY, colour] :
             {std::pair{10, now.top}, std::pair{now.css.height() / 2 + 10, now.bottom}}) {
            const QPoint p(qRound(20 * now.scale), qRound(cssY * now.scale));
            // A point outside the picture is passed over, as pixel() needs a valid position. If
            // neither point lies inside, `checked` stays false and the picture counts as wrong.
            if (!at.contains(p))
                continue;
            checked = true;
            if (!near(f.pixel(p), colour))
                return false;
        }
        return checked;
    };
    // Judges every picture as it is shown, also those that appear between the setter calls of a
    // change, against the step held in `now`.
    auto judging = QObject::connect(&view, &WebView::frameShown, [&] {
        ++pictures;
        if (!right()) {
            ++wrong;
            fprintf(stderr, "wrong picture %dx%d at %gx%dx%d%s\n", view.shownFrame().width(),
                    view.shownFrame().height(), now.scale, now.css.width(), now.css.height(),
                    now.whole ? " whole" : "");
        }
    });
    const quint64 droppedBefore = view.framesDropped();
    QElapsedTimer changes;
    changes.start();
    for (int i = 0; i < 20; ++i) {
        // Set before the view is changed, so that a picture of the old layout shown from here on
        // is counted as wrong.
        now = steps[size_t(i) % steps.size()];
        view.SetDeviceScale(now.scale);
        view.SetWidth(now.css.width());
        view.SetHeight(now.css.height());
        if (now.whole) {
            view.SetScreenHeight(now.css.height());
            bool measured = false;
            // Only the arrival of the answer matters here; the height set next is fixed at 20 more
            // than the step's own, 788 for 768.
            view.MeasurePage([&](std::optional<rv::PageMetrics>) { measured = true; });
            spinUntil([&] { return measured; }, 10000);
            view.SetWholePageHeight(now.css.height() + 20);
        }
        // Taken after the setters: the wait needs a picture shown later than this, and a right
        // one, so a picture already standing does not end it.
        const int before = pictures;
        if (!spinUntil([&] { return pictures > before && right(); }, 10000)) {
            fprintf(stderr, "change %d: no right picture in 10 s\n", i + 1);
            return 3;
        }
    }
    QObject::disconnect(judging);
    const bool sizesOk = wrong == 0;
    goals &= sizesOk;
    printf(
        "c. 20 size changes (480x320, 1024x768, 390x844@3, full height): %d pictures shown, %d at the wrong "
        "scale or of an old layout, %llu frames held back, %.1f s (goal: none wrong) %s\n",
        pictures, wrong, static_cast<unsigned long long>(view.framesDropped() - droppedBefore),
        changes.elapsed() / 1000.0, sizesOk ? "ok" : "MISSED");
    return goals ? 0 : 1;
}
