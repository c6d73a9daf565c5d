#pragma once
// A radix-2 complex FFT for the music check's correlation search: one plan per size, reused for
// every window of every track.
#include <complex>
#include <cstddef>
#include <vector>

namespace qvtool
{

class Fft
{
public:
    // `size` must be a power of two, at least 2.
    explicit Fft(size_t size);

    size_t Size() const { return m_size; }
    // In place, unscaled: Inverse(Forward(x)) is x times Size().
    void Forward(std::vector<std::complex<double>>& data) const;
    void Inverse(std::vector<std::complex<double>>& data) const;

private:
    void Run(std::vector<std::complex<double>>& data, bool inverse) const;

    size_t m_size;
    std::vector<size_t> m_reversed;
    // e^(-2 pi i k / size) for k below size / 2.
    std::vector<std::complex<double>> m_twiddles;
};

} // namespace qvtool
