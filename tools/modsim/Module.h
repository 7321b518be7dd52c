#pragma once
// The module: its frames, its settings and its answers to the tool's frames.

#include "Text.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace modsim {

struct Options;

constexpr size_t kFrameSize = 18;
constexpr uint8_t kFlag = 0xAA;

enum class Type { QD_47A, KVL, KV };

struct Settings {
    uint16_t id = 0;
    uint16_t net = 0;
    uint8_t power = 0;
    uint8_t baud = 4;
    uint8_t channel = 0x64;
    uint16_t user = 0;
};

Settings factoryDefaults(Type t);
// The sum of a frame's first 17 bytes, its last byte.
uint8_t checksum(const uint8_t *frame);
// The frame with the command byte and the settings.
Bytes settingsFrame(uint8_t command, const Settings &s);
Settings settingsOf(const uint8_t *f);
// "STATE id=.. net=.. power=N baud=N channel=N user=..".
std::string stateLine(const Settings &s);

// The module on the adapter: what it holds now and after a power-off, and how it
// answers. It says what it does (STATE, KEPT, BADSUM, IGNORED) as it answers.
class Module {
public:
    // A module plugged in by an insert or swap command.
    struct Plugged {
        Settings settings;
        bool keep = false;
        Bytes version;     // QD_47A and KVL: the version reply
        Bytes versionText; // KV: the version text, also the banner after a restart
    };

    // An answer and the pause before it, beyond the line's own.
    struct Answer {
        Bytes bytes;
        std::chrono::milliseconds extraDelay{0};
    };

    // The module of the options; o must outlive it.
    explicit Module(const Options &o);

    // The answer to a frame of kFrameSize bytes; nothing when it does not answer it.
    std::optional<Answer> answer(const uint8_t *f);
    // The module of an insert or swap command's KEY=VALUE items; nullopt (and an
    // ERROR line) when an item is wrong. version= is the version reply in hex for
    // QD_47A and KVL, the version text with the escapes of --version-text for KV.
    std::optional<Plugged> parsePlugged(const std::string &args) const;
    // Another module in place of this one: says INSERTED and its STATE.
    void plugIn(const Plugged &m);
    const Settings &current() const { return m_current; }

private:
    const Options &m_opt;
    Settings m_factory, m_current, m_stored;
    bool m_keep = false; // acknowledges settings but keeps its values
    Bytes m_version;     // its version reply (QD_47A and KVL)
    Bytes m_versionText; // its version text (KV)
};

} // namespace modsim
