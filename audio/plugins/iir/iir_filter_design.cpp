/*
 * Turns a filter request into second-order sections. Design checks the request, converts decibels
 * and band edges, and then either writes the one section of family 3 directly or runs three steps
 * in a fixed order: Prototype places analogue poles and zeros, Transform maps them to the z-plane,
 * MakeSections pairs them into coefficients. Each step reads members the step before it left
 * behind. A fixed-point copy of the sections is made last.
 */
#include "audio/plugins/iir/iir_filter_design.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// (b1, b2) of the factor a root gives: a real root (0, -re), else (-2 re, |root|^2).
std::pair<double, double> RootPair(std::complex<double> root) {
    if (root.imag() == 0.0)
        return {0.0, -root.real()};
    // A complex root stands for itself and its conjugate, whose factors multiply to real numbers:
    // 0.5 + 0.5i gives (-1.0, 0.5).
    return {-2.0 * root.real(), root.real() * root.real() + root.imag() * root.imag()};
}

}  // namespace

// Shifts the whole part up by 16 and peels the fraction off bit by bit: 1.75 is 65536 + 32768 +
// 16384 = 114688. The sign goes on last, so -1.75 gives -114688. The value must lie from -32768 to
// just below 32768 to fit.
std::int32_t IirToFixed16(double value) {
    const double magnitude = std::fabs(value);
    std::int64_t fixed = static_cast<std::int64_t>(magnitude) << 16;
    double fraction = magnitude - std::floor(magnitude);
    for (int bit = 15; bit >= 0; --bit) {
        fraction *= 2.0;
        if (fraction >= 1.0) {
            fixed |= std::int64_t{1} << bit;
            fraction -= 1.0;
        }
    }
    return static_cast<std::int32_t>(value < 0.0 ? -fixed : fixed);
}

void CIirFilterDesign::FreeEqSectionArrays() {
    m_proto.clear();
    m_proto.shrink_to_fit();
    m_zRoots.clear();
    m_zRoots.shrink_to_fit();
    m_fixed.clear();
    m_fixed.shrink_to_fit();
    m_sections.clear();
    m_sections.shrink_to_fit();
}

// A refused request leaves the earlier sections in place, though some members already hold its
// values. Both frequencies are checked even where the response uses just the first.
bool CIirFilterDesign::Design(double sampleRate, const IirDesignRequest& request) {
    m_family = request.family;
    m_response = request.response;
    m_poleCount = 2 * request.sections;
    m_rate = sampleRate;
    m_gain = std::pow(10.0, request.gainDb * 0.05);
    m_stop = std::pow(10.0, request.stopDb * 0.05);
    const std::uint32_t half = static_cast<std::uint32_t>(sampleRate) / 2;
    if (request.sections <= 0 || request.sections > 64 || request.freq1 > half || request.freq2 > half ||
        !(sampleRate > 0.0))
        return false;
    if (m_response == 0 || m_response == 1) {
        m_lower = 0.0;
        m_upper = request.freq1;
    } else {
        m_lower = std::min(request.freq1, request.freq2);
        m_upper = std::max(request.freq1, request.freq2);
    }
    FreeEqSectionArrays();
    const std::size_t n = static_cast<std::size_t>(m_poleCount);
    m_proto.assign(4 * n, Complex{});
    m_zRoots.assign(8 * n, Complex{});
    m_zPoles = 0;
    if (m_family == 3) {
        SkirtBandPass();
    } else {
        Prototype();
        Transform();
        MakeSections();
    }
    m_fixed.clear();
    for (const IirSection& s : m_sections) {
        IirFixedSection f{};
        for (std::size_t i = 0; i < s.size(); ++i)
            f[i] = IirToFixed16(s[i]);
        m_fixed.push_back(f);
    }
    return true;
}

// One section with zeros at 0 Hz and half the rate. The factor 0.5 - beta brings the peak at the
// centre to 1 before m_gain is applied; the requested section count plays no part.
void CIirFilterDesign::SkirtBandPass() {
    const double w = kPi * (m_lower + m_upper) / m_rate;
    const double q = ((m_lower + m_upper) * 0.5 * 0.7071067811865476) / (m_upper - m_lower);
    const double t = std::tan(w / (2.0 * q));
    const double beta = 0.5 * (1.0 - t) / (1.0 + t);
    const double gamma = (0.5 + beta) * std::cos(w);
    m_sections.push_back({2.0 * gamma, -2.0 * beta, 0.0, -1.0, (0.5 - beta) * m_gain, 0.0, 0.0});
}

// Stores one pole of each conjugate pair, in the left half-plane; Transform adds the partner. Four
// poles give angles of 22.5 and 67.5 degrees.
void CIirFilterDesign::Prototype() {
    const std::int32_t n = m_poleCount;
    m_pairs = n / 2;
    const double step = kPi / n;
    // With four poles and a stop parameter of -80 dB, s is 0.0001 to the power 1/8, about 0.316,
    // which sets the zeros some 3.16 times as far out as the poles.
    const double s = std::pow(m_stop, 1.0 / (2.0 * n));
    m_zeroCount = m_stop > 1e-16 ? m_pairs : 0;
    double a = 1.0, b = 1.0;
    m_ripple = 1.0;
    if (m_family != 1) {
        m_ripple = std::exp(0.05756462732485115);
        const double nu = std::pow((m_ripple + 1.0) / std::sqrt(m_ripple * m_ripple - 1.0), 1.0 / n);
        a = (nu + 1.0 / nu) / 2.0;
        b = (nu - 1.0 / nu) / 2.0;
    }
    for (std::int32_t k = 0; k < m_pairs; ++k) {
        const double theta = step / 2.0 + k * step;
        m_proto[k] = Complex(-b * std::cos(theta), a * std::sin(theta));
        if (m_zeroCount != 0)
            m_proto[m_pairs + k] = m_proto[k] / s;
    }
    if (m_response == 0 || m_response == 3) {
        // Low pass to high pass: every root inverted; the zeros at infinity come to the origin.
        for (std::int32_t i = 0; i < m_pairs + m_zeroCount; ++i) {
            const double power = std::norm(m_proto[i]);
            if (power > 0.0)
                m_proto[i] = m_proto[i] / power;
        }
        m_zeroCount = m_response == 0 ? m_pairs : n / 2 + m_pairs;
    }
}

