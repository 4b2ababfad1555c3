// The text of the settings file and where the window opens; the file work is in the platform's
// settings_store_*.cpp.

#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace rozovuv {

namespace {

// ---- The text -------------------------------------------------------------------------------

enum class Section { Other, Form, App, Trend };

struct Field {
    Section section;
    std::string_view key;
    int FormSettings::*member;
};

constexpr std::array<Field, 8> kFields{{
    {Section::Form, "Top", &FormSettings::Top},
    {Section::Form, "Left", &FormSettings::Left},
    {Section::App, "Sprache", &FormSettings::LanguageIndex},
    {Section::App, "Exp", &FormSettings::ExpertMode},
    {Section::Trend, "Left", &FormSettings::TrendLeft},
    {Section::Trend, "Top", &FormSettings::TrendTop},
    {Section::Trend, "Width", &FormSettings::TrendWidth},
    {Section::Trend, "Height", &FormSettings::TrendHeight},
}};

struct SectionName {
    Section section;
    std::string_view name;
};
// In the order they are added to a file that lacks them.
constexpr std::array<SectionName, 3> kSections{{
    {Section::Form, "Form"},
    {Section::App, "App"},
    {Section::Trend, "Trend"},
}};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Windows compares section and key names without regard to case, and people edit this file by
// hand.
bool sameName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

struct Line {
    enum class Kind { Header, Entry, Other };
    Kind kind = Kind::Other;
    std::string_view name; // section or key
    std::string_view value;
};

Line parseLine(std::string_view raw) {
    const std::string_view t = trimmed(raw);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        return {Line::Kind::Header, trimmed(t.substr(1, t.size() - 2)), {}};
    if (const auto eq = t.find('='); eq != std::string_view::npos)
        return {Line::Kind::Entry, trimmed(t.substr(0, eq)), trimmed(t.substr(eq + 1))};
    return {};
}

Section sectionNamed(std::string_view name) {
    for (const SectionName& s : kSections)
        if (sameName(name, s.name))
            return s.section;
    return Section::Other;
}

// The field a line sets in `section`, or none.
const Field* fieldOf(Section section, const Line& line) {
    if (line.kind != Line::Kind::Entry || section == Section::Other)
        return nullptr;
    for (const Field& f : kFields)
        if (f.section == section && sameName(line.name, f.key))
            return &f;
    return nullptr;
}

// Calls `visit(raw line with its line feed, its text without it, the section it lies in)` for
// each line. Lines end at a line feed only; a carriage return before it counts as a blank.
template <typename Visit> void forEachLine(std::string_view text, Visit visit) {
    Section section = Section::Other;
    bool first = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view raw = text.substr(0, length);
        std::string_view content = raw.substr(0, end == std::string_view::npos ? raw.size() : end);
        if (first && content.starts_with(kByteOrderMark))
            content.remove_prefix(kByteOrderMark.size());
        first = false;
        const Line line = parseLine(content);
        if (line.kind == Line::Kind::Header)
            section = sectionNamed(line.name);
        visit(raw, line, section);
        text.remove_prefix(length);
    }
}

// Decimal digits with an optional sign, within int; nothing else ("12abc", "0x10", "1e3", "1,2").
std::optional<int> decimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    std::int64_t n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > std::int64_t(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    n = negative ? -n : n;
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(n);
}

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace

FormSettings parseSettings(const QByteArray& text) {
    FormSettings s = kDefaultSettings;
    std::array<bool, kFields.size()> seen{};
    forEachLine(view(text), [&](std::string_view, const Line& line, Section section) {
        const Field* f = fieldOf(section, line);
        if (!f)
            return;
        const auto i = static_cast<std::size_t>(f - kFields.data());
        if (std::exchange(seen[i], true))
            return;
        if (const auto n = decimal(line.value))
            s.*f->member = *n;
    });
    return s;
}

