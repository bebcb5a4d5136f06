#include "engine/scriptedview.h"

#include "core/jpegfile.h"
#include "engine/enginetexts.h"
#include "engine/firstof.h"
#include "engine/pagescripts.h"

#include <QJsonDocument>
#include <QPainter>
#include <QPointer>

namespace {

// A script that has not answered for this long means the page does not answer.
constexpr int kSilentMs = 3000;
// How long pictures and fonts a size brings into view may take, as in Chromium's view.
constexpr int kPictureWaitMs = 2000;

// The engine's picture of the whole page is as tall as the document (or at most as asked): what
// it lacks of the height asked is the canvas below it, as the view of a taller screen would show;
// what it has beyond the size asked (a document wider than its screen) is not the view's.
PagePicture fitWholePage(PagePicture picture, QSize target, QColor canvas)
{
    QImage image = picture.image;
    if (image.isNull()) {
        rv::JpegImage jpeg;
        if (!jpeg.loadFromData(picture.jpeg) || jpeg.size() == target)
            return picture;
        image = jpeg.image();
    }
    if (image.size() == target)
        return PagePicture{QByteArray(), image};
    QImage whole(target, QImage::Format_RGB32);
    if (whole.isNull())
        return {};
    whole.fill(canvas);
    QPainter(&whole).drawImage(0, 0, image);
    return PagePicture{QByteArray(), whole};
}

} // namespace

bool ScriptedView::PageAnswers() const
{
    return m_scriptsWaiting == 0 || m_sinceAnswer.elapsed() < kSilentMs;
}

void ScriptedView::forgetPage()
{
    m_scrollbarsHidden = false;
    m_scriptsWaiting = 0;
}

void ScriptedView::ScreenChanged()
{
    // Back to the screen from the whole page: the page's own scroll bars again.
    if (!WholePage() && m_scrollbarsHidden)
        setScrollbarsHidden(false, {});
}

void ScriptedView::runScript(const QString &name, const QJsonObject &args,
                             std::function<void(const QJsonObject &, bool)> done)
{
    if (m_scriptsWaiting++ == 0)
        m_sinceAnswer.start();
    QPointer<ScriptedView> self(this);
    // The object comes back as JSON text: engines serialise objects each their own way.
    evaluate(QStringLiteral("(async function () { return JSON.stringify(await %1); })()")
                 .arg(rv::pageScriptCall(name, args)),
             [self, done](std::optional<QString> json) {
                 if (self && self->m_scriptsWaiting > 0) {
                     --self->m_scriptsWaiting;
                     if (json)
                         self->m_sinceAnswer.start();
                 }
                 const QJsonDocument value = QJsonDocument::fromJson(json.value_or(QString()).toUtf8());
                 done(value.object(), json && value.isObject());
             });
}

void ScriptedView::setScrollbarsHidden(bool hidden, std::function<void()> then)
{
    m_scrollbarsHidden = hidden;
    runScript(QStringLiteral("scrollbars"), {{QStringLiteral("hidden"), hidden}},
              [then](const QJsonObject &, bool) {
                  if (then)
                      then();
              });
}

QJsonObject ScriptedView::screenArgs(int waitMs) const
{
    return {{QStringLiteral("width"), Width()},
            {QStringLiteral("height"), ScreenHeight()},
            {QStringLiteral("ratio"), DeviceScale()},
            {QStringLiteral("waitMs"), waitMs}};
}

void ScriptedView::MeasurePage(std::function<void(std::optional<rv::PageMetrics>)> done)
{
    ShowWholePage();
    auto answer =
        rv::firstOf<std::optional<rv::PageMetrics>>(this, 2 * kEngineWaitMs, std::nullopt, std::move(done));
    QPointer<ScriptedView> self(this);
    // Measured as the whole page is taken: without scroll bars.
    setScrollbarsHidden(true, [self, answer] {
        if (!self) {
            answer(std::nullopt);
            return;
        }
        self->runScript(QStringLiteral("metrics"), self->screenArgs(kEngineWaitMs),
                        [answer](const QJsonObject &r, bool ok) { answer(rv::pageMetricsFrom(r, ok)); });
    });
}

void ScriptedView::Capture(int quality, std::function<void(PagePicture)> done)
{
    const QSize target = size();
    if (target.isEmpty()) {
        done({});
        return;
    }
    const int waitMs = kEngineWaitMs + CaptureExtraWaitMs(target);
    auto answer = rv::firstOf<PagePicture>(this, 2 * waitMs + kPictureWaitMs, PagePicture(), std::move(done));
    const bool whole = WholePage();
    QJsonObject args = screenArgs(waitMs);
    args.insert(QStringLiteral("wholePage"), whole);
    args.insert(QStringLiteral("partHeight"), Height());
    args.insert(QStringLiteral("pictureWaitMs"), kPictureWaitMs);
    QPointer<ScriptedView> self(this);
    auto take = [self, answer, target, whole, quality](QColor canvas) {
        if (!self || self->size() != target || !self->canTakePicture()) {
            answer({});
            return;
        }
        self->takePicture(whole, quality, [answer, target, whole, canvas](PagePicture picture) {
            answer(whole && !picture.isNull() ? fitWholePage(std::move(picture), target, canvas)
                                              : std::move(picture));
        });
    };
    auto afterProof = [self, answer, target, take, whole](const QJsonObject &ready, bool ok) {
        if (!self || !ok || !ready.value(QStringLiteral("laidOut")).toBool() || self->size() != target) {
            answer({});
            return;
        }
        if (!whole) {
            take(Qt::white);
            return;
        }
        self->runScript(QStringLiteral("canvas"), {}, [take](const QJsonObject &r, bool ok) {
            take(ok ? QColor(r.value(QStringLiteral("r")).toInt(), r.value(QStringLiteral("g")).toInt(),
                             r.value(QStringLiteral("b")).toInt())
                    : QColor(Qt::white));
        });
    };
    auto proof = [self, args, afterProof] {
        if (self)
            self->runScript(QStringLiteral("pictureready"), args, afterProof);
    };
    if (whole && !m_scrollbarsHidden)
        setScrollbarsHidden(true, proof);
    else
        proof();
}

void ScriptedView::ReadUserAgent(std::function<void(std::optional<QString>)> done)
{
    auto answer = rv::firstOf<std::optional<QString>>(this, kEngineWaitMs, std::nullopt, std::move(done));
    runScript(QStringLiteral("useragent"), {}, [answer](const QJsonObject &r, bool ok) {
        const QJsonValue agent = r.value(QStringLiteral("userAgent"));
        answer(ok && agent.isString() ? std::optional<QString>(agent.toString()) : std::nullopt);
    });
}

void ScriptedView::ReadLocation(std::function<void(std::optional<QString>)> done)
{
    auto answer = rv::firstOf<std::optional<QString>>(this, kEngineWaitMs, std::nullopt, std::move(done));
    runScript(QStringLiteral("location"), {}, [answer](const QJsonObject &r, bool ok) {
        const QJsonValue href = r.value(QStringLiteral("href"));
        answer(ok && href.isString() ? std::optional<QString>(href.toString()) : std::nullopt);
    });
}
