#pragma once

#include <Qt>

// Keys, mouse buttons and modifier keys as the handlers receive them.
namespace eventCodes {

inline constexpr int leftButton = 1;
inline constexpr int rightButton = 2;
inline constexpr int middleButton = 4;

// F1 is 112 and F2 113; letters and digits are their ASCII codes; 0 for keys no handler knows.
int keyCode(int qtKey);
// 1 for Shift, 2 for Ctrl, 4 for Alt, added together.
int shift(Qt::KeyboardModifiers modifiers);
int mouseButton(Qt::MouseButton button);

} // namespace eventCodes
