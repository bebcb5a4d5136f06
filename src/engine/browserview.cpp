/*
 * Turns typed addresses into loadable ones, keeps a view's CSS sizes within its bounds in device
 * pixels, and waits for asynchronous answers in a nested event loop. The size setters clamp the
 * CSS values, resize the widget where its own size may change, and then call ScreenChanged(), so
 * an override sees the new state. Width is settled before the heights, because the height limit
 * depends on it.
 */
#include "engine/browserview.h"

#include "core/sizeentry.h"
#include "engine/enginetexts.h"

#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

QString BrowserView::AddressToLoad(const QString &address, QString *error)
{
    const QUrl url = QUrl::fromUserInput(address, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!url.isValid() || url.isEmpty()) {
        if (error)
            *error = rv::texts::badAddress(address);
        return QString();
    }
    // A script address is not a page: it would run in whatever page is shown, and no load follows.
    if (url.scheme().compare(QLatin1String("javascript"), Qt::CaseInsensitive) == 0) {
        if (error)
            *error = rv::texts::addressIsNoPage(address);
        return QString();
    }
    return QString::fromUtf8(url.toEncoded());
}

void BrowserView::SetDeviceScale(double scale)
{
    // Clamped before the comparison, so a request beyond a bound already reached changes nothing.
    scale = std::clamp(scale, rv::kMinScale, rv::kMaxScale);
    if (scale == m_scale)
        return;
    m_scale = scale;
    // The CSS sizes stay as far as the bounds in device pixels let them.
    m_width = std::min(m_width, int(kMaxWidth / m_scale));
    const int most = maxHeightFor(m_width);
    m_height = std::min(m_height, most);
    m_screenHeight = std::min(m_screenHeight, most);
    resizeToDevice();
    ScreenChanged();
}

void BrowserView::SetWidth(int width)
{
    m_width = std::clamp(width, 0, int(kMaxWidth / m_scale));
    const int most = maxHeightFor(m_width);
    m_screenHeight = std::min(m_screenHeight, most);
    m_height = std::min(m_height, most);
    resizeToDevice();
    ScreenChanged();
}

void BrowserView::SetHeight(int height)
{
    const int h = std::clamp(height, 0, maxHeightFor(m_width));
    m_wholePage = false;
    m_screenHeight = h;
    m_height = h;
    resizeToDevice();
    ScreenChanged();
}

void BrowserView::SetScreenHeight(int height)
{
    m_screenHeight = std::clamp(height, 0, maxHeightFor(m_width));
    ScreenChanged();
}

void BrowserView::SetWholePageHeight(int height)
{
    m_wholePage = true;
    m_height = std::clamp(height, 0, maxHeightFor(m_width));
    resizeToDevice();
    ScreenChanged();
}

int BrowserView::maxHeightFor(int width) const
{
    // The bound is worked out in device pixels and brought back to CSS pixels, rounding down: a
    // width of 10000 at scale 2 is 20000 device pixels, which leaves 13421 by area and so 6710 CSS
    // pixels.
    return int(MaxHeightFor(int(rv::devicePixels(width, m_scale))) / m_scale);
}

void BrowserView::resizeToDevice()
{
    resize(int(rv::devicePixels(m_width, m_scale)), int(rv::devicePixels(m_height, m_scale)));
}

void BrowserView::ShowWholePage()
{
    if (m_wholePage)
        return;
    m_wholePage = true;
    ScreenChanged();
}

namespace rv {

bool waitForAnswer(const std::function<void(std::function<void()>)> &start, int timeoutMs)
{
    // Shared with the callback, which may run after this call has returned; the loop is gone by
    // then and its guard null.
    auto answered = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    start([answered, guard] {
        *answered = true;
        if (guard)
            guard->quit();
    });
    // An answer given within start() itself must skip the loop: its quit() came before exec() and
    // would not end it, so the wait would last the full timeout.
    if (!*answered) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *answered;
}

} // namespace rv
