#pragma once
#include <QString>

namespace rv {

// What a shot asks of the capture beyond the view's size and state. The capture tool's arguments
// fill it, the run's place carries it to every request, and the capture path every engine shares
// reads it (an engine's own step only where the engine itself has to act on it): a new option of
// a shot is a field here, its argument, and the step that acts on it.
struct CaptureOptions
{
    // Of JPEG data the engine encodes (the picture is written at this quality in any case).
    int quality = 90;
};

// When a loaded page counts as ready for its pictures (--wait-until, --wait-for): asked of the
// run once a page, before its sizes, within the page's load time-out.
struct ReadyOptions
{
    enum class WaitUntil {
        Load,        // the load event alone
        NetworkIdle, // then no request in flight for kQuietMs, fonts and pictures in view, a stable picture
    };
    static constexpr int kQuietMs = 500;

    WaitUntil waitUntil = WaitUntil::NetworkIdle;
    QString waitFor; // a CSS selector whose element must be there and visible; empty: none
    bool waitsForNetwork() const { return waitUntil == WaitUntil::NetworkIdle; }
};

} // namespace rv
