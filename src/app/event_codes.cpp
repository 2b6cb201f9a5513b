/*
 * Maps Qt's keys, modifiers and mouse buttons to plain integers, with 0 for whatever has no
 * mapping.
 */
#include "app/event_codes.h"

namespace eventCodes {

int keyCode(int qtKey)
{
    // Qt numbers the function keys consecutively, so F5 gives 112 + 4 = 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    // Qt's values for these keys are already ASCII, with letters as capitals: A gives 65.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        || qtKey == Qt::Key_Space)
        return qtKey;
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    default: return 0;
    }
}

int shift(Qt::KeyboardModifiers modifiers)
{
    // Shift with Alt gives 1 | 4 = 5; Meta adds nothing.
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0)
           | (modifiers & Qt::AltModifier ? 4 : 0);
}

int mouseButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return leftButton;
    case Qt::RightButton: return rightButton;
    case Qt::MiddleButton: return middleButton;
    default: return 0;
    }
}

} // namespace eventCodes