void CIirFilterDesign::Transform() {
    const double fs = m_rate;
    const double upperCentre = m_response == 0 ? fs / 2.0 : m_upper;
    const double c = std::tan(kPi * (m_upper - m_lower) / fs);
    m_bandConstant = std::cos(kPi * (upperCentre + m_lower) / fs) / std::cos(kPi * (m_upper - m_lower) / fs);
    double warp = c;
    if (m_family == 2)
        warp = (m_bandConstant - std::cos(2.0 * kPi * m_upper / fs)) / std::sin(2.0 * kPi * m_upper / fs);
    const double alpha = m_bandConstant;
    const Complex one(1.0, 0.0);
    std::vector<Complex> out;
    out.reserve(m_zRoots.size());
    auto transform = [&](Complex p) {
        auto push = [&](Complex z) {
            out.push_back(z);
            // The partner goes in right after its root, so that MakeSections can take neighbours
            // as a pair.
            if (z.imag() != 0.0)
                out.push_back(std::conj(z));
        };
        if (m_response == 0 || m_response == 1) {
            push((one + c * p) / (one - c * p));
            return;
        }
        const Complex t = p * warp;
        // A band response doubles the order: p gives the two solutions of (1 - t)z^2 - 2 alpha z +
        // (1 + t) = 0.
        const Complex root = std::sqrt(Complex(alpha * alpha) - (one - t) * (one + t));
        const Complex plus = (alpha + root) / (one - t);
        const Complex minus = (alpha - root) / (one - t);
        push(plus);
        // For a real p with complex results, minus is the conjugate that push has already added.
        if (!(p.imag() == 0.0 && plus.imag() != 0.0))
            push(minus);
    };
    for (std::int32_t i = 0; i < m_pairs; ++i)
        transform(m_proto[i]);
    // Taken before any zero is added, because it marks where the poles end and the zeros begin.
    m_zPoles = static_cast<std::int32_t>(out.size());
    for (std::int32_t i = 0; i < m_zeroCount; ++i)
        transform(m_proto[m_pairs + i]);
    // Fill the zeros up to the poles' count: -1 and +1 in turn, as the response takes them.
    const bool minusOne = m_response != 0;
    const bool plusOne = m_response == 0 || m_response == 2;
    bool nextMinus = true;
    while (static_cast<std::int32_t>(out.size()) < 2 * m_zPoles) {
        if (nextMinus && minusOne)
            out.push_back(-one);
        else if (!nextMinus && plusOne)
            out.push_back(one);
        nextMinus = !nextMinus;
    }
    // Band stop with stop zeros makes more zeros than poles; the surplus is cut.
    out.resize(static_cast<std::size_t>(2 * m_zPoles));
    m_zRoots = std::move(out);
}

void CIirFilterDesign::MakeSections() {
    // The ripple is shared out over the sections: with four poles, each of the two divides by the
    // square root of m_ripple.
    const double factor = m_family == 1 ? 1.0 : std::pow(m_ripple, 2.0 / m_zPoles);
    // Reference point for the gains: 0 Hz for low pass, half the rate for high pass, the centre
    // for band pass, and for band stop the end farther from the notch.
    Complex ref(1.0, 0.0);
    if (m_response == 0)
        ref = Complex(-1.0, 0.0);
    else if (m_response == 2)
        ref = std::polar(1.0, kPi * (m_lower + m_upper) / m_rate);
    else if (m_response == 3)
        ref = Complex(m_rate / 4.0 <= (m_lower + m_upper) / 2.0 ? 1.0 : -1.0, 0.0);
    const Complex* poles = m_zRoots.data();
    const Complex* zeros = m_zRoots.data() + m_zPoles;
    for (std::int32_t i = 0; 2 * i + 1 < m_zPoles; ++i) {
        const double g = (std::abs(ref - poles[2 * i]) * std::abs(ref - poles[2 * i + 1])) /
                         (std::abs(ref - zeros[2 * i]) * std::abs(ref - zeros[2 * i + 1]) * factor);
        const auto [p1, p2] = RootPair(poles[2 * i]);
        const auto [z1, z2] = RootPair(zeros[2 * i]);
        m_sections.push_back({-p1, -p2, z1, z2, g, 0.0, 0.0});
    }
    // The output gain goes on the last section alone, or it would count once per section.
    if (!m_sections.empty())
        m_sections.back()[4] *= m_gain;
}

bool CIirFilterDesign::ExportSections(std::vector<IirSection>* out) const {
    if (!out || m_sections.empty())
        return false;
    *out = m_sections;
    return true;
}
