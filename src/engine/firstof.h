#pragma once
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace rv {

// The first of an answer and a time-out, whichever comes first: `done` is called exactly once,
// with the value given to the returned function or, when `ms` pass first, with `late`; not at all
// when `context` goes first. A later call of the returned function does nothing.
template <typename T>
std::function<void(T)> firstOf(QObject *context, int ms, T late, std::function<void(T)> done)
{
    auto pending = std::make_shared<std::function<void(T)>>(std::move(done));
    auto finish = [pending](T value) {
        if (*pending)
            std::exchange(*pending, nullptr)(std::move(value));
    };
    QTimer::singleShot(ms, context, [finish, late] { finish(late); });
    return finish;
}

} // namespace rv
