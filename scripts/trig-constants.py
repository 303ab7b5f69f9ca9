#!/usr/bin/env python3
"""Prints the constants of src/math/trig.cpp from pi computed with integers
(Machin's formula), so that anyone can check them: the bits of 2/pi, pi/2 in
pieces of 33 bits with their tails, 2/pi as a double and pi/2 * 2^127."""
import struct
from fractions import Fraction

BITS = 1400


def pi_times_power_of_two(bits):
    """floor(pi * 2^bits), from 16 atan(1/5) - 4 atan(1/239)."""
    guard = 64
    one = 1 << (bits + guard)

    def atan_inverse(n):
        total, term, k = 0, one // n, 0
        while term:
            total += term // (2 * k + 1) if k % 2 == 0 else -(term // (2 * k + 1))
            term //= n * n
            k += 1
        return total

    return (16 * atan_inverse(5) - 4 * atan_inverse(239)) >> guard


def hex_of(d):
    return "0x%016x" % struct.unpack(">Q", struct.pack(">d", d))[0]


def leading_bits(x, count):
    """The leading count bits of a positive fraction, the rest cut off."""
    e = x.numerator.bit_length() - x.denominator.bit_length()
    if Fraction(2) ** e > x:
        e -= 1
    scale = Fraction(2) ** (count - 1 - e)
    return Fraction(int(x * scale)) / scale


def main():
    pi = pi_times_power_of_two(BITS)
    pio2 = Fraction(pi, 1 << (BITS + 1))
    fraction_bits = 1300
    two_over_pi = (1 << (fraction_bits + 1 + BITS)) // pi
    words = [(two_over_pi >> (fraction_bits - 32 * (i + 1))) & 0xFFFFFFFF for i in range(40)]
    print("kTwoOverPi:")
    for i in range(0, 40, 8):
        print("    " + ", ".join("0x%08X" % w for w in words[i:i + 8]) + ",")
    rest = pio2
    for k in (1, 2, 3):
        piece = leading_bits(rest, 33)
        tail = rest - piece
        print("kPio2_%d  = %r  (%s, exact)" % (k, float(piece), hex_of(float(piece))))
        print("kPio2_%dt = %r  (%s)" % (k, float(tail), hex_of(float(tail))))
        rest = tail
    print("kInvPio2 = %r  (%s)" % (float(1 / pio2), hex_of(float(1 / pio2))))
    print("kPio4    = %r  (%s)" % (float(pio2 / 2), hex_of(float(pio2 / 2))))
    fixed = pi >> (BITS + 1 - 127)
    print("kPio2Fixed: " + ", ".join("0x%08X" % ((fixed >> (96 - 32 * i)) & 0xFFFFFFFF) for i in range(4)))


if __name__ == "__main__":
    main()
