#include "engine/captureview.h"

#include "core/jpegfile.h"
#include "engine/enginetexts.h"
#include "engine/firstof.h"
#include "engine/pagescripts.h"

#include <QColor>
#include <QJsonArray>
#include <QPainter>
#include <QPointer>
#include <memory>

namespace rv {

namespace {

// A capture waits this long at most for pictures and web fonts that the new size brought into view.
constexpr int kPictureWaitMs = 2000;

// The engine's picture of the whole page is as tall as the document (or at most as asked): what
// it lacks of the height asked is the canvas below it, as the view of a taller screen would show;
// what it has beyond the size asked (a document wider than its screen) is not the view's.
PagePicture fitWholePage(PagePicture picture, QSize target, QColor canvas)
{
    QImage image = picture.image;
    if (image.isNull()) {
        JpegImage jpeg;
        if (!jpeg.loadFromData(picture.jpeg) || jpeg.size() == target)
            return picture;
        image = jpeg.image();
    }
    if (image.size() == target)
        return PagePicture{QByteArray(), image, {}, {}};
    QImage whole(target, QImage::Format_RGB32);
    if (whole.isNull())
        return {};
    whole.fill(canvas);
    QPainter(&whole).drawImage(0, 0, image);
    return PagePicture{QByteArray(), whole, {}, {}};
}

} // namespace

QSize CaptureView::screenSize() const
{
    return QSize(Width(), WholePage() ? ScreenHeight() : Height());
}

void CaptureView::ScreenChanged()
{
    // Back to the screen from the whole page: the page's own scroll bars again.
    if (!WholePage() && m_scrollbarsHidden)
        setScrollbarsHidden(false, {});
}

void CaptureView::withoutScrollbars(bool again, std::function<void()> then)
{
    if (hidesScrollbarsItself() || (m_scrollbarsHidden && !again)) {
        then();
        return;
    }
    setScrollbarsHidden(true, std::move(then));
}

void CaptureView::setScrollbarsHidden(bool hidden, std::function<void()> then)
{
    m_scrollbarsHidden = hidden;
    runScript(QStringLiteral("scrollbars"), {{QStringLiteral("hidden"), hidden}},
              [then](const QJsonObject &, bool) {
                  if (then)
                      then();
              });
}

void CaptureView::MeasurePage(std::function<void(std::optional<PageMetrics>)> done)
{
    ShowWholePage();
    // Each step in the page has the engine's wait: the figures, and hiding the scroll bars where
    // a script of ours does it.
    const int waitMs = hidesScrollbarsItself() ? kEngineWaitMs : 2 * kEngineWaitMs;
    auto answer = firstOf<std::optional<PageMetrics>>(this, waitMs, std::nullopt, std::move(done));
    QPointer<CaptureView> self(this);
    // Measured as the whole page is taken: without scroll bars, once the page reports the screen's
    // size in an animation frame.
    withoutScrollbars(true, [self, answer] {
        if (!self) {
            answer(std::nullopt);
            return;
        }
        self->runScript(QStringLiteral("metrics"),
                        screenScriptArgs(self->screenSize(), self->DeviceScale(), kEngineWaitMs),
                        [answer](const QJsonObject &r, bool ok) { answer(pageMetricsFrom(r, ok)); });
    });
}

void CaptureView::Capture(const CaptureOptions &options, std::function<void(PagePicture)> done)
{
    const QSize target = size();
    if (target.isEmpty() || screenSize().isEmpty() || !canCapture()) {
        done({});
        return;
    }
    const int waitMs = kEngineWaitMs + CaptureExtraWaitMs(target);
    QPointer<CaptureView> self(this);
    auto answer = firstOf<PagePicture>(this, 2 * waitMs + kPictureWaitMs, PagePicture(),
                                       [self, done = std::move(done)](PagePicture picture) {
                                           if (self) {
                                               self->letGo();
                                               self->endCapture();
                                           }
                                           done(std::move(picture));
                                       });
    beginCapture([self, options, answer] {
        if (!self) {
            answer({});
            return;
        }
        if (!options.changesPage()) {
            self->captureNow(options, answer);
            return;
        }
        self->holdStill(options, [self, options, answer](const QString &problem, const QList<QRect> &masks) {
            if (!self || !problem.isEmpty()) {
                PagePicture refused;
                refused.problem = problem;
                answer(std::move(refused));
                return;
            }
            self->captureNow(options, [answer, masks](PagePicture picture) {
                if (!picture.isNull())
                    picture.masks = masks;
                answer(std::move(picture));
            });
        });
    });
}

void CaptureView::holdStill(const CaptureOptions &options,
                            std::function<void(const QString &problem, const QList<QRect> &masks)> then)
{
    QJsonObject args{{QStringLiteral("still"), options.stillMotion},
                     {QStringLiteral("masks"), QJsonArray::fromStringList(options.masks)},
                     {QStringLiteral("maskColor"), options.maskColor.name(QColor::HexRgb)},
                     {QStringLiteral("hides"), QJsonArray::fromStringList(options.hides)},
                     {QStringLiteral("style"), options.style},
                     {QStringLiteral("whole"), WholePage()}};
    // Let go of after the picture, whatever came of it.
    m_heldStill = true;
    const double ratio = DeviceScale();
    runScript(QStringLiteral("still"), args, [then = std::move(then), ratio](const QJsonObject &r, bool ok) {
        if (!ok) {
            then(texts::pageNotHeldStill(), {});
            return;
        }
        if (r.contains(QStringLiteral("error"))) {
            then(texts::badSelector(r.value(QStringLiteral("selector")).toString(),
                                    r.value(QStringLiteral("error")).toString()),
                 {});
            return;
        }
        const QJsonArray boxes = r.value(QStringLiteral("masks")).toArray();
        if (boxes.size() > kMostMaskBoxes) {
            then(texts::tooManyMasked(int(boxes.size()), kMostMaskBoxes), {});
            return;
        }
        QList<QRect> masks;
        for (const QJsonValue &box : boxes) {
            const QRectF css(box[QStringLiteral("x")].toDouble(), box[QStringLiteral("y")].toDouble(),
                             box[QStringLiteral("width")].toDouble(),
                             box[QStringLiteral("height")].toDouble());
            const QRect device = QRectF(css.topLeft() * ratio, css.size() * ratio).toAlignedRect();
            if (device.isValid())
                masks << device;
        }
        then(QString(), masks);
    });
}

void CaptureView::letGo()
{
    if (!m_heldStill)
        return;
    m_heldStill = false;
    runScript(QStringLiteral("still"), {{QStringLiteral("release"), true}}, [](const QJsonObject &, bool) {});
}

void CaptureView::captureNow(const CaptureOptions &options, const std::function<void(PagePicture)> &answer)
{
    const QSize target = size();
    const QSize screen = screenSize();
    const int waitMs = kEngineWaitMs + CaptureExtraWaitMs(target);
    const bool whole = WholePage();
    QJsonObject args = screenScriptArgs(screen, DeviceScale(), waitMs);
    args.insert(QStringLiteral("wholePage"), whole);
    args.insert(QStringLiteral("partHeight"), Height());
    args.insert(QStringLiteral("pictureWaitMs"), kPictureWaitMs);
    QPointer<CaptureView> self(this);
    // The picture once the page is laid out: of the whole page with the canvas's colour below the
    // document where the engine's picture ends with it.
    auto take = [self, answer, target, whole, options] {
        auto shoot = [self, answer, target, whole, options](std::optional<QColor> canvas) {
            if (!self || self->size() != target || !self->canTakePicture()) {
                answer({});
                return;
            }
            self->takePicture(whole, options, [answer, target, canvas](PagePicture picture) {
                answer(canvas && !picture.isNull() ? fitWholePage(std::move(picture), target, *canvas)
                                                   : std::move(picture));
            });
        };
        if (!whole || self->drawsBelowDocument()) {
            shoot(std::nullopt);
            return;
        }
        self->runScript(QStringLiteral("canvas"), {}, [shoot](const QJsonObject &r, bool ok) {
            shoot(ok ? QColor(r.value(QStringLiteral("r")).toInt(), r.value(QStringLiteral("g")).toInt(),
                              r.value(QStringLiteral("b")).toInt())
                     : QColor(Qt::white));
        });
    };
    // Where the engine allows it, the layout proof and the picture of the screen go out together:
    // the engine draws the picture in a frame after the page has taken its new size, which the
    // proof then confirms. Only when pictures or fonts were still loading is it taken again, after
    // them. A whole page is taken once, after the proof (it costs too much to take twice, and its
    // lazy pictures are loaded first).
    struct Pending
    {
        std::optional<PagePicture> picture;
        std::optional<QJsonObject> ready; // empty object: no proof
        bool decided = false;
    };
    auto pending = std::make_shared<Pending>();
    const bool early = !whole && picturesWithProof();
    auto decide = [self, answer, target, screen, take, pending, early] {
        if (pending->decided || !pending->ready)
            return;
        const QJsonObject &ready = *pending->ready;
        const bool laidOut = ready.value(QStringLiteral("laidOut")).toBool();
        const bool waited = ready.value(QStringLiteral("waited")).toBool();
        if (early && !waited && !pending->picture && laidOut)
            return; // the picture is still to come
        pending->decided = true;
        if (!laidOut || !self || self->size() != target || self->screenSize() != screen) {
            answer({});
            return;
        }
        if (early && !waited)
            answer(std::move(*pending->picture));
        else
            take();
    };
    auto proof = [self, args, pending, decide, early, options] {
        if (!self)
            return;
        self->runScript(QStringLiteral("pictureready"), args,
                        [pending, decide](const QJsonObject &ready, bool ok) {
                            pending->ready = ok ? ready : QJsonObject();
                            decide();
                        });
        if (early) {
            self->takePicture(false, options, [pending, decide](PagePicture picture) {
                pending->picture = std::move(picture);
                decide();
            });
        }
    };
    if (whole)
        withoutScrollbars(false, proof);
    else
        proof();
}

void CaptureView::ReadUserAgent(std::function<void(std::optional<QString>)> done)
{
    auto answer = firstOf<std::optional<QString>>(this, kEngineWaitMs, std::nullopt, std::move(done));
    runScript(QStringLiteral("useragent"), {}, [answer](const QJsonObject &r, bool ok) {
        const QJsonValue agent = r.value(QStringLiteral("userAgent"));
        answer(ok && agent.isString() ? std::optional<QString>(agent.toString()) : std::nullopt);
    });
}

void CaptureView::ReadLocation(std::function<void(std::optional<QString>)> done)
{
    auto answer = firstOf<std::optional<QString>>(this, kEngineWaitMs, std::nullopt, std::move(done));
    runScript(QStringLiteral("location"), {}, [answer](const QJsonObject &r, bool ok) {
        const QJsonValue href = r.value(QStringLiteral("href"));
        answer(ok && href.isString() ? std::optional<QString>(href.toString()) : std::nullopt);
    });
}

void CaptureView::WaitUntilDrawn(int waitMs, std::function<void(bool drawn)> done)
{
    auto answer = firstOf<bool>(this, waitMs + kEngineWaitMs, false, std::move(done));
    runScript(
        QStringLiteral("drawn"), {{QStringLiteral("waitMs"), waitMs}},
        [answer](const QJsonObject &r, bool ok) { answer(ok && r.value(QStringLiteral("drawn")).toBool()); });
}

void CaptureView::FindElement(const QString &selector, int waitMs, std::function<void(ElementState)> done)
{
    auto answer = firstOf<ElementState>(this, waitMs + kEngineWaitMs, ElementState::Missing, std::move(done));
    runScript(QStringLiteral("findelement"),
              {{QStringLiteral("selector"), selector}, {QStringLiteral("waitMs"), waitMs}},
              [answer](const QJsonObject &r, bool ok) {
                  answer(ok && r.value(QStringLiteral("badSelector")).toBool() ? ElementState::BadSelector
                         : ok && r.value(QStringLiteral("shown")).toBool()     ? ElementState::Shown
                                                                               : ElementState::Missing);
              });
}

} // namespace rv
