// Small generated sound files, a reader for what OpenAL Soft's wave writer
// recorded, and a way to run a case in its own process (OpenAL reads its
// configuration once per process).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A sine tone as interleaved 16-bit samples (the same tone on every channel).
std::vector<int16_t> sineTone(double hz, double seconds, int rate, int channels, double amplitude);

void writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels);
void writeOgg(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels);
void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

// A recording as mono floats in -1..1 (channels averaged).
struct Recording {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
    bool ok = false;

    float peak() const;
    // Seconds of 10 ms windows whose peak exceeds the threshold.
    double loudSeconds(float threshold = 0.05f) const;
    // Frequency of the loud part, from its zero crossings.
    double dominantHz(float threshold = 0.05f) const;
};
Recording readRecording(const std::string& path);

// A fresh directory under /tmp.
std::string makeTempDir();

// Runs body in a child process with the extra environment; returns a text that
// is empty when the child passed all its checks and exited normally.
std::string runIsolated(const std::map<std::string, std::string>& env, const std::function<void()>& body,
                        int timeoutSeconds = 60);

// Environment that makes OpenAL Soft record to file instead of a sound card.
std::map<std::string, std::string> waveWriterEnv(const std::string& dir, const std::string& recording);
