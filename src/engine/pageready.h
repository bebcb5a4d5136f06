#pragma once
#include "core/captureoptions.h"
#include "engine/browserview.h"

#include <QDeadlineTimer>
#include <QString>
#include <functional>
#include <vector>

// When a loaded page is ready for its pictures (the run path asks this once a page, before its
// sizes): its requests quiet, its fonts and pictures in view drawn, its picture stable, an element
// asked for shown; each wait within the page's budget (its load time-out). Every callback comes
// exactly once, from the event loop, also when a view goes meanwhile.
namespace rv {

// Whether two pictures of the page show the same pixels: JPEG data of one encoder at one quality
// compare as bytes, pixels as pixels (JPEG data is decoded to compare with pixels).
bool samePicture(const PagePicture &a, const PagePicture &b);

// Calls back true once the view's document has had no request in flight for quietMs (at once for
// a view that cannot tell), false at the deadline or when the view goes.
void whenQuiet(BrowserView *view, int quietMs, QDeadlineTimer deadline, std::function<void(bool quiet)> done);

// Calls back true once two pictures in a row of the view at its size now (the first taken at
// once, each next one a little later) are the same; false at the deadline, when a picture does not
// come or when the view goes.
void whenStable(BrowserView *view, const CaptureOptions &options, QDeadlineTimer deadline,
                std::function<void(bool stable)> done);

// The whole wait of a page loaded in these views (each its own document of it), before its pictures
// are taken: in each, no request in flight for ReadyOptions::kQuietMs, fonts and pictures in view
// drawn; then, in the first, a stable picture. done(false) when the deadline came first: the page
// is to be taken as it is then.
void settlePages(const std::vector<BrowserView *> &views, const CaptureOptions &options,
                 QDeadlineTimer deadline, std::function<void(bool settled)> done);

// Waits until an element the selector matches is shown in every view (ReadyOptions::waitFor);
// done with an empty string then, else with why not (a selector that does not parse, the element
// not shown by the deadline).
void waitForElement(const std::vector<BrowserView *> &views, const QString &selector, QDeadlineTimer deadline,
                    std::function<void(const QString &error)> done);

} // namespace rv
