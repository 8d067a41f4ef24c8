// Flag words as their own types: an enum class whose values are bits and
// masks gets |, &, ^ and ~ once it opts in, so two words of different
// meanings cannot be combined or passed for each other, while a word keeps
// the bit values it is stored and compared with.
//
// Typical use:
//     enum class FileOpen : uint32_t { ... };
//     template <> inline constexpr bool is_flag_enum<FileOpen> = true;
//     if (any_of(flags, FILE_WRITE)) ...
#pragma once

#include <type_traits>

namespace quil {

template <class E> inline constexpr bool is_flag_enum = false;

template <class E>
concept FlagEnum = std::is_enum_v<E> && is_flag_enum<E>;

template <FlagEnum E> constexpr std::underlying_type_t<E> bits_of(E word)
{
    return static_cast<std::underlying_type_t<E>>(word);
}

template <FlagEnum E> constexpr E operator|(E a, E b)
{
    return E(bits_of(a) | bits_of(b));
}
template <FlagEnum E> constexpr E operator&(E a, E b)
{
    return E(bits_of(a) & bits_of(b));
}
template <FlagEnum E> constexpr E operator^(E a, E b)
{
    return E(bits_of(a) ^ bits_of(b));
}
template <FlagEnum E> constexpr E operator~(E a)
{
    return E(~bits_of(a));
}
template <FlagEnum E> constexpr E& operator|=(E& a, E b)
{
    return a = a | b;
}
template <FlagEnum E> constexpr E& operator&=(E& a, E b)
{
    return a = a & b;
}

// True when the word has at least one of the bits.
template <FlagEnum E> constexpr bool any_of(E word, E bits)
{
    return bits_of(word & bits) != 0;
}
// The word without the bits.
template <FlagEnum E> constexpr E without(E word, E bits)
{
    return word & ~bits;
}

} // namespace quil
