// What the script operators do to numbers, truths and orders. The general
// step, the direct path and compiled loops all call these, so that the three
// give the same results (NaN is equal to nothing and in no order; ++, -- and
// negation keep an integer while the result fits). Each is small and taken
// inline: with a constant operator it is the one machine operation.
#pragma once

#include <cmath>
#include <cstdint>

#include "script/script_tokens.h"
#include "script/script_value.h"

namespace quil {

// %, *, /, - and + of numbers.
constexpr bool is_arithmetic(int32_t op)
{
    return (op >= TOK_MOD && op <= TOK_MINUS) || op == TOK_PLUS;
}

// ==, !=, ===, !==, <, <=, > and >=.
constexpr bool is_comparison(int32_t op)
{
    switch (op) {
    case TOK_EQ:
    case TOK_NE:
    case TOK_STRICT_EQ:
    case TOK_STRICT_NE:
    case TOK_LT:
    case TOK_LE:
    case TOK_GT:
    case TOK_GE:
        return true;
    default:
        return false;
    }
}

// ==, !=, === and !==.
constexpr bool is_equality(int32_t op)
{
    return op == TOK_EQ || op == TOK_NE || op == TOK_STRICT_EQ || op == TOK_STRICT_NE;
}

[[gnu::always_inline]] inline double arithmetic(int32_t op, double x, double y)
{
    switch (op) {
    case TOK_MOD:
        return std::fmod(x, y);
    case TOK_MUL:
        return x * y;
    case TOK_DIV:
        return x / y;
    case TOK_MINUS:
        return x - y;
    default:
        return x + y;
    }
}

// The kinds === and !== tell apart: an integer and a number are both numbers
// (typeof says so of each), so they compare by value.
constexpr int32_t strict_kind(int32_t kind)
{
    return kind == SV_INTEGER ? SV_NUMBER : kind;
}
constexpr bool same_strict_kind(int32_t ka, int32_t kb)
{
    return strict_kind(ka) == strict_kind(kb);
}
// The same for two values that are each a number or a truth.
constexpr bool same_number_kind(bool x_is_truth, bool y_is_truth)
{
    return x_is_truth == y_is_truth;
}

// Strict (in)equality of values of different kinds is decided by the kinds
// alone: true when it is, with out the answer.
[[gnu::always_inline]] inline bool decided_by_kinds(int32_t op, bool same_kind, bool& out)
{
    if (same_kind || (op != TOK_STRICT_EQ && op != TOK_STRICT_NE))
        return false;
    out = op == TOK_STRICT_NE;
    return true;
}

// A comparison of two numbers (same_kind: both truths or both numbers, for
// === and !==).
[[gnu::always_inline]] inline bool compare_numbers(
    int32_t op, double x, double y, bool same_kind = true)
{
    bool out = false;
    if (decided_by_kinds(op, same_kind, out))
        return out;
    switch (op) {
    case TOK_EQ:
    case TOK_STRICT_EQ:
        return x == y;
    case TOK_NE:
    case TOK_STRICT_NE:
        return !(x == y);
    case TOK_LT:
        return x < y;
    case TOK_LE:
        return x <= y;
    case TOK_GT:
        return x > y;
    default:
        return x >= y;
    }
}

// A comparison by a three-way order (texts): order < 0, 0 or > 0.
[[gnu::always_inline]] inline bool compare_order(int32_t op, int order)
{
    switch (op) {
    case TOK_EQ:
    case TOK_STRICT_EQ:
        return order == 0;
    case TOK_NE:
    case TOK_STRICT_NE:
        return order != 0;
    case TOK_LT:
        return order < 0;
    case TOK_LE:
        return order <= 0;
    case TOK_GT:
        return order > 0;
    default:
        return order >= 0;
    }
}

// A number is true unless it is 0, -0 or NaN.
[[gnu::always_inline]] inline bool number_truth(double d)
{
    return !(d == 0 || std::isnan(d));
}

// && and || of two truths (both operands are evaluated either way).
[[gnu::always_inline]] inline bool logical(int32_t op, bool x, bool y)
{
    return op == TOK_AND ? (x && y) : (x || y);
}

// + of two texts: a new string value (status 1 beyond SCRIPT_MAX_TEXT). The
// characters copied count against the step budget (ScriptHeap::join_texts),
// so that a run cannot spend its time copying.
int32_t concatenate(ScriptHeap& heap, const ScriptText& x, const ScriptText& y, ScriptValue& out);

// ++ and -- add this.
constexpr int32_t step_delta(int32_t op)
{
    return op == TOK_PREINC || op == TOK_POSTINC ? 1 : -1;
}

// ++ and -- before the operand give the new value, after it the old one.
constexpr bool step_gives_new(int32_t op)
{
    return op == TOK_PREINC || op == TOK_PREDEC;
}

// The result of ++, -- or negation of an integer is an integer when it fits.
[[gnu::always_inline]] inline bool fits_integer(double v)
{
    return v <= 2147483647.0 && v >= -2147483648.0;
}

// Negating an integer keeps an integer unless the result does not fit or is
// -0, which only a number holds (1 / -0 is -Infinity).
[[gnu::always_inline]] inline bool negation_stays_integer(double v)
{
    return v != 0 && fits_integer(-v);
}

} // namespace quil
