/*
 * Translates a Qt key event into the key, code, text and virtual key code that the DevTools
 * protocol takes. keyFields() tries its sources in a fixed order: the table of named keys, then F1
 * to F24, then the physical position given by the native scan code, and last the Qt key itself.
 * Position goes before the Qt key so that a shortcut stays on its key in another layout. The work
 * rests on constant tables and the event passed in, with no state kept between calls.
 */
#include "engine/chromium/keymap.h"

#include <QKeyEvent>

namespace rv {

namespace {

// A null code with vk 0 means the position is not in the table, and the caller must then fall back
// on the Qt key.
struct Physical
{
    const char *code;
    int vk;
};

// Linux input event codes (X11 key code minus 8) of the main block, as on a US keyboard.
Physical physicalKey(quint32 evdev)
{
    static const char *const letters = "QWERTYUIOP";
    static const char *const home = "ASDFGHJKL";
    static const char *const bottom = "ZXCVBNM";
    // In the order of the three rows above joined together, so the home row starts at index 10 and
    // the bottom row at 19. Reordering one list without the other would pair a code with the wrong
    // virtual key.
    static const char *const letterCodes[] = {"KeyQ", "KeyW", "KeyE", "KeyR", "KeyT", "KeyY", "KeyU",
                                              "KeyI", "KeyO", "KeyP", "KeyA", "KeyS", "KeyD", "KeyF",
                                              "KeyG", "KeyH", "KeyJ", "KeyK", "KeyL", "KeyZ", "KeyX",
                                              "KeyC", "KeyV", "KeyB", "KeyN", "KeyM"};
    static const char *const digitCodes[] = {"Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
                                             "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};
    // Zero sits after 9 on the keyboard but before '1' in ASCII, so it needs its own case: 2 gives
    // Digit1 and 49, 10 gives Digit9 and 57, 11 gives Digit0 and 48.
    if (evdev >= 2 && evdev <= 11) // 1 .. 0
        return {digitCodes[evdev - 2], evdev == 11 ? '0' : int('1' + evdev - 2)};
    if (evdev >= 16 && evdev <= 25)
        return {letterCodes[evdev - 16], letters[evdev - 16]};
    if (evdev >= 30 && evdev <= 38)
        return {letterCodes[10 + evdev - 30], home[evdev - 30]};
    // For example 46 gives letterCodes[21], "KeyC", and bottom[2], 'C' (67).
    if (evdev >= 44 && evdev <= 50)
        return {letterCodes[19 + evdev - 44], bottom[evdev - 44]};
    // Letters and digits use their ASCII value as virtual key code, but punctuation has numbers of
    // its own: a comma is 188, since its ASCII value 44 is already PrintScreen in the table of
    // named keys.
    switch (evdev) {
    case 12:
        return {"Minus", 189};
    case 13:
        return {"Equal", 187};
    case 26:
        return {"BracketLeft", 219};
    case 27:
        return {"BracketRight", 221};
    case 39:
        return {"Semicolon", 186};
    case 40:
        return {"Quote", 222};
    case 41:
        return {"Backquote", 192};
    case 43:
        return {"Backslash", 220};
    case 51:
        return {"Comma", 188};
    case 52:
        return {"Period", 190};
    case 53:
        return {"Slash", 191};
    case 57:
        return {"Space", 32};
    default:
        return {nullptr, 0};
    }
}

struct Named
{
    int qtKey;
    const char *key;
    const char *code;
    int vk;
};

// Keys that type nothing (or a control character) and have a name of their own.
const Named kNamed[] = {
    {Qt::Key_Backspace, "Backspace", "Backspace", 8},
    {Qt::Key_Tab, "Tab", "Tab", 9},
    {Qt::Key_Backtab, "Tab", "Tab", 9},
    {Qt::Key_Return, "Enter", "Enter", 13},
    {Qt::Key_Enter, "Enter", "NumpadEnter", 13},
    {Qt::Key_Shift, "Shift", "ShiftLeft", 16},
    {Qt::Key_Control, "Control", "ControlLeft", 17},
    {Qt::Key_Alt, "Alt", "AltLeft", 18},
    {Qt::Key_AltGr, "AltGraph", "AltRight", 18},
    {Qt::Key_Pause, "Pause", "Pause", 19},
    {Qt::Key_CapsLock, "CapsLock", "CapsLock", 20},
    {Qt::Key_Escape, "Escape", "Escape", 27},
    {Qt::Key_PageUp, "PageUp", "PageUp", 33},
    {Qt::Key_PageDown, "PageDown", "PageDown", 34},
    {Qt::Key_End, "End", "End", 35},
    {Qt::Key_Home, "Home", "Home", 36},
    {Qt::Key_Left, "ArrowLeft", "ArrowLeft", 37},
    {Qt::Key_Up, "ArrowUp", "ArrowUp", 38},
    {Qt::Key_Right, "ArrowRight", "ArrowRight", 39},
    {Qt::Key_Down, "ArrowDown", "ArrowDown", 40},
    {Qt::Key_Print, "PrintScreen", "PrintScreen", 44},
    {Qt::Key_Insert, "Insert", "Insert", 45},
    {Qt::Key_Delete, "Delete", "Delete", 46},
    {Qt::Key_Meta, "Meta", "MetaLeft", 91},
    {Qt::Key_Super_L, "Meta", "MetaLeft", 91},
    {Qt::Key_Super_R, "Meta", "MetaRight", 92},
    {Qt::Key_Menu, "ContextMenu", "ContextMenu", 93},
    {Qt::Key_NumLock, "NumLock", "NumLock", 144},
    {Qt::Key_ScrollLock, "ScrollLock", "ScrollLock", 145},
};

} // namespace

// The bits add up, so Ctrl+Shift gives 2 + 8 = 10. Other Qt modifiers, such as the keypad one, add
// nothing.
int modifierBits(Qt::KeyboardModifiers modifiers)
{
    int bits = 0;
    if (modifiers & Qt::AltModifier)
        bits |= 1;
    if (modifiers & Qt::ControlModifier)
        bits |= 2;
    if (modifiers & Qt::MetaModifier)
        bits |= 4;
    if (modifiers & Qt::ShiftModifier)
        bits |= 8;
    return bits;
}

KeyFields keyFields(const QKeyEvent *event)
{
    KeyFields f;
    const int qtKey = event->key();
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    if (keypad)
        f.location = 3;

    // Looked up before the text is read: Backspace or Tab may carry a control character as text,
    // and returning here keeps it out of the fields.
    for (const Named &n : kNamed) {
        if (n.qtKey == qtKey) {
            f.key = QString::fromLatin1(n.key);
            f.code = QString::fromLatin1(n.code);
            f.windowsVirtualKeyCode = n.vk;
            // Enter is the one named key that types something. Its text makes PageInput send
            // keyDown instead of rawKeyDown.
            if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)
                f.text = QStringLiteral("\r");
            return f;
        }
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        const int n = qtKey - Qt::Key_F1 + 1;
        f.key = f.code = QStringLiteral("F%1").arg(n);
        // F1 is 112, so F5 gives 111 + 5 = 116.
        f.windowsVirtualKeyCode = 111 + n;
        return f;
    }

