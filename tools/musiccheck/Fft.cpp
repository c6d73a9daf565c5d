// The music check's FFT (see Fft.h): bit-reversed order, then butterflies with a table of
// twiddles computed once per size.
#include "tools/musiccheck/Fft.h"

#include <cmath>
#include <utility>

namespace qvtool
{

Fft::Fft(size_t size) : m_size(size), m_reversed(size), m_twiddles(size / 2)
{
    size_t bits = 0;
    while ((size_t(1) << bits) < size)
        ++bits;
    for (size_t i = 0; i < size; ++i)
    {
        size_t r = 0;
        for (size_t b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        m_reversed[i] = r;
    }
    const double step = -2.0 * 3.14159265358979323846 / double(size);
    for (size_t k = 0; k < size / 2; ++k)
        m_twiddles[k] = std::complex<double>(std::cos(step * double(k)), std::sin(step * double(k)));
}

void Fft::Forward(std::vector<std::complex<double>>& data) const
{
    Run(data, false);
}

void Fft::Inverse(std::vector<std::complex<double>>& data) const
{
    Run(data, true);
}

void Fft::Run(std::vector<std::complex<double>>& data, bool inverse) const
{
    for (size_t i = 0; i < m_size; ++i)
    {
        if (i < m_reversed[i])
            std::swap(data[i], data[m_reversed[i]]);
    }
    for (size_t half = 1; half < m_size; half *= 2)
    {
        const size_t stride = m_size / (2 * half);
        for (size_t start = 0; start < m_size; start += 2 * half)
        {
            for (size_t k = 0; k < half; ++k)
            {
                // Written out: the library's complex product checks for infinities on every
                // call, which would take most of the search's time.
                const double wr = m_twiddles[k * stride].real();
                const double wi = inverse ? -m_twiddles[k * stride].imag() : m_twiddles[k * stride].imag();
                const std::complex<double> b = data[start + k + half];
                const std::complex<double> odd(b.real() * wr - b.imag() * wi, b.real() * wi + b.imag() * wr);
                data[start + k + half] = data[start + k] - odd;
                data[start + k] += odd;
            }
        }
    }
}

} // namespace qvtool
