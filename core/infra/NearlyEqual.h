#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace tavro::app
{

/** True when a and b differ by no more than the smallest normal value of their type, or by no
    more than the type's epsilon times the larger of their magnitudes. Values that are not finite
    are equal only when they are exactly equal (so NaN equals nothing).

    The framework's approximatelyEqual here takes no tolerance and scales by the larger signed
    value, so two close negative numbers never compare equal; this is the comparison the setters
    that skip needless repaints mean. */
template <typename Type>
bool nearlyEqual (Type a, Type b)
{
    static_assert (std::is_floating_point_v<Type>);
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;
    const Type difference = std::abs (a - b);
    return difference <= std::numeric_limits<Type>::min()
           || difference <= std::numeric_limits<Type>::epsilon() * std::max (std::abs (a), std::abs (b));
}

} // namespace tavro::app