QByteArray composeSettings(const QByteArray& old, const FormSettings& settings) {
    const std::string_view text = view(old);
    // Hand-edited files from Windows keep their line ends: those of the first line, or a carriage
    // return at the end of a file of one line. The first line is only ever rewritten with the
    // same end, so a second save makes the same choice.
    const auto firstEnd = text.find('\n');
    const bool crlf = firstEnd == std::string_view::npos
                          ? text.ends_with('\r')
                          : firstEnd > 0 && text[firstEnd - 1] == '\r';
    const QByteArray eol = crlf ? "\r\n" : "\n";
    const auto sectionText = [&](const SectionName& section) {
        QByteArray out =
            '[' + QByteArray(section.name.data(), qsizetype(section.name.size())) + ']';
        out += eol;
        for (const Field& f : kFields)
            if (f.section == section.section)
                out += QByteArray(f.key.data(), qsizetype(f.key.size())) + '=' +
                       QByteArray::number(settings.*f.member) + eol;
        return out;
    };
    // The trend window's section only once it has a place to keep.
    const auto wanted = [&](const SectionName& section) {
        return section.section != Section::Trend || settings.trendPlaced();
    };

    QByteArray out;
    out.reserve(old.size() + 120);
    std::array<bool, kSections.size()> written{};
    forEachLine(text, [&](std::string_view raw, const Line& line, Section section) {
        if (line.kind == Line::Kind::Header && section != Section::Other) {
            const auto i = static_cast<std::size_t>(
                std::find_if(kSections.begin(), kSections.end(),
                             [&](const SectionName& s) { return s.section == section; }) -
                kSections.begin());
            if (!std::exchange(written[i], true)) {
                out += sectionText(kSections[i]);
                return;
            }
        }
        if (fieldOf(section, line))
            return;
        out.append(raw.data(), qsizetype(raw.size()));
    });
    bool lineEnded = out.isEmpty() || out.endsWith('\n');
    for (std::size_t i = 0; i < kSections.size(); ++i) {
        if (written[i] || !wanted(kSections[i]))
            continue;
        if (!lineEnded)
            out += out.endsWith('\r') ? QByteArray("\n") : eol;
        lineEnded = true;
        out += sectionText(kSections[i]);
    }
    return out;
}

namespace {

// The part of the title bar that must lie on one screen to be grabbed: its top rows, wider than
// the minimise and close buttons at one of its ends.
constexpr std::int64_t kTitleBarGripWidth = 100;
constexpr std::int64_t kTitleBarGripHeight = 24;

// Edges in 64 bits: a hand-edited file may put the window at the very end of int's range, where
// QRect's own edge arithmetic overflows.
struct Edges {
    std::int64_t left, top, right, bottom;
};

Edges edgesOf(const QRect& r) {
    return {r.x(), r.y(), std::int64_t{r.x()} + r.width(), std::int64_t{r.y()} + r.height()};
}

std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

bool titleBarReachable(const Edges& window, const Edges& screen) {
    const std::int64_t grip = std::min(kTitleBarGripWidth, window.right - window.left);
    return window.top >= screen.top && window.top + kTitleBarGripHeight <= screen.bottom &&
           overlap(window.left, window.right, screen.left, screen.right) >= grip;
}

// Into the screen, the top left corner first when the window is larger than the screen.
std::int64_t clampInto(std::int64_t at, std::int64_t length, std::int64_t low, std::int64_t high) {
    return std::max(low, std::min(at, high - length));
}

} // namespace

namespace {

// placeOnScreen() without the default position: nothing for a window outside every screen.
std::optional<QPoint> keptOnScreen(QPoint saved, QSize frame, const QList<QRect>& screens) {
    if (screens.isEmpty())
        return saved;
    const std::int64_t width = std::max(frame.width(), 1);
    const std::int64_t height = std::max(frame.height(), 1);
    const Edges window{saved.x(), saved.y(), std::int64_t{saved.x()} + width,
                       std::int64_t{saved.y()} + height};

    std::optional<Edges> best;
    std::int64_t bestArea = 0;
    for (const QRect& r : screens) {
        const Edges screen = edgesOf(r);
        if (titleBarReachable(window, screen))
            return saved;
        const std::int64_t area = overlap(window.left, window.right, screen.left, screen.right) *
                                  overlap(window.top, window.bottom, screen.top, screen.bottom);
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    // Partly on a screen, but out of reach: wholly onto the screen that shows most of it.
    if (best)
        return QPoint{static_cast<int>(clampInto(window.left, width, best->left, best->right)),
                      static_cast<int>(clampInto(window.top, height, best->top, best->bottom))};
    return std::nullopt;
}

} // namespace

QPoint placeOnScreen(QPoint saved, QSize frame, const QList<QRect>& screens) {
    return keptOnScreen(saved, frame, screens)
        .value_or(QPoint{kDefaultSettings.Left, kDefaultSettings.Top});
}

FormSettings keepTrendOnScreen(FormSettings settings, QMargins frame, const QList<QRect>& screens) {
    if (!settings.trendPlaced())
        return settings;
    const QPoint frameAt(settings.TrendLeft - frame.left(), settings.TrendTop - frame.top());
    const QSize frameSize = QSize(settings.TrendWidth, settings.TrendHeight).grownBy(frame);
    const std::optional<QPoint> kept = keptOnScreen(frameAt, frameSize, screens);
    if (!kept) {
        // The window opens beside the main window instead, where it does the first time.
        settings.TrendWidth = 0;
        settings.TrendHeight = 0;
        return settings;
    }
    settings.TrendLeft = kept->x() + frame.left();
    settings.TrendTop = kept->y() + frame.top();
    return settings;
}

} // namespace rozovuv
