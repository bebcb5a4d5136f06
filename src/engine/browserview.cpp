#include "engine/browserview.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

void BrowserView::SetWidth(int width)
{
    resize(std::clamp(width, 0, kMaxWidth), height());
}

void BrowserView::SetHeight(int height)
{
    resize(width(), std::clamp(height, 0, kMaxHeight));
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
