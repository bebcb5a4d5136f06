#pragma once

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

} // namespace rv
