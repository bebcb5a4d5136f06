#include "engine/browserview.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

void BrowserView::SetWidth(int width)
{
    const int w = std::clamp(width, 0, kMaxWidth);
    const int most = MaxHeightFor(w);
    m_screenHeight = std::min(m_screenHeight, most);
    resize(w, std::min(height(), most));
    ScreenChanged();
}

void BrowserView::SetHeight(int height)
{
    const int h = std::clamp(height, 0, MaxHeightFor(width()));
    m_wholePage = false;
    m_screenHeight = h;
    resize(width(), h);
    ScreenChanged();
}

void BrowserView::SetScreenHeight(int height)
{
    m_screenHeight = std::clamp(height, 0, MaxHeightFor(width()));
    ScreenChanged();
}

void BrowserView::SetWholePageHeight(int height)
{
    m_wholePage = true;
    resize(width(), std::clamp(height, 0, MaxHeightFor(width())));
    ScreenChanged();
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
    auto answered = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    start([answered, guard] {
        *answered = true;
        if (guard)
            guard->quit();
    });
    if (!*answered) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *answered;
}

} // namespace rv
