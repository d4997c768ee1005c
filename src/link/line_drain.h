#pragma once

#include <chrono>

// Waits until the system has sent everything written to a serial device, the bytes still in
// the adapter included, for at most `limit`. False when the device had not finished by then (a
// stalled USB adapter): what the system still holds is dropped then, and the caller drops what
// it holds itself. Nothing of the wait touches the descriptor once this returns: the caller may
// close it at once.
bool drainWithin(int descriptor, std::chrono::milliseconds limit);

// How long `bytes` take on a line of `baud` with ten bits a byte (start, eight data, stop).
constexpr std::chrono::milliseconds lineTime(long long bytes, long long baud)
{
    return std::chrono::milliseconds(baud > 0 ? (bytes * 10 * 1000 + baud - 1) / baud : 0);
}
