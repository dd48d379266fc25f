#include "LineOfLogging.h"

#include <syslog.h>

#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

namespace QDR::LogViewer {

namespace {

struct Span {
    size_t begin = 0;
    size_t end = 0;
};

// One match: its extent and its four groups.
struct Match {
    Span whole;
    std::array<Span, 5> groups;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

class Matcher {
public:
    explicit Matcher(std::string_view text) : s(text) {}

    // Every quantifier of the pattern is followed by a character it cannot take, so greedy
    // matching never has to give anything back: at most one way to match from any position.
    bool MatchAt(size_t start, Match &m) const {
        size_t p = start;
        m.groups[1].begin = p;
        if (!Digits(p) || !Literal(p, '/') || !Digits(p) || !Literal(p, '/') || !Digits(p) ||
            !Literal(p, ' ') || !Digits(p) || !Literal(p, ':') || !Digits(p) || !Literal(p, ':') ||
            !Digits(p) || !Literal(p, '.') || !Digits(p))
            return false;
        m.groups[1].end = p;
        if (!Literal(p, ' '))
            return false;
        m.groups[2].begin = p;
        if (!Digits(p))
            return false;
        m.groups[2].end = p;
        if (!Literal(p, ' '))
            return false;
        m.groups[3].begin = p;
        if (!Literal(p, '0'))
            return false;
        while (p < s.size() && s[p] == '0')
            ++p;
        if (!Literal(p, 'x'))
            return false;
        size_t hexStart = p;
        while (p < s.size() && IsHex(s[p]))
            ++p;
        if (p == hexStart)
            return false;
        m.groups[3].end = p;
        if (!Literal(p, ' '))
            return false;
        // "." takes anything but CR and LF, at least once.
        m.groups[4].begin = p;
        while (p < s.size() && s[p] != '\n' && s[p] != '\r')
            ++p;
        if (p == m.groups[4].begin)
            return false;
        m.groups[4].end = p;
        m.whole = {start, p};
        return true;
    }

    // The leftmost match at or after `from`.
    bool Find(size_t from, Match &m) const {
        size_t i = from;
        while (i < s.size()) {
            if (!IsDigit(s[i])) {
                ++i;
                continue;
            }
            if (MatchAt(i, m))
                return true;
            // A start further inside the same run of digits ends that run at the same place and
            // fails the same way.
            while (i < s.size() && IsDigit(s[i]))
                ++i;
        }
        return false;
    }

private:
    bool Digits(size_t &p) const {
        size_t q = p;
        while (q < s.size() && IsDigit(s[q]))
            ++q;
        if (q == p)
            return false;
        p = q;
        return true;
    }
    bool Literal(size_t &p, char c) const {
        if (p < s.size() && s[p] == c) {
            ++p;
            return true;
        }
        return false;
    }

    std::string_view s;
};

// Builds the four replacement results in one pass over the matches.
void ReplaceAll(std::string_view text, std::array<std::string *, 5> out) {
    Matcher matcher(text);
    Match m;
    size_t pos = 0;
    while (matcher.Find(pos, m)) {
        for (int g = 1; g <= 4; ++g) {
            if (out[g] == nullptr)
                continue;
            out[g]->append(text.substr(pos, m.whole.begin - pos));
            out[g]->append(text.substr(m.groups[g].begin, m.groups[g].end - m.groups[g].begin));
        }
        pos = m.whole.end;
    }
    for (int g = 1; g <= 4; ++g) {
        if (out[g] != nullptr)
            out[g]->append(text.substr(pos));
    }
}

} // namespace

std::string ReplaceMatchesWithGroup(std::string_view text, int group) {
    std::string result;
    if (group < 1 || group > 4)
        return std::string(text);
    std::array<std::string *, 5> out{};
    out[group] = &result;
    ReplaceAll(text, out);
    return result;
}

int32_t LeadingInteger(std::string_view text) {
    size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r')))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    int64_t value = 0;
    const int64_t limit =
        negative ? -int64_t(std::numeric_limits<int32_t>::min()) : std::numeric_limits<int32_t>::max();
    while (p < text.size() && IsDigit(text[p])) {
        value = value * 10 + (text[p] - '0');
        if (value >= limit) {
            value = limit;
            break;
        }
        ++p;
    }
    return negative ? int32_t(-value) : int32_t(value);
}

LineOfLogging LineOfLogging::FromText(std::string_view line) {
    LineOfLogging parsed;
    try {
        parsed.Raw.assign(line);
        std::string type;
        ReplaceAll(parsed.Raw, {nullptr, &parsed.time, &type, &parsed.threadId, &parsed.logging});
        parsed.typeOfLogging = LeadingInteger(type);
    } catch (const std::exception &error) {
        syslog(LOG_ERR, "%s", "NSException caught in LineOfLogging::initWithLine");
        syslog(LOG_ERR, "Reason: %s", error.what());
        parsed.time.clear();
        parsed.threadId.clear();
        parsed.logging.clear();
        parsed.typeOfLogging = 0;
    }
    return parsed;
}

LineOfLogging LineOfLogging::initWithLine(const char *line) {
    return FromText(line != nullptr ? std::string_view(line) : std::string_view());
}

} // namespace QDR::LogViewer
