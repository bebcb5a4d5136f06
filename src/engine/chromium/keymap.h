#pragma once
#include <QString>

class QKeyEvent;

namespace rv {

// What the DevTools protocol's Input.dispatchKeyEvent needs to know of one key.
struct KeyFields
{
    QString key;  // the DOM key value: "a", "Enter", "ArrowLeft", ...
    QString code; // the physical key: "KeyA", "Enter", "ArrowLeft", ...
    QString text; // what the key types; empty for keys that type nothing
    int windowsVirtualKeyCode = 0;
    int location = 0; // 1 left, 2 right, 3 numeric keypad
};

// The protocol's modifier bits: Alt 1, Ctrl 2, Meta 4, Shift 8.
int modifierBits(Qt::KeyboardModifiers modifiers);

// The fields for a key event of the window. The physical key comes from the X11 key code where
// there is one, so that a letter typed in another layout keeps its key (Ctrl+C in a Cyrillic
// layout is still Ctrl+C).
KeyFields keyFields(const QKeyEvent *event);

} // namespace rv
