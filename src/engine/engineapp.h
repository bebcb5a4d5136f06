#pragma once

namespace rv {

// Must run before the application object exists: the engine draws through Qt Quick's software
// renderer, which halves its CPU time here and lets views larger than the screen be grabbed whole.
void prepareEngine();

} // namespace rv
