#include "engine/browserview.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

void BrowserView::SetWidth(int width)
{
    const int w = std::clamp(width, 0, kMaxWidth);
    resize(w, std::min(height(), MaxHeightFor(w)));
}

void BrowserView::SetHeight(int height)
{
    resize(width(), std::clamp(height, 0, MaxHeightFor(width())));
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
