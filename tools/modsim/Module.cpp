/*
 * Acts as the radio module: takes an 18-byte command frame, changes its settings where the command
 * says so, and hands back the reply with the delay before it. Two sets of settings carry the
 * state: the current ones, which queries report, and the stored ones, which a restart brings back.
 * The constructor fills both from the options, and plugIn replaces both when another module is
 * inserted, from values that parsePlugged has checked beforehand. State changes are also printed
 * as text lines for whoever drives the simulator.
 */
#include "Module.h"

#include "Options.h"

using std::chrono::milliseconds;

namespace modsim {

namespace {

const milliseconds kRestartBanner(150); // restart: banner after this pause

} // namespace

// Types other than KV keep the initial values of Settings itself.
Settings factoryDefaults(Type t)
{
    Settings s;
    if (t == Type::KV) {
        s.power = 0x1E;
        s.baud = 4;
        s.channel = 0x14;
    }
    return s;
}

// The low byte of the sum of all bytes but the last, so a sum of 0x1A7 gives 0xA7. The frame must
// hold kFrameSize bytes.
uint8_t checksum(const uint8_t *frame)
{
    unsigned sum = 0;
    for (size_t i = 0; i < kFrameSize - 1; ++i)
        sum += frame[i];
    return uint8_t(sum & 0xFF);
}

// Lays out the fields at the offsets settingsOf reads, so the two must change together. 16-bit
// values go high byte first: id 0x1234 becomes 12 34.
Bytes settingsFrame(uint8_t command, const Settings &s)
{
    Bytes f{
        kFlag,  command, uint8_t(s.id >> 8), uint8_t(s.id), uint8_t(s.net >> 8),  uint8_t(s.net),  0x00, s.power, 0x00,
        s.baud, 0x00,    s.channel,          0x00,          uint8_t(s.user >> 8), uint8_t(s.user), 0x12, 0x00,    0x00};
    // Comes last, because the sum covers every byte before it.
    f[17] = checksum(f.data());
    return f;
}

// Takes the fields as they come, without a range check or a look at the checksum; answer checks
// the sum first.
Settings settingsOf(const uint8_t *f)
{
    Settings s;
    s.id = uint16_t(f[2] << 8 | f[3]);
    s.net = uint16_t(f[4] << 8 | f[5]);
    s.power = f[7];
    s.baud = f[9];
    s.channel = f[11];
    s.user = uint16_t(f[13] << 8 | f[14]);
    return s;
}

// The 16-bit values are printed in hex, the others in decimal: channel 0x14 shows as 20. The KEPT
// line cuts off the first six characters, "STATE ", so the prefix must keep that length.
std::string stateLine(const Settings &s)
{
    return "STATE id=" + hex4(s.id) + " net=" + hex4(s.net) + " power=" + std::to_string(s.power)
        + " baud=" + std::to_string(s.baud) + " channel=" + std::to_string(s.channel) + " user=" + hex4(s.user);
}

// The options change the starting settings but not m_factory, so a factory reset drops them.
Module::Module(const Options &o)
    : m_opt(o), m_factory(factoryDefaults(o.type)), m_keep(o.keepSettings), m_version(o.versionReply),
      m_versionText(o.versionText)
{
    Settings s = m_factory;
    if (o.id)
        s.id = *o.id;
    if (o.net)
        s.net = *o.net;
    if (o.user)
        s.user = *o.user;
    if (o.power)
        s.power = *o.power;
    if (o.baud)
        s.baud = *o.baud;
    if (o.channel)
        s.channel = *o.channel;
    m_current = m_stored = s;
}

// Chooses by the command byte f[1] and reads up to f[17], so the caller must pass a whole frame.
// Without a reply it returns nullopt, after printing why. A command the type does not know breaks
// out of the switch to the IGNORED line.
std::optional<Module::Answer> Module::answer(const uint8_t *f)
{
    const bool kv = m_opt.type == Type::KV;
    switch (f[1]) {
    case 0x5C: // query
        return Answer{settingsFrame(m_opt.queryCommand, m_current)};
    case 0x5A: // settings kept after power-off
    case 0x5E: // settings until power-off
        // Only the two settings commands have their checksum compared here.
        if (checksum(f) != f[17]) {
            emitLine("BADSUM " + hexSpaced(f, kFrameSize));
            return std::nullopt;
        }
        if (m_keep) {
            // Confirmed as if taken; a query still shows the old values.
            emitLine("KEPT " + stateLine(m_current).substr(6));
            // The reply repeats the settings asked for, while m_current stays untouched.
            return Answer{settingsFrame(m_opt.confirmCommand, settingsOf(f)), milliseconds(m_opt.confirmDelayMs)};
        }
        m_current = settingsOf(f);
        // After 0x5E the stored settings stay behind, so a restart undoes that change.
        if (f[1] == 0x5A)
            m_stored = m_current;
        emitLine(stateLine(m_current));
        return Answer{settingsFrame(m_opt.confirmCommand, m_current), milliseconds(m_opt.confirmDelayMs)};
    case 0x5D: // version, QD_47A and KVL
        if (kv)
            break;
        return Answer{m_version};
    case 0x59: // version, KV
        if (!kv)
            break;
        return Answer{m_versionText};
    case 0x57: // factory reset, KV
        if (!kv)
            break;
        m_current = m_stored = m_factory;
        emitLine(stateLine(m_current));
        // Uses the fixed command byte 0x5B, not the configurable m_opt.confirmCommand.
        return Answer{settingsFrame(0x5B, m_current)};
    case 0x56: // restart, KV: back to the stored settings, then the banner
        if (!kv)
            break;
        m_current = m_stored;
        emitLine(stateLine(m_current));
        return Answer{m_versionText, kRestartBanner};
    default:
        break;
    }
    emitLine("IGNORED " + hexSpaced(f, kFrameSize));
    return std::nullopt;
}

// Reads blank-separated key=value items. What is not named comes from the factory settings and the
// options, not from the module now in place. Nothing in the object changes, so a caller can give
// up on nullopt; a key given twice takes its last value.
std::optional<Module::Plugged> Module::parsePlugged(const std::string &args) const
{
    Settings s = m_factory;
    bool keep = m_opt.keepSettings;
    Bytes version = m_opt.versionReply;
    Bytes versionText = m_opt.versionText;
    size_t pos = 0;
    while (pos < args.size()) {
        const size_t start = args.find_first_not_of(" \t", pos);
        if (start == std::string::npos)
            break;
        size_t end = args.find_first_of(" \t", start);
        if (end == std::string::npos)
            end = args.size();
        const std::string item = args.substr(start, end - start);
        pos = end;
        const size_t eq = item.find('=');
        // Without "=" the key is the whole item and ok is false, so the chain ends in its last
        // branch and the item is reported.
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        bool ok = eq != std::string::npos;
        if (ok && (key == "id" || key == "net" || key == "user")) {
            const auto v = hex16(value);
            ok = v.has_value();
            // The conditional yields the field itself, so the value is assigned to the one the key
            // names.
            if (ok)
                (key == "id" ? s.id : key == "net" ? s.net : s.user) = *v;
        } else if (ok && (key == "power" || key == "baud" || key == "channel")) {
            // The limit of 255 lets the value fit uint8_t without loss.
            const auto v = number(value, 0, 255);
            ok = v.has_value();
            if (ok)
                (key == "power" ? s.power : key == "baud" ? s.baud : s.channel) = uint8_t(*v);
        } else if (ok && key == "version" && m_opt.type == Type::KV) {
            // The text as --version-text takes it; \x20 stands for a space.
            std::string why;
            const auto b = unescapeText(value, &why);
            ok = b && !b->empty();
            if (ok)
                versionText = *b;
        } else if (ok && key == "version") {
            const auto b = parseHexBytes(value);
            ok = b && !b->empty();
            if (ok)
                version = *b;
        } else if (ok && key == "keep") {
            ok = value == "0" || value == "1";
            keep = value == "1";
        } else {
            ok = false;
        }
        if (!ok) {
            emitLine("ERROR bad insert item: " + item);
            return std::nullopt;
        }
    }
    return Plugged{s, keep, version, versionText};
}

// Replaces settings, keep flag and version replies together, so nothing of the previous module
// remains in them; m_factory stays. INSERTED is printed before the STATE line.
void Module::plugIn(const Plugged &m)
{
    m_current = m_stored = m.settings;
    m_keep = m.keep;
    m_version = m.version;
    m_versionText = m.versionText;
    emitLine("INSERTED");
    emitLine(stateLine(m_current));
}

} // namespace modsim
