#pragma once

#include <cmath>
#include <numbers>

// The angle in degrees between two unit prints at this cosine distance (1 − cos of the angle):
// the voice tests lay prints out on a plane so that a table of distances reads as one of angles.
inline double apart(double distance)
{
    return std::acos(1 - distance) * 180 / std::numbers::pi;
}