    // A key that types something: the key is what it types (without Ctrl, the letter itself).
    QString text = event->text();
    // Ctrl+C arrives with the control character 3 as its text, which is not printable, so text
    // stays empty.
    const bool printable = !text.isEmpty() && text.at(0).isPrint();
    if (printable)
        f.text = text;
    const quint32 scan = event->nativeScanCode();
    // The guard keeps the unsigned subtraction from wrapping when the event has no native code
    // (0). X11 code 54 becomes 46, the C key, whatever letter the layout puts there.
    const Physical phys = scan > 8 ? physicalKey(scan - 8) : Physical{nullptr, 0};
    if (phys.code) {
        f.code = QString::fromLatin1(phys.code);
        f.windowsVirtualKeyCode = phys.vk;
    } else if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        f.code = QStringLiteral("Key") + QChar(qtKey);
        f.windowsVirtualKeyCode = qtKey;
    } else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        // Keypad digits are not in the physical table, so they end up here: keypad 5 gives
        // "Numpad5" and 96 + 5 = 101, while a plain 5 gives "Digit5" and 53.
        f.code = (keypad ? QStringLiteral("Numpad") : QStringLiteral("Digit")) + QChar(qtKey);
        f.windowsVirtualKeyCode = keypad ? 96 + (qtKey - Qt::Key_0) : qtKey;
    } else if (qtKey == Qt::Key_Space) {
        f.code = QStringLiteral("Space");
        f.windowsVirtualKeyCode = 32;
    }
    if (printable) {
        f.key = text;
    } else if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde) {
        // Ctrl+letter types a control character; the key is still the letter.
        const QChar c(qtKey);
        // Qt reports letters by their uppercase value with or without Shift, so the case is
        // restored here: Ctrl+C gives "c", Ctrl+Shift+C gives "C".
        f.key = (event->modifiers() & Qt::ShiftModifier) ? QString(c) : QString(c.toLower());
    } else {
        f.key = QStringLiteral("Unidentified");
    }
    return f;
}

} // namespace rv
