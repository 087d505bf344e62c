// Measures the sample-rate conversion of a recording: libsoxr alone with each phase response
// (speed and delay), and the converter the recorder uses, end to end.
//
//   build/bench/audio_converter_bench [seconds of input, default 60]

#include "platform/audio/AudioConverter.h"

#include <soxr.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using voxlet::platform::AudioBuffer;
using voxlet::platform::AudioFormat;
using voxlet::platform::AudioSampleType;

constexpr double inputRate = 48000;
constexpr double outputRate = 16000;
constexpr int tapFrames = 4800; // 100 ms, a tap buffer of the capture thread
constexpr int rounds = 3;

// Interleaved 48 kHz stereo float: a few partials of a voice-like tone and some noise.
std::vector<float> makeInput(double seconds) {
    const size_t frames = size_t(seconds * inputRate);
    std::vector<float> samples(frames * 2);
    unsigned noise = 12345;
    for (size_t f = 0; f < frames; ++f) {
        const double t = double(f) / inputRate;
        noise = noise * 1103515245u + 12345u;
        const double n = (double((noise >> 8) & 0xffff) / 65536.0 - 0.5) * 0.02;
        const double v = 0.3 * std::sin(2 * M_PI * 180 * t) + 0.2 * std::sin(2 * M_PI * 720 * t) +
                         0.1 * std::sin(2 * M_PI * 2900 * t) + n;
        samples[2 * f] = float(v);
        samples[2 * f + 1] = float(v * 0.9);
    }
    return samples;
}

template <typename F> double bestSeconds(F run) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

soxr_t makeSoxr(unsigned long phase) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, phase);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (error || !soxr) {
        std::fprintf(stderr, "soxr_create failed: %s\n", error ? error : "?");
        std::exit(1);
    }
    return soxr;
}

// Feeds `mono` in tap-sized pieces and drains; returns the output.
std::vector<float> resample(soxr_t soxr, const std::vector<float>& mono) {
    std::vector<float> out;
    out.reserve(size_t(double(mono.size()) * outputRate / inputRate) + 4096);
    std::vector<float> piece(size_t(tapFrames) * 2 + 64);
    for (size_t at = 0; at < mono.size(); at += tapFrames) {
        size_t in = std::min<size_t>(tapFrames, mono.size() - at);
        const float* data = mono.data() + at;
        while (in > 0) {
            size_t consumed = 0, produced = 0;
            soxr_process(soxr, data, in, &consumed, piece.data(), piece.size(), &produced);
            out.insert(out.end(), piece.begin(), piece.begin() + long(produced));
            data += consumed;
            in -= consumed;
            if (consumed == 0 && produced == 0)
                break;
        }
    }
    for (;;) {
        size_t produced = 0;
        soxr_process(soxr, nullptr, 0, nullptr, piece.data(), piece.size(), &produced);
        if (produced == 0)
            break;
        out.insert(out.end(), piece.begin(), piece.begin() + long(produced));
    }
    return out;
}

// Where an impulse at time 0 comes out (its largest output sample), in ms.
double impulsePeakMs(unsigned long phase) {
    soxr_t soxr = makeSoxr(phase);
    std::vector<float> impulse(size_t(inputRate) / 10, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> out = resample(soxr, impulse);
    soxr_delete(soxr);
    const auto peak = std::max_element(out.begin(), out.end(),
                                       [](float a, float b) { return std::abs(a) < std::abs(b); });
    return double(peak - out.begin()) * 1000.0 / outputRate;
}

// How much output a stream holds back once the first tap buffer went in: the buffer's length
// less what came out, in ms (the delay the stream adds until it is drained).
double heldBackMs(unsigned long phase, const std::vector<float>& mono) {
    soxr_t soxr = makeSoxr(phase);
    std::vector<float> piece(static_cast<size_t>(tapFrames));
    size_t consumed = 0, produced = 0;
    soxr_process(soxr, mono.data(), tapFrames, &consumed, piece.data(), piece.size(), &produced);
    soxr_delete(soxr);
    const double expected = double(consumed) * outputRate / inputRate;
    return (expected - double(produced)) * 1000.0 / outputRate;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    const std::vector<float> stereo = makeInput(seconds);
    std::vector<float> mono(stereo.size() / 2);
    for (size_t f = 0; f < mono.size(); ++f)
        mono[f] = (stereo[2 * f] + stereo[2 * f + 1]) * 0.5f;

    std::printf("input: %.0f s of %.0f Hz stereo float, in %d-frame buffers; best of %d runs\n\n",
                seconds, inputRate, tapFrames, rounds);
    std::printf("libsoxr alone, HQ, 48000 -> 16000 Hz mono:\n");
    std::printf("  %-13s %12s %18s %14s\n", "phase", "x real time", "held back (first)",
                "impulse peak");
    const std::pair<const char*, unsigned long> phases[] = {
        {"linear", SOXR_LINEAR_PHASE},
        {"intermediate", SOXR_INTERMEDIATE_PHASE},
        {"minimum", SOXR_MINIMUM_PHASE},
    };
    for (const auto& [name, phase] : phases) {
        const double took = bestSeconds([&, phase = phase] {
            soxr_t soxr = makeSoxr(phase);
            const auto out = resample(soxr, mono);
            soxr_delete(soxr);
            if (out.empty())
                std::exit(1);
        });
        std::printf("  %-13s %11.0fx %15.2f ms %11.2f ms\n", name, seconds / took,
                    heldBackMs(phase, mono), impulsePeakMs(phase));
    }

    // The recorder's converter: 48 kHz stereo float in, 16 kHz mono 16-bit out.
    const AudioFormat from{inputRate, 2, AudioSampleType::Float32};
    const AudioFormat same{inputRate, 1, AudioSampleType::Int16};
    const std::pair<const char*, AudioFormat> targets[] = {
        {"downmix only (48000 Hz mono)", same},
        {"downmix and resample (recording format)", AudioFormat::recordingFormat()},
    };
    std::printf("\nThe converter (stereo float in, 16-bit mono out):\n");
    for (const auto& [name, to] : targets) {
        const double took = bestSeconds([&, to = to] {
            auto converter = voxlet::platform::makeSoxrAudioConverter(from, to);
            size_t produced = 0;
            const size_t tapBytes = size_t(tapFrames) * 2 * sizeof(float);
            const size_t total = stereo.size() * sizeof(float);
            for (size_t at = 0; at < total; at += tapBytes) {
                AudioBuffer buffer{from,
                                   QByteArray(reinterpret_cast<const char*>(stereo.data()) + at,
                                              qsizetype(std::min(tapBytes, total - at)))};
                produced += converter->convert(buffer).samples.size();
            }
            produced += converter->drain().samples.size();
            if (produced == 0)
                std::exit(1);
        });
        std::printf("  %-40s %8.0fx real time\n", name, seconds / took);
    }
    return 0;
}
