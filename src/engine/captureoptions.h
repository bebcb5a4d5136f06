#pragma once

namespace rv {

// What a shot asks of the capture beyond the view's size and state. Made from the snapshot's
// request in one place (captureOptionsFor in snapshot.h); the capture path every engine shares
// reads it, and an engine's own step only where the engine itself has to act on it.
struct CaptureOptions
{
    // Of JPEG data the engine encodes (the picture is written at this quality in any case).
    int quality = 90;
};

} // namespace rv
