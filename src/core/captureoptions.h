#pragma once
#include <QString>

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

namespace rv {

// What a shot asks of the capture beyond the view's size and state. The capture tool's arguments
// fill it, the run's place carries it to every request, and the capture path every engine shares
// reads it (an engine's own step only where the engine itself has to act on it): a new option of
// a shot is a field here, its argument, and the step that acts on it.
// The most boxes the masks of one shot may cover: each is skipped row by row in comparisons, and
// manifests from elsewhere with more are refused.
inline constexpr int kMostMaskBoxes = 4096;

struct CaptureOptions
{
    // Of JPEG data the engine encodes (the picture is written at this quality in any case).
    int quality = 90;
    // Motion stopped for the shot (animations and transitions finished, carets hidden, media
    // paused), then let go on; false: the page as it moves (--animations allow).
    bool stillMotion = false;
    // --clock: Date's time (ms since the epoch) and Math.random's seed in every document, from its
    // start; the view is given it before it loads.
    std::optional<qint64> clockMs;
    QStringList masks; // --mask: each matching element's box painted over in maskColor
    QColor maskColor = QColor(0xFF, 0x00, 0xFF);
    QStringList hides; // --hide: visibility: hidden
    QString style;     // --style: the style sheet's text, added for the shot

    // Something is done to the page for the shot (and undone after it).
    bool changesPage() const
    {
        return stillMotion || !masks.isEmpty() || !hides.isEmpty() || !style.isEmpty();
    }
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
