// The commands on stdin (--stdin-control): a line each.

#include "Simulator.h"

#include <cerrno>

#include <unistd.h>

using std::chrono::milliseconds;

namespace modsim {

namespace {

// What follows the command word when line is that command ("send AA", "insert"); nullopt
// when it is another.
std::optional<std::string> argsOf(const std::string &line, const std::string &word)
{
    // The word must end at a blank or at the end of the line, so "once" is not taken for "on".
    if (line.rfind(word, 0) != 0
        || (line.size() > word.size() && line[word.size()] != ' ' && line[word.size()] != '\t'))
        return std::nullopt;
    // The rest keeps its leading blank: "send AA" gives " AA", and a bare "insert" gives an empty
    // string, which still counts as a match.
    return line.substr(word.size());
}

} // namespace

// Runs one line, whole and without its newline. Blanks and a CR at the ends are cut first, and an
// empty line is passed over without a message.
void Simulator::handleCommand(const std::string &raw)
{
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return;
    line = line.substr(start);
    if (line == "quit") {
        m_quit = true;
        return;
    }
    if (line == "remove") {
        // Replies already on their way still go out; nothing new is answered.
        m_removed = true;
        // Calls off a pending swap, so that its module does not come on after this removal.
        m_swapAt.reset();
        emitLine("REMOVED");
        return;
    }
    if (const auto args = argsOf(line, "insert")) {
        // parsePlugged reports a bad item itself; the module in place and a pending swap then stay
        // as they were.
        if (const auto m = m_module.parsePlugged(*args)) {
            m_swapAt.reset();
            plugIn(*m);
        }
        return;
    }
    if (const auto args = argsOf(line, "swap")) {
        // swap MS [items]: off now, the next module on MS ms later.
        const std::string &rest = *args;
        const size_t from = rest.find_first_not_of(" \t");
        const size_t end = from == std::string::npos ? from : rest.find_first_of(" \t", from);
        // For " 500 id=1234" from is 1 and end is 4, which cuts out "500". Without items end is
        // npos, and substr stops at the end of the text.
        const auto pause = from == std::string::npos ? std::nullopt : number(rest.substr(from, end - from), 0, 3600000);
        if (!pause) {
            emitLine("ERROR swap needs a pause in ms: " + line);
            return;
        }
        // The items are parsed before anything changes, so a bad one leaves the present module on.
        const auto m = m_module.parsePlugged(end == std::string::npos ? std::string() : rest.substr(end));
        if (!m)
            return;
        m_removed = true;
        emitLine("REMOVED");
        m_swapModule = *m;
        m_swapAt = SteadyClock::now() + milliseconds(*pause);
        return;
    }
    if (const auto args = argsOf(line, "on")) {
        // on HH COMMAND: COMMAND runs when the next frame with command byte HH comes.
        const std::string &rest = *args;
        const size_t from = rest.find_first_not_of(" \t");
        const size_t end = from == std::string::npos ? from : rest.find_first_of(" \t", from);
        const auto byte = from == std::string::npos ? std::nullopt : parseHexBytes(rest.substr(from, end - from));
        const size_t action = end == std::string::npos ? end : rest.find_first_not_of(" \t", end);
        if (!byte || byte->size() != 1 || action == std::string::npos) {
            emitLine("ERROR on needs a command byte and a command: " + line);
            return;
        }
        // The command is stored unchecked; a mistake in it shows only when it runs.
        m_triggers.push_back(Trigger{byte->front(), rest.substr(action)});
        emitLine("ARMED " + line);
        return;
    }
    if (const auto args = argsOf(line, "send")) {
        auto bytes = parseHexBytes(*args);
        if (!bytes || bytes->empty()) {
            emitLine("ERROR bad hex: " + line);
            return;
        }
        m_out.push_back(Burst{*bytes, milliseconds(0), false, false});
        return;
    }
    emitLine("ERROR unknown command: " + line);
}

// Makes one read per call. A line may come in pieces, so an unfinished one waits in m_stdinBuf for
// its newline.
void Simulator::handleStdin()
{
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Other read errors count as the end of input.
        n = 0;
    }
    if (n == 0) {
        // A last line without a newline still runs before the simulator quits.
        if (!m_stdinBuf.empty())
            handleCommand(m_stdinBuf);
        m_stdinBuf.clear();
        m_stdinOpen = false;
        m_quit = true;
        return;
    }
    m_stdinBuf.append(buf, size_t(n));
    size_t nl;
    // One read may bring several lines; those after "quit" are not run.
    while (!m_quit && (nl = m_stdinBuf.find('\n')) != std::string::npos) {
        const std::string line = m_stdinBuf.substr(0, nl);
        m_stdinBuf.erase(0, nl + 1);
        handleCommand(line);
    }
}

} // namespace modsim
