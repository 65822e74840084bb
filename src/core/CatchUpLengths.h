#pragma once

#include <array>

namespace daloro {

// The catch-up lengths offered, in minutes, shortest first: the catch-up card offers each, and the
// settings read a stored length as the nearest of them (a tie goes to the shorter one).
inline constexpr std::array<int, 4> kCatchUpLengths{1, 3, 5, 10};

} // namespace daloro
